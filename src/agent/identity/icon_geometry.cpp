#include "agent/identity/icon_geometry.h"

#include <algorithm>

namespace vantrel {

std::optional<IconRect> icon_content_box(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                         std::uint32_t height) {
    constexpr std::uint8_t visible_alpha = 8;  // fainter pixels are antialiasing dust, not content
    std::uint32_t left = width;
    std::uint32_t top = height;
    std::uint32_t right = 0;   // one past the last visible column
    std::uint32_t bottom = 0;  // one past the last visible row
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t alpha = (static_cast<std::size_t>(y) * width + x) * 4 + 3;
            if (alpha < bgra.size() && bgra[alpha] > visible_alpha) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (right == 0) {
        return std::nullopt;
    }
    return IconRect{left, top, right - left, bottom - top};
}

std::optional<IconRect> icon_placement(const IconRect& box, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t side = std::max(box.width, box.height);
    if (side == 0) {
        return std::nullopt;
    }
    constexpr std::uint32_t large_canvas = 128;
    if (width >= large_canvas && height >= large_canvas && 2 * side > std::min(width, height)) {
        return std::nullopt;
    }
    const auto scaled = [side](std::uint64_t length) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (length * icon_content_side + side / 2) / side));
    };
    const std::uint32_t new_width = scaled(box.width);
    const std::uint32_t new_height = scaled(box.height);
    return IconRect{(icon_canvas_side - new_width) / 2, (icon_canvas_side - new_height) / 2, new_width, new_height};
}

}  // namespace vantrel
