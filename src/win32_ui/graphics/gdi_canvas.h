// The GDI back end of the canvas: aliased drawing into a per-thread back buffer, copied to the
// target in one BitBlt when the frame ends.
#pragma once

#include <windows.h>

#include <memory>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/canvas_factory.h"

namespace win32_ui::ui::graphics {

// A GDI canvas whose frame has begun; null when no back buffer is free (eight GDI frames are
// already open on this thread) or one cannot be made or saved. The caller has checked the DC
// and the rectangle.
std::unique_ptr<Canvas> create_gdi_canvas(HDC target, const RECT& target_rect, FontList fonts);

}  // namespace win32_ui::ui::graphics
