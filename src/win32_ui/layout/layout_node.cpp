// The measure and arrange passes of a layout node and its measure cache.
#include "win32_ui/layout/layout_node.h"

#include <algorithm>

namespace win32_ui::layout {

using ui::graphics::non_negative;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

// The larger of the two; a NaN `value` yields `other`.
float larger(float value, float other) noexcept {
    return value >= other ? value : other;
}

// A fixed length within limits; where they conflict (a minimum above the space given) the
// maximum wins, so the node never claims more than it was offered.
float held_within(float length, float lower, float upper) noexcept {
    return std::min(larger(non_negative(length), lower), upper);
}

// The length of a node along one axis inside `available`, before the node's limits apply.
float unlimited_length(float available, float measured, std::optional<float> fixed, Alignment alignment) noexcept {
    if (fixed) {
        return non_negative(*fixed);
    }
    return alignment == Alignment::stretch ? available : std::min(measured, available);
}

}  // namespace

LayoutNode::ContextKey LayoutNode::ContextKey::of(const LayoutContext& context) noexcept {
    return {context.dpi, context.palette, context.text_measurer, context.localization_revision, context.flow_direction};
}

Size LayoutNode::measure(const SizeConstraints& constraints, const LayoutContext& context) {
    flow_direction_ = context.flow_direction;
    const SizeConstraints given = constraints.normalized();
    if (params_.visibility == Visibility::collapsed) {
        // The cached constraints stay: they describe the last real measure.
        desired_size_ = measured_size_ = {};
        measure_valid_ = true;
        return desired_size_;
    }
    const ContextKey key = ContextKey::of(context);
    if (measure_valid_ && given == cached_constraints_ && key == cached_context_) {
        return desired_size_;
    }

    const SizeConstraints available = available_constraints(given);
    const SizeConstraints inner = available.deflate(params_.padding);
    const Size content = inner.constrain(measure_override(inner, context));
    measured_size_ = available.constrain(
        {content.width + params_.padding.horizontal(), content.height + params_.padding.vertical()});
    desired_size_ = given.constrain(
        {measured_size_.width + params_.margin.horizontal(), measured_size_.height + params_.margin.vertical()});

    cached_constraints_ = given;
    cached_context_ = key;
    measure_valid_ = true;
    return desired_size_;
}

SizeConstraints LayoutNode::available_constraints(const SizeConstraints& given) const noexcept {
    SizeConstraints available = given.deflate(params_.margin);
    available.min_width = larger(non_negative(params_.min_width), available.min_width);
    available.min_height = larger(non_negative(params_.min_height), available.min_height);
    available.max_width = std::min(larger(non_negative(params_.max_width), available.min_width), available.max_width);
    available.max_height =
        std::min(larger(non_negative(params_.max_height), available.min_height), available.max_height);
    if (params_.fixed_width) {
        available.min_width = available.max_width =
            held_within(*params_.fixed_width, available.min_width, available.max_width);
    }
    if (params_.fixed_height) {
        available.min_height = available.max_height =
            held_within(*params_.fixed_height, available.min_height, available.max_height);
    }
    return available;
}

void LayoutNode::arrange(const Rect& slot, const LayoutContext& context) {
    const Rect previous = bounds_;
    place(slot, context);
    if (bounds_ != previous) {
        on_bounds_changed(previous);
    }
}

void LayoutNode::on_bounds_changed(const Rect&) {}

void LayoutNode::place(const Rect& slot, const LayoutContext& context) {
    flow_direction_ = context.flow_direction;
    if (params_.visibility == Visibility::collapsed) {
        bounds_ = content_bounds_ = {slot.x, slot.y, 0, 0};
        arrange_override(content_bounds_, context);
        return;
    }

    const Rect space = deflate(slot, params_.margin);
    const Size limited = SizeConstraints{params_.min_width, params_.min_height, params_.max_width, params_.max_height}
                             .normalized()
                             .constrain({unlimited_length(space.width, measured_size_.width, params_.fixed_width,
                                                          params_.horizontal_alignment),
                                         unlimited_length(space.height, measured_size_.height, params_.fixed_height,
                                                          params_.vertical_alignment)});
    const float width = std::min(space.width, limited.width);
    const float height = std::min(space.height, limited.height);

    // Right to left mirrors the horizontal axis only: start and stretch go to the right
    // edge, end to the left one.
    float x = space.x;
    if (params_.horizontal_alignment == Alignment::center) {
        x = space.x + (space.width - width) * 0.5f;
    } else if (context.is_right_to_left() != (params_.horizontal_alignment == Alignment::end)) {
        x = space.x + space.width - width;
    }
    float y = space.y;
    if (params_.vertical_alignment == Alignment::center) {
        y = space.y + (space.height - height) * 0.5f;
    } else if (params_.vertical_alignment == Alignment::end) {
        y = space.y + space.height - height;
    }

    bounds_ = {x, y, width, height};
    content_bounds_ = deflate(bounds_, params_.padding);
    arrange_override(content_bounds_, context);
}

void LayoutNode::set_layout_params(const LayoutParams& params) {
    params_ = params;
    if (measure_valid_) {
        measure_valid_ = false;
        if (layout_parent_ != nullptr) {
            layout_parent_->invalidate_measure();
        }
    }
}

void LayoutNode::invalidate_measure() noexcept {
    for (LayoutNode* node = this; node != nullptr && node->measure_valid_; node = node->layout_parent_) {
        node->measure_valid_ = false;
    }
}

}  // namespace win32_ui::layout
