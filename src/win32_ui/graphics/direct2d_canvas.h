// The Direct2D back end of the canvas: anti-aliased drawing through the thread's DC render
// target, with text through DirectWrite.
#pragma once

#include <windows.h>

#include <memory>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/canvas_factory.h"

namespace win32_ui::ui::graphics {

// A Direct2D canvas whose frame has begun; null when its session stays closed (no render
// target could be made, bound or begun, or another frame of this thread holds the target).
// The caller has checked the DC and the rectangle.
std::unique_ptr<Canvas> create_direct2d_canvas(HDC target, const RECT& target_rect, FontList fonts);

}  // namespace win32_ui::ui::graphics
