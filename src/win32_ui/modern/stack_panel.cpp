// The stack panel's measure and arrange passes.
#include "win32_ui/modern/stack_panel.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float unbounded = std::numeric_limits<float>::infinity();

bool is_collapsed(const View& child) {
    return child.layout_params().visibility == layout::Visibility::collapsed;
}

}  // namespace

StackPanel::StackPanel(Orientation orientation, float spacing, const ui::graphics::Thickness& padding)
    : orientation_(orientation), spacing_(ui::graphics::non_negative(spacing)) {
    set_padding(padding);
}

Size StackPanel::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    // The stack never passes its minimums on: a child is as long as it wants along the axis.
    const SizeConstraints child_constraints = is_vertical() ? SizeConstraints{0, 0, constraints.max_width, unbounded}
                                                            : SizeConstraints{0, 0, unbounded, constraints.max_height};
    float main = 0;
    float cross = 0;
    std::size_t measured = 0;
    for (const std::unique_ptr<View>& child : children()) {
        if (is_collapsed(*child)) {
            continue;
        }
        const Size desired = child->measure(child_constraints, context);
        main += is_vertical() ? desired.height : desired.width;
        cross = std::max(cross, is_vertical() ? desired.width : desired.height);
        ++measured;
    }
    if (measured >= 2) {
        main += spacing_ * static_cast<float>(measured - 1);
    }
    return is_vertical() ? Size{cross, main} : Size{main, cross};
}

void StackPanel::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    std::vector<View*> items;
    float total = 0;
    for (const std::unique_ptr<View>& child : children()) {
        if (is_collapsed(*child)) {
            child->arrange({content.x, content.y, 0, 0}, context);
            continue;
        }
        items.push_back(child.get());
        total += is_vertical() ? child->desired_size().height : child->desired_size().width;
    }
    const float gaps = items.size() >= 2 ? spacing_ * static_cast<float>(items.size() - 1) : 0.0f;
    const float available = is_vertical() ? content.height : content.width;
    const float factor = total + gaps > available && total > 0 ? std::max(available - gaps, 0.0f) / total : 1.0f;

    float position = is_vertical() ? content.y : content.x;
    for (View* item : items) {
        const float size = (is_vertical() ? item->desired_size().height : item->desired_size().width) * factor;
        item->arrange(is_vertical() ? Rect{content.x, position, content.width, size}
                                    : Rect{position, content.y, size, content.height},
                      context);
        position += size + spacing_;
    }
}

}  // namespace win32_ui::modern
