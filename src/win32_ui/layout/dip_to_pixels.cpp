// DIP-to-pixel conversion of layout rectangles.
#include "win32_ui/layout/dip_to_pixels.h"

#include <cmath>
#include <limits>

namespace win32_ui::layout {
namespace {

constexpr std::uint32_t standard_dpi = 96;

LONG to_pixel(double dips, double scale) noexcept {
    const double pixels = std::round(dips * scale);
    if (std::isnan(pixels)) {
        return 0;
    }
    if (pixels <= static_cast<double>(std::numeric_limits<LONG>::min())) {
        return std::numeric_limits<LONG>::min();
    }
    if (pixels >= static_cast<double>(std::numeric_limits<LONG>::max())) {
        return std::numeric_limits<LONG>::max();
    }
    return static_cast<LONG>(pixels);
}

}  // namespace

RECT dip_rect_to_pixels(const ui::graphics::Rect& rect, std::uint32_t dpi) noexcept {
    // A dpi of 0 taken literally would shrink every hosted control to nothing.
    const double scale = static_cast<double>(dpi == 0 ? standard_dpi : dpi) / standard_dpi;
    const double x = rect.x;
    const double y = rect.y;
    return {to_pixel(x, scale), to_pixel(y, scale), to_pixel(x + rect.width, scale), to_pixel(y + rect.height, scale)};
}

}  // namespace win32_ui::layout
