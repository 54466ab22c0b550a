// The lazy views' frame: its children, extent and offset, and its scrolling input.
#include "win32_ui/modern/lazy_viewport.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/recycle_container.h"

namespace win32_ui::modern::detail {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

LazyViewport::LazyViewport(float height) : height_hint_(std::isfinite(height) && height > 1 ? height : 1.0f) {
    set_clip_to_bounds(true);
    set_focusable(true);
    container_ = static_cast<ViewGroup*>(add_child(std::make_unique<RecycleContainer>()));
    scroll_bar_ = static_cast<HorizontalScrollBar*>(add_child(std::make_unique<HorizontalScrollBar>()));
    scroll_bar_->on_scroll([this](float offset) { set_horizontal_offset(offset); });
    motion_ = std::make_unique<ViewportScrollMotion>(*this, [this](float delta) { return scroll_by(delta); });
}

LazyViewport::~LazyViewport() {
    cancel_motion();
}

void LazyViewport::cancel_motion() {
    motion_->cancel(animation_clock());
}

bool LazyViewport::scroll_immediately(float delta) {
    cancel_motion();
    return scroll_by(delta);
}

void LazyViewport::set_horizontal_offset(float offset) {
    const float clamped = std::min(finite_length(offset), std::max(row_width_ - viewport_width_, 0.0f));
    if (clamped == horizontal_offset_) {
        return;
    }
    horizontal_offset_ = clamped;
    if (host() != nullptr) {
        host()->invalidate_layout();
    }
}

float LazyViewport::shift() const noexcept {
    if (flow_direction_ == layout::FlowDirection::right_to_left) {
        return std::max(row_width_ - viewport_width_, 0.0f) - horizontal_offset_;
    }
    return horizontal_offset_;
}

Size LazyViewport::frame_size(const SizeConstraints& constraints) const {
    return constraints.constrain({std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width,
                                  std::isfinite(constraints.max_height) ? constraints.max_height : height_hint_});
}

void LazyViewport::update_horizontal_extent(float width, float least_row_width, layout::FlowDirection direction) {
    viewport_width_ = finite_length(width);
    row_width_ = std::max(viewport_width_, least_row_width);
    horizontal_offset_ = std::min(horizontal_offset_, std::max(row_width_ - viewport_width_, 0.0f));
    flow_direction_ = direction;
    scroll_bar_->update(viewport_width_, row_width_, horizontal_offset_, direction, true);
}

float LazyViewport::viewport_height_in(float height) const noexcept {
    return std::max(height - scroll_bar_->thickness(), 0.0f);
}

void LazyViewport::measure_frame(Size size, const layout::LayoutContext& context) {
    container_->measure(SizeConstraints::tight({size.width, viewport_height_in(size.height)}), context);
    scroll_bar_->measure(SizeConstraints::tight({size.width, scroll_bar_->thickness()}), context);
}

void LazyViewport::arrange_frame(const Rect& content, const layout::LayoutContext& context) {
    const float viewport_height = viewport_height_in(content.height);
    container_->arrange({content.x, content.y, content.width, viewport_height}, context);
    scroll_bar_->arrange({content.x, content.y + viewport_height, content.width, scroll_bar_->thickness()}, context);
}

bool LazyViewport::is_hit_testable() const {
    return is_enabled();
}

bool LazyViewport::on_pointer(PointerEvent& event) {
    if (event.action == PointerAction::wheel) {
        if (!is_enabled()) {
            return false;
        }
        if (event.horizontal_wheel_delta != 0) {
            const float before = horizontal_offset_;
            set_horizontal_offset(horizontal_offset_ - wheel_step * event.horizontal_wheel_delta);
            return horizontal_offset_ != before;
        }
        const float delta = -wheel_step * event.wheel_delta;
        return accepts_wheel(delta, !motion_->is_running()) && motion_->request(delta, animation_clock());
    }
    if (event.device == PointerDevice::mouse) {
        if (event.action == PointerAction::down) {
            cancel_motion();
            on_mouse_press();
        }
        return false;
    }
    return touch_drag_.follow(event, [this](float travel) { scroll_immediately(travel); });
}

bool LazyViewport::intercept_pointer(PointerEvent& event) {
    if (event.device == PointerDevice::mouse) {
        return false;
    }
    if (event.action == PointerAction::down) {
        cancel_motion();
    }
    return touch_drag_.takes_over(event);
}

}  // namespace win32_ui::modern::detail
