// DPI and zoom arithmetic.
#include "win32_ui/platform/dpi_scale.h"

#include <algorithm>
#include <cmath>

namespace win32_ui::platform {

namespace {

constexpr float minimum_scale = 0.5f;
constexpr float maximum_scale = 2.0f;
constexpr float scale_epsilon = 0.0001f;

}  // namespace

float normalize_scale(float scale) noexcept {
    return std::isfinite(scale) ? std::clamp(scale, minimum_scale, maximum_scale) : 1.0f;
}

bool scale_differs(float current, float requested) noexcept {
    return std::abs(normalize_scale(requested) - current) >= scale_epsilon;
}

DpiScale::DpiScale(float dpi, float scale) noexcept
    : dpi_(std::isfinite(dpi) && dpi > 0 ? dpi : 96.0f), scale_(normalize_scale(scale)) {}

std::uint32_t DpiScale::effective_dpi() const noexcept {
    const float effective = std::round(dpi_ * scale_);
    return effective >= 1 ? static_cast<std::uint32_t>(std::min(effective, 4294967040.0f)) : 1;
}

}  // namespace win32_ui::platform
