// The colour a hosted window shows wherever its views are not drawn yet (the pixels a resize
// uncovers, a frame both back ends failed): the palette's window colour, as the window class's
// background brush and as what the surface fills on WM_ERASEBKGND.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win32_ui/graphics/palette.h"

namespace win32_ui::platform {

// A solid brush of the colour (a COLORREF) that lives as long as the process, so that a window
// class may keep it; null when the system cannot make one. Any thread.
HBRUSH background_brush(std::uint32_t color);

// The window's class paints the palette's window colour where the system fills a window
// before it draws. Every window of the class shares it: a program's windows share one theme.
void apply_class_background(HWND window, const ui::graphics::Palette& palette);

// Fills what the DC may draw on (its clip box) with the palette's window colour; false when
// nothing could be filled.
bool erase_background(HDC dc, const ui::graphics::Palette& palette);

}  // namespace win32_ui::platform
