// The tree item: binding, indentation, expander input by pointer, keys and accessibility,
// the focus ring and the expander sign; and the dashed line.
#include "win32_ui/modern/tree_item_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "win32_ui/modern/lazy_viewport.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern::detail {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float arm_length = 4;    // DIPs of each arm of the expander sign from its centre
constexpr float arm_width = 1.5f;  // DIPs
constexpr float shortest_dash = 0.25f;

}  // namespace

TreeItemView::TreeItemView(std::unique_ptr<View> content) {
    set_focusable(true);
    set_clip_to_bounds(true);
    add_child(std::move(content));
    // The focus is on the item, the context menu often on its content (a tree table's row).
    set_context_handler([this](PointerEvent& event) {
        View* const shown = this->content();
        return shown != nullptr && shown->dispatch_context_request(event);
    });
}

void TreeItemView::bind(std::uint64_t node, std::uint64_t depth, float indent, bool indent_content, bool has_children,
                        bool expanded, layout::FlowDirection direction, TreeToggle toggle) {
    toggle_ = std::move(toggle);
    if (node == node_ && depth == depth_ && indent == indent_ && indent_content == indent_content_ &&
        has_children == has_children_ && expanded == expanded_ && direction == direction_) {
        return;
    }
    node_ = node;
    depth_ = depth;
    indent_ = indent;
    indent_content_ = indent_content;
    has_children_ = has_children;
    expanded_ = expanded;
    direction_ = direction;
    invalidate_layout();
    invalidate();
    notify_semantics_changed();
}

void TreeItemView::show_expanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    invalidate();
    notify_semantics_changed();
}

float TreeItemView::expander_centre() const noexcept {
    return static_cast<float>(depth_ + 1) * indent_;
}

float TreeItemView::indentation(float width) const noexcept {
    return indent_content_ ? std::min(expander_centre() + content_gap, width) : 0.0f;
}

Size TreeItemView::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    const float width = std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width;
    const float content_width = std::max(width - indentation(width), 0.0f);
    float height = 0;
    if (View* const shown = content()) {
        height =
            shown->measure({content_width, 0, content_width, std::numeric_limits<float>::infinity()}, context).height;
    }
    // max() in this order, so that a NaN height counts as none.
    return constraints.constrain({width, std::max(min_height, height)});
}

void TreeItemView::arrange_override(const Rect& content_box, const layout::LayoutContext& context) {
    View* const shown = content();
    if (shown == nullptr) {
        return;
    }
    // Right to left keeps x: the indentation then lies on the right.
    const float indented = indentation(content_box.width);
    shown->arrange({content_box.x + (is_mirrored() ? 0.0f : indented), content_box.y,
                    std::max(content_box.width - indented, 0.0f), content_box.height},
                   context);
}

bool TreeItemView::is_hit_testable() const {
    return is_enabled() && (has_children_ || !indent_content_);
}

bool TreeItemView::in_tab_order() const {
    return LazyViewport::admits_tab_stop(*this);
}

void TreeItemView::on_focus_taken(FocusOrigin origin) {
    LazyViewport::item_focus_gained(*this, origin);
}

bool TreeItemView::flip() {
    if (!toggle_) {
        return false;
    }
    // A copy: the toggle may lead to this item being bound again.
    const TreeToggle toggle = toggle_;
    toggle(node_);
    return true;
}

bool TreeItemView::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down) {
        return false;
    }
    // Left and Right belong to the item even when they have nothing to flip (a leaf, the
    // expanding key on an expanded node): passed on, they would move the focus off the tree.
    const bool sideways = (event.key == Key::left || event.key == Key::right) && event.modifiers == 0;
    if (!has_children_) {
        return sideways;
    }
    const Key expanding = is_mirrored() ? Key::left : Key::right;
    const Key collapsing = is_mirrored() ? Key::right : Key::left;
    const bool activation = event.key == Key::enter || event.key == Key::space;
    if (activation && is_auto_repeat(event)) {
        return static_cast<bool>(toggle_);  // held down: flipped once already
    }
    const bool flips = (event.key == expanding && !expanded_) || (event.key == collapsing && expanded_) || activation;
    return (flips && flip()) || sideways;
}

