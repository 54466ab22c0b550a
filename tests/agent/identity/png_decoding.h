// Reads PNG images back through the Windows Imaging Component for icon tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::testing {

// A decoded image: 32-bit BGRA pixels, rows of width × 4 bytes.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

// Absent when `png` is no image WIC can decode. Initialises COM on the calling thread
// for the call.
std::optional<DecodedImage> decode_png(const std::vector<std::uint8_t>& png);

}  // namespace vantrel::testing
