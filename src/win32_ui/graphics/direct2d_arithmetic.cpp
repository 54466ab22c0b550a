// Brush colours, inscribed ellipses and clip areas of the Direct2D canvas.
#include "win32_ui/graphics/direct2d_arithmetic.h"

#include <algorithm>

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

CanvasRect bounds_under(const CanvasRect& rect, const Transform& transform) noexcept {
    const Point corners[] = {transform.apply({rect.left, rect.top}), transform.apply({rect.right, rect.top}),
                             transform.apply({rect.left, rect.bottom}), transform.apply({rect.right, rect.bottom})};
    CanvasRect bounds{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& corner : corners) {
        bounds = {std::min(bounds.left, corner.x), std::min(bounds.top, corner.y), std::max(bounds.right, corner.x),
                  std::max(bounds.bottom, corner.y)};
    }
    return bounds;
}

CanvasRect intersection(const CanvasRect& a, const CanvasRect& b) noexcept {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool is_empty(const CanvasRect& rect) noexcept {
    return !(rect.right > rect.left) || !(rect.bottom > rect.top);
}

}  // namespace win32_ui::ui::graphics
