// Rounding, pen, alpha and back-buffer growth arithmetic of the GDI canvas.
#include "win32_ui/graphics/gdi_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::ui::graphics {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t minimum_side = 64;

std::int32_t grown_side(std::int32_t current, std::int32_t needed) noexcept {
    std::int32_t side = std::max(current, minimum_side);
    while (side < needed) {
        const std::int32_t step = std::max(side / 2, minimum_side);
        if (side > int_max - step) {
            return needed;
        }
        side += step;
    }
    return side;
}

}  // namespace

std::int32_t to_device_pixels(float value) noexcept {
    if (!std::isfinite(value)) {
        return 0;
    }
    const double rounded = std::round(static_cast<double>(value));
    if (rounded >= int_max) {
        return int_max;
    }
    if (rounded <= int_min) {
        return int_min;
    }
    return static_cast<std::int32_t>(rounded);
}

std::int32_t pen_width(float width) noexcept {
    return std::max(to_device_pixels(width), 1);
}

std::int32_t corner_diameter(float radius) noexcept {
    return std::max(to_device_pixels(2 * radius), 1);
}

std::uint8_t image_constant_alpha(float opacity, float canvas_opacity) noexcept {
    return static_cast<std::uint8_t>(std::lround(clamp_opacity(opacity * canvas_opacity) * 255.0f));
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) noexcept {
    const PixelRect common{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                           std::min(a.bottom, b.bottom)};
    return common.empty() ? PixelRect{} : common;
}

std::optional<PixelSize> pixel_size(const PixelRect& rect) noexcept {
    const std::int64_t width = std::int64_t{rect.right} - rect.left;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
    if (width <= 0 || height <= 0 || width > int_max || height > int_max) {
        return std::nullopt;
    }
    return PixelSize{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

PixelSize grown_back_buffer(PixelSize current, PixelSize needed) noexcept {
    if (current.width >= needed.width && current.height >= needed.height) {
        return current;
    }
    return {grown_side(current.width, needed.width), grown_side(current.height, needed.height)};
}

}  // namespace win32_ui::ui::graphics
