// Arithmetic of the geometry values: deflating rectangles and constraints, and constraining sizes.
#include "win32_ui/graphics/geometry.h"

#include <algorithm>
#include <limits>

namespace win32_ui::ui::graphics {
namespace {

constexpr float unbounded = std::numeric_limits<float>::infinity();

// Raised to at least `minimum`; NaN counts as below it.
float at_least(float value, float minimum) noexcept {
    return value >= minimum ? value : minimum;
}

float constrain_length(float value, float minimum, float maximum) noexcept {
    value = non_negative(value);
    return value > maximum ? maximum : at_least(value, minimum);
}

float reduced_maximum(float maximum, float amount) noexcept {
    return std::isfinite(maximum) ? std::max(maximum - amount, 0.0f) : unbounded;
}

}  // namespace

Rect deflate(const Rect& rect, const Thickness& thickness) noexcept {
    return {rect.x + non_negative(thickness.left), rect.y + non_negative(thickness.top),
            std::max(rect.width - thickness.horizontal(), 0.0f), std::max(rect.height - thickness.vertical(), 0.0f)};
}

SizeConstraints SizeConstraints::loose(Size size) noexcept {
    return {0, 0, non_negative(size.width), non_negative(size.height)};
}

SizeConstraints SizeConstraints::tight(Size size) noexcept {
    const float width = non_negative(size.width);
    const float height = non_negative(size.height);
    return {width, height, width, height};
}

SizeConstraints SizeConstraints::normalized() const noexcept {
    const float min_w = non_negative(min_width);
    const float min_h = non_negative(min_height);
    return {min_w, min_h, at_least(non_negative(max_width), min_w), at_least(non_negative(max_height), min_h)};
}

Size SizeConstraints::constrain(Size size) const noexcept {
    return {constrain_length(size.width, min_width, max_width), constrain_length(size.height, min_height, max_height)};
}

SizeConstraints SizeConstraints::deflate(const Thickness& thickness) const noexcept {
    const float horizontal = thickness.horizontal();
    const float vertical = thickness.vertical();
    return {std::max(min_width - horizontal, 0.0f), std::max(min_height - vertical, 0.0f),
            reduced_maximum(max_width, horizontal), reduced_maximum(max_height, vertical)};
}

}  // namespace win32_ui::ui::graphics
