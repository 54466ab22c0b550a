// The colours and images the canvas tests draw with. No test draws the background colour, so
// it marks pixels a frame never reached; the others stand apart, so counting one counts what
// one operation drew.
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/image.h"

namespace vantrel::testing {

using win32_ui::ui::graphics::Color;
using win32_ui::ui::graphics::Image;

inline constexpr Color background{255, 0, 255};
inline constexpr Color black{0, 0, 0};
inline constexpr Color white{255, 255, 255};
inline constexpr Color red{200, 30, 40};
inline constexpr Color green{20, 160, 60};
inline constexpr Color blue{30, 60, 210};

// An opaque image of one colour; rows `stride` bytes apart (0: packed).
inline Image solid_image(std::uint32_t width, std::uint32_t height, Color color, std::uint32_t stride = 0) {
    stride = stride == 0 ? width * 4 : stride;
    std::vector<std::uint8_t> pixels(std::size_t{stride} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = std::size_t{y} * stride + std::size_t{x} * 4;
            pixels[at] = color.blue;
            pixels[at + 1] = color.green;
            pixels[at + 2] = color.red;
            pixels[at + 3] = 255;
        }
    }
    Image image;
    if (FAILED(Image::from_pixels(width, height, stride, pixels, image))) {
        throw std::invalid_argument("Cannot make a solid image of that size");
    }
    return image;
}

}  // namespace vantrel::testing
