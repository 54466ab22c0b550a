// The arithmetic of the GDI canvas, kept apart from its GDI calls: rounding to whole pixels,
// pen and corner sizes, image alpha, and the growth of back buffers.
#pragma once

#include <cstdint>
#include <optional>

namespace win32_ui::ui::graphics {

// Nearest integer, halves away from zero; NaN and infinities become 0, and finite values
// beyond the 32-bit range stop at its ends.
std::int32_t to_device_pixels(float value) noexcept;

// max(round(width), 1): a hairline stays visible.
std::int32_t pen_width(float width) noexcept;

// The width and height of the corner ellipse of a rounded rectangle: max(round(2 × radius), 1).
std::int32_t corner_diameter(float radius) noexcept;

// The constant alpha of an image: round(clamp(opacity × canvas opacity, 0, 1) × 255).
std::uint8_t image_constant_alpha(float opacity, float canvas_opacity) noexcept;

// A rectangle in whole device pixels; empty when right <= left or bottom <= top.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool empty() const noexcept { return right <= left || bottom <= top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The common part; all zero when it is empty.
PixelRect intersect(const PixelRect& a, const PixelRect& b) noexcept;

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The width and height of a rectangle; empty when it is empty or a side exceeds the 32-bit
// range (a rectangle from far left to far right).
std::optional<PixelSize> pixel_size(const PixelRect& rect) noexcept;

// The size a back-buffer bitmap of `current` size takes to hold `needed`: unchanged when it
// already holds it; otherwise each side grows on its own from max(current, 64) by half its
// size, at least 64, until it holds the need (exactly the need where a step would overflow).
// Bitmaps never shrink, so a window's frames reuse one.
PixelSize grown_back_buffer(PixelSize current, PixelSize needed) noexcept;

}  // namespace win32_ui::ui::graphics
