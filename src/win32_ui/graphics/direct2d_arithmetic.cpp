// Brush colours and inscribed ellipses of the Direct2D canvas.
#include "win32_ui/graphics/direct2d_arithmetic.h"

namespace win32_ui::ui::graphics {

ColorF brush_color(std::uint32_t colorref, float opacity) noexcept {
    const Color color = color_from_colorref(colorref);
    return {color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f, clamp_opacity(opacity)};
}

EllipseShape inscribed_ellipse(const CanvasRect& rect) noexcept {
    const float width = rect.right - rect.left;
    const float height = rect.bottom - rect.top;
    return {{rect.left + width * 0.5f, rect.top + height * 0.5f}, width * 0.5f, height * 0.5f};
}

}  // namespace win32_ui::ui::graphics
