// Makes the canvas of one frame on a device context, with the back end the caller asks for.
#pragma once

#include <windows.h>

#include <memory>
#include <span>

#include "win32_ui/graphics/canvas.h"

namespace win32_ui::ui::graphics {

// The fonts a canvas draws text in, one per text style (a style's font index is its position
// + 1). Not owned: the handles stay valid until the canvas is destroyed.
using FontList = std::span<const HFONT>;

// A canvas whose frame has begun on `target`, drawing in the DC's coordinates and only within
// `target_rect` (any part of the DC: a frame of part of a window binds that part alone): GDI
// when `use_gdi`, else Direct2D. Null when the DC is null, the rectangle empty, or the back end cannot begin a
// frame; the caller then tries the other back end (render_with_fallback) or gives the frame up.
std::unique_ptr<Canvas> create_canvas(bool use_gdi, HDC target, const RECT& target_rect, FontList fonts);

}  // namespace win32_ui::ui::graphics
