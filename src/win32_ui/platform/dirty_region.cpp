// The dirty region's bounding-box arithmetic.
#include "win32_ui/platform/dirty_region.h"

#include <cmath>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

void DirtyRegion::add(const ui::graphics::Rect& rect) noexcept {
    if (whole_) {
        return;
    }
    const bool finite =
        std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
    if (!finite || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    bounds_ = has_rect_ ? united(bounds_, rect) : rect;
    has_rect_ = true;
}

void DirtyRegion::mark_whole() noexcept {
    has_rect_ = false;
    whole_ = true;
}

void DirtyRegion::clear() noexcept {
    has_rect_ = false;
    whole_ = false;
}

std::optional<ui::graphics::Rect> DirtyRegion::rect() const noexcept {
    if (whole_ || !has_rect_) {
        return std::nullopt;
    }
    return bounds_;
}

}  // namespace win32_ui::modern
