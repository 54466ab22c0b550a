// Popup placement arithmetic.
#include "win32_ui/platform/popup_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace win32_ui::platform {
namespace {

constexpr float corner_radius = 10;  // DIPs

// ceil(max(length, 1) × k) within 1 .. limit; a length that is not finite counts as 1.
std::int32_t covering_pixels(float length, double pixels_per_dip, std::int32_t limit) noexcept {
    const double dips = std::isfinite(length) ? std::max(static_cast<double>(length), 1.0) : 1.0;
    return static_cast<std::int32_t>(std::clamp(std::ceil(dips * pixels_per_dip), 1.0, static_cast<double>(limit)));
}

}  // namespace

PopupPlacement place_popup(const ui::graphics::PixelRect& anchor, const ui::graphics::PixelRect& work_area,
                           ui::graphics::Size content_size, float pixels_per_dip, bool align_right) noexcept {
    const double k = std::isfinite(pixels_per_dip) && pixels_per_dip > 0 ? pixels_per_dip : 1.0;
    const std::int32_t max_width = std::max<std::int32_t>(1, work_area.right - work_area.left);
    const std::int32_t max_height = std::max<std::int32_t>(1, work_area.bottom - work_area.top);
    const std::int32_t width = covering_pixels(content_size.width, k, max_width);
    const std::int32_t height = covering_pixels(content_size.height, k, max_height);
    const std::int32_t gap = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(4 * k)));

    std::int32_t x = align_right ? anchor.right - width : anchor.left;
    x = std::min(work_area.right - width, std::max(work_area.left, x));

    PopupPlacement placement;
    std::int32_t y = anchor.bottom + gap;
    if (y + height > work_area.bottom && anchor.top - gap - height >= work_area.top) {
        y = anchor.top - gap - height;
        placement.above = true;
    }
    y = std::min(work_area.bottom - height, std::max(work_area.top, y));
    placement.rect = {x, y, x + width, y + height};
    return placement;
}

std::int32_t popup_corner_diameter(const DpiScale& scale) noexcept {
    return std::max<std::int32_t>(2, static_cast<std::int32_t>(std::lround(2 * scale.to_pixels(corner_radius))));
}

}  // namespace win32_ui::platform
