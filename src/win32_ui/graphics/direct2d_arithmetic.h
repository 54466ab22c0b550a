// The arithmetic of the Direct2D canvas, kept apart from its Direct2D calls: brush colours,
// the ellipse inscribed in a rectangle and the areas its clips leave.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::ui::graphics {

// A colour as Direct2D takes it: four channels from 0 to 1.
struct ColorF {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
    friend bool operator==(const ColorF&, const ColorF&) = default;
};

// The channels of a COLORREF (red in the low byte) divided by 255, with the opacity, clamped
// to 0..1, as alpha.
ColorF brush_color(std::uint32_t colorref, float opacity) noexcept;

struct EllipseShape {
    Point centre;
    float radius_x = 0;
    float radius_y = 0;
    friend bool operator==(const EllipseShape&, const EllipseShape&) = default;
};

EllipseShape inscribed_ellipse(const CanvasRect& rect) noexcept;

// The smallest axis-aligned rectangle holding `rect` moved by the transform.
CanvasRect bounds_under(const CanvasRect& rect, const Transform& transform) noexcept;
// The overlap of the two; its right may lie left of its left (or its bottom above its top).
CanvasRect intersection(const CanvasRect& a, const CanvasRect& b) noexcept;
// No pixel inside: no width or no height (also NaN).
bool is_empty(const CanvasRect& rect) noexcept;

}  // namespace win32_ui::ui::graphics
