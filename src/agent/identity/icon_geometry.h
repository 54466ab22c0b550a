// Where an icon's visible content goes on the 256-pixel canvas of the icon cache.
// Free of operating-system calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vantrel {

// A rectangle of pixels.
struct IconRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const IconRect&, const IconRect&) = default;
};

inline constexpr std::uint32_t icon_canvas_side = 256;   // pixels of a cached icon, both ways
inline constexpr std::uint32_t icon_content_side = 224;  // longer side of the content on that canvas

// The smallest rectangle holding every pixel whose alpha is above 8, over 32-bit BGRA
// rows of width × 4 bytes; absent when every pixel is (nearly) transparent.
std::optional<IconRect> icon_content_box(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height);

// Where the content of `box` lands on the canvas once scaled so that its longer side
// is 224 pixels, centred. Absent when the icon already fills a large canvas (both
// sides at least 128 and the content's longer side above half the shorter side) and is
// kept as it is.
std::optional<IconRect> icon_placement(const IconRect& box, std::uint32_t width, std::uint32_t height);

}  // namespace vantrel