bool TreeItemView::near_expander(float local_x) const noexcept {
    const float centre = is_mirrored() ? bounds().width - expander_centre() : expander_centre();
    return std::abs(local_x - centre) <= press_reach * indent_;
}

bool TreeItemView::on_pointer(PointerEvent& event) {
    if (!is_enabled() || !has_children_) {
        return false;
    }
    if (expander_pressed_) {
        if (event.pointer_id != pressed_pointer_) {
            return false;
        }
        if (event.action == PointerAction::up || event.action == PointerAction::cancel) {
            expander_pressed_ = false;
            if (event.action == PointerAction::up && near_expander(event.local_position.x)) {
                flip();
            }
        }
        return true;
    }
    if (event.action != PointerAction::down || !near_expander(event.local_position.x)) {
        return false;
    }
    pressed_pointer_ = event.pointer_id;
    expander_pressed_ = true;
    request_focus(FocusOrigin::pointer);
    return true;
}

void TreeItemView::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::tree_item;
    semantics.hides_children = true;
    if (const View* const shown = content()) {
        const Semantics described = shown->semantics();
        semantics.name = described.name;
        bool has_parts = false;
        shown->for_each_child([&has_parts](View&) { has_parts = true; });
        semantics.hides_children = described.included || !has_parts;
    }
    semantics.included = true;
    semantics.focusable = true;
    if (has_children_) {
        semantics.expanded = expanded_;
        semantics.add_actions(semantics_action::expand | semantics_action::collapse);
    }
}

bool TreeItemView::perform_semantics_action(const SemanticsActionRequest& request) {
    const bool expand = request.action == semantics_action::expand;
    if ((expand || request.action == semantics_action::collapse) && toggle_) {
        // Already in the state asked for counts as done.
        if (expand != expanded_) {
            flip();
        }
        return true;
    }
    return ViewGroup::perform_semantics_action(request);
}

void TreeItemView::draw_overlay(PaintContext& context) {
    ViewGroup::draw_overlay(context);
    ui::graphics::Canvas& canvas = context.canvas();
    const CanvasRect box = context.bounds_rect();
    draw_inset_focus_ring(context, *this);
    if (!has_children_) {
        return;
    }
    const float from_edge = context.scaled(expander_centre());
    const float x = is_mirrored() ? box.right - from_edge : box.left + from_edge;
    const float y = (box.top + box.bottom) / 2;
    const float arm = context.scaled(arm_length);
    const float width = context.scaled(arm_width);
    const Color color = context.color(ui::graphics::PaletteColor::text_secondary);
    canvas.draw_line({x - arm, y}, {x + arm, y}, color, width);
    if (!expanded_) {
        canvas.draw_line({x, y - arm}, {x, y + arm}, color, width);
    }
}

void draw_dashed_line(ui::graphics::Canvas& canvas, Point from, Point to, Color color, float dash, float period,
                      float phase) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::hypot(dx, dy);
    if (!(length > 0) || !(dash > 0) || !(dash < period) || !std::isfinite(length) || !std::isfinite(period)) {
        return;
    }
    float shift = std::fmod(std::isfinite(phase) ? phase : 0.0f, period);
    if (shift < 0) {
        shift += period;
    }
    const float ux = dx / length;
    const float uy = dy / length;
    // Counted rather than summed, so that the pieces of a long line do not drift.
    for (int piece = 0;; ++piece) {
        const float start = static_cast<float>(piece) * period - shift;
        if (!(start < length)) {
            break;
        }
        const float begin = std::max(start, 0.0f);
        const float end = std::min(start + dash, length);
        if (end - begin < shortest_dash) {
            continue;
        }
        canvas.draw_line({from.x + ux * begin, from.y + uy * begin}, {from.x + ux * end, from.y + uy * end}, color,
                         dash);
    }
}

}  // namespace win32_ui::modern::detail
