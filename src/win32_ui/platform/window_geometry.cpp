// Window host size arithmetic.
#include "win32_ui/platform/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace win32_ui::platform {
namespace {

float non_negative_finite(float value) noexcept {
    return std::isfinite(value) && value > 0 ? value : 0;
}

}  // namespace

ui::graphics::Size sanitized_size(ui::graphics::Size size) noexcept {
    return {non_negative_finite(size.width), non_negative_finite(size.height)};
}

float sanitized_margin(float margin) noexcept {
    return non_negative_finite(margin);
}

std::int32_t covering_pixels(float dips, const DpiScale& scale) noexcept {
    const double pixels = std::ceil(static_cast<double>(scale.to_pixels(dips)));
    if (!(pixels > 0)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min(pixels, static_cast<double>(INT32_MAX)));
}

ui::graphics::PixelSize client_pixels(ui::graphics::Size client, const DpiScale& scale) noexcept {
    return {covering_pixels(client.width, scale), covering_pixels(client.height, scale)};
}

ui::graphics::PixelRect fit_to_work_area(ui::graphics::PixelSize outer, const ui::graphics::PixelRect& work_area,
                                         std::int32_t margin, bool centre,
                                         const ui::graphics::PixelRect& current) noexcept {
    const std::int64_t work_width = static_cast<std::int64_t>(work_area.right) - work_area.left;
    const std::int64_t work_height = static_cast<std::int64_t>(work_area.bottom) - work_area.top;
    const auto fit = [margin](std::int32_t wanted, std::int64_t available) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(
            wanted, std::max<std::int64_t>(1, available - 2 * static_cast<std::int64_t>(margin))));
    };
    const std::int32_t width = fit(outer.width, work_width);
    const std::int32_t height = fit(outer.height, work_height);
    const std::int32_t x = centre ? static_cast<std::int32_t>(work_area.left + (work_width - width) / 2) : current.left;
    const std::int32_t y = centre ? static_cast<std::int32_t>(work_area.top + (work_height - height) / 2) : current.top;
    return {x, y, x + width, y + height};
}

}  // namespace win32_ui::platform
