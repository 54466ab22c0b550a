// Conversions between DIPs, pixels and points for a window's DPI and the surface's extra zoom.
#pragma once

#include <cstdint>

namespace win32_ui::platform {

// Not finite counts as 1; otherwise clamped to 0.5 .. 2.
float normalize_scale(float scale) noexcept;

// Whether asking for `requested` changes a surface zoomed at `current`: changes smaller than
// 0.0001 (after normalising) are ignored.
bool scale_differs(float current, float requested) noexcept;

// A plain value for one (dpi, scale) pair.
class DpiScale {
public:
    // A dpi that is not finite or not positive counts as 96; the scale is normalised.
    DpiScale(float dpi, float scale) noexcept;

    float dpi() const noexcept { return dpi_; }
    float scale() const noexcept { return scale_; }
    float pixels_per_dip() const noexcept { return scale_ * dpi_ / 96; }
    float to_pixels(float dips) const noexcept { return dips * pixels_per_dip(); }
    float to_dips(float pixels) const noexcept { return pixels * 96 / dpi_ / scale_; }
    float points_to_pixels(float points) const noexcept { return points * scale_ * dpi_ / 72; }
    float scaled(float length) const noexcept { return length * scale_; }
    // dpi × scale rounded, at least 1: the pixel size of 96 DIPs, the DPI layout measures at.
    std::uint32_t effective_dpi() const noexcept;

private:
    float dpi_;
    float scale_;
};

}  // namespace win32_ui::platform
