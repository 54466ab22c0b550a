// The lazy tree: walking the adapter's links with the tree cursor, the layout pass around the
// anchor node, the pool of tree items, expansion and lazy children, scrolling by wheel, keys
// and touch, and the guide lines.
#include "win32_ui/modern/lazy_tree_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/recycle_container.h"
#include "win32_ui/modern/swallowed_exceptions.h"
#include "win32_ui/modern/tree_item_view.h"

namespace win32_ui::modern {

using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float end_tolerance = 0.01f;      // DIPs by which the last row may miss the viewport bottom
constexpr float extent_tolerance = 0.01f;   // DIPs of depth extent too small to lay out again for
constexpr float content_room = 200;         // DIPs of content the depth extent leaves beside the deepest indentation
constexpr float guide_dash = 1;             // DIPs
constexpr float guide_period = 3;           // DIPs
constexpr float expander_arm = 4;           // DIPs from the expander's centre to the end of its arms
constexpr float connector_gap = 6;          // DIPs a connector stops short of its node's expander
constexpr float leaf_connector_reach = 4;   // DIPs a leaf's connector reaches past its expander column
constexpr float visible_tolerance = 0.01f;  // DIPs by which a row may stick out and still count as in view
// Rows the vertical bar's count walks at most; a larger tree, or one whose links form a cycle,
// shows the rows walked so far as an estimate.
constexpr std::size_t count_budget = 200000;
// Rows between two marks of the count: what a move of the vertical bar's thumb walks at most,
// beside the rows an expansion adds after a mark.
constexpr std::size_t mark_spacing = 64;

[[noreturn]] void throw_link_cycle() {
    throw std::invalid_argument("LazyTreeAdapter links form a cycle");
}

// Drops the guide depths at and below `depth`; they are kept in ascending order.
void drop_guides_from(std::vector<std::uint64_t>& guides, std::uint64_t depth) {
    while (!guides.empty() && guides.back() >= depth) {
        guides.pop_back();
    }
}

}  // namespace

void LazyTreeAdapter::bind_node(View& view, std::uint64_t node) {
    bind_node_at_depth(view, node, tree_ancestors(*this, node).size());
}

std::vector<std::uint64_t> tree_ancestors(LazyTreeAdapter& adapter, std::uint64_t node) {
    std::vector<std::uint64_t> ancestors;
    if (node == 0) {
        return ancestors;
    }
    for (std::uint64_t parent = adapter.parent(node); parent != 0; parent = adapter.parent(parent)) {
        // The node, the ancestors found and this parent.
        if (ancestors.size() + 2 > max_tree_levels) {
            throw_link_cycle();
        }
        ancestors.push_back(parent);
    }
    return ancestors;
}

void TreeCursor::clear() noexcept {
    path_.clear();
    next_siblings_.clear();
    guide_depths_.clear();
}

void TreeCursor::seek(LazyTreeAdapter& adapter, std::uint64_t node) {
    const std::vector<std::uint64_t> ancestors = tree_ancestors(adapter, node);
    std::vector<std::uint64_t> path(ancestors.rbegin(), ancestors.rend());
    path.push_back(node);
    std::vector<std::optional<std::uint64_t>> next_siblings;
    next_siblings.reserve(path.size());
    std::vector<std::uint64_t> guides;
    for (std::size_t level = 0; level < path.size(); ++level) {
        next_siblings.push_back(adapter.next_sibling(path[level]));
        if (level > 0 && level + 1 < path.size() && next_siblings.back()) {
            guides.push_back(level);
        }
    }
    path_ = std::move(path);
    next_siblings_ = std::move(next_siblings);
    guide_depths_ = std::move(guides);
}

void TreeCursor::refresh_next_sibling(LazyTreeAdapter& adapter) {
    if (!path_.empty()) {
        next_siblings_.back() = adapter.next_sibling(path_.back());
    }
}

void TreeCursor::descend(LazyTreeAdapter& adapter, std::uint64_t child) {
    if (path_.size() >= max_tree_levels) {
        throw_link_cycle();
    }
    const std::optional<std::uint64_t> after = adapter.next_sibling(child);
    const std::uint64_t depth = path_.size() - 1;
    if (depth != 0 && next_siblings_.back()) {
        guide_depths_.push_back(depth);
    }
    path_.push_back(child);
    next_siblings_.push_back(after);
}

bool TreeCursor::next(LazyTreeAdapter& adapter, const TreeNodeSet& expanded) {
    if (path_.empty()) {
        return false;
    }
    if (expanded.contains(path_.back())) {
        if (const std::optional<std::uint64_t> child = adapter.first_child(path_.back())) {
            descend(adapter, *child);
            return true;
        }
    }
    for (std::size_t level = path_.size(); level-- > 0;) {
        if (const std::optional<std::uint64_t> sibling = next_siblings_[level]) {
            const std::optional<std::uint64_t> after = adapter.next_sibling(*sibling);
            path_.resize(level + 1);
            next_siblings_.resize(level + 1);
            drop_guides_from(guide_depths_, level);
            path_[level] = *sibling;
            next_siblings_[level] = after;
            return true;
        }
    }
    return false;
}

bool TreeCursor::previous(LazyTreeAdapter& adapter, const TreeNodeSet& expanded) {
    if (path_.empty()) {
        return false;
    }
    const std::size_t level = path_.size() - 1;
    if (const std::optional<std::uint64_t> before = adapter.previous_sibling(path_.back())) {
        next_siblings_[level] = path_[level];
        path_[level] = *before;
        drop_guides_from(guide_depths_, level);
        while (expanded.contains(path_.back())) {
            const std::optional<std::uint64_t> last = adapter.last_child(path_.back());
            if (!last) {
                break;
            }
            descend(adapter, *last);
        }
        return true;
    }
    if (level == 0) {
        return false;
    }
    path_.pop_back();
    next_siblings_.pop_back();
    drop_guides_from(guide_depths_, level - 1);
    return true;
}

LazyTreeView::LazyTreeView(float height) : LazyViewport(height, std::make_unique<detail::TreeRecycleContainer>()) {
    // Ahead of the focused row's own keys, so that every row, the tree itself and what a row
    // holds (a button) move through the tree and activate alike.
    add_key_handler(RoutingPhase::tunnel, [this](KeyEvent& event) {
        if (!is_enabled() || event.target == nullptr || event.kind != KeyEventKind::key_down) {
            return;
        }
        if (event.key == Key::enter && event.modifiers == 0 && node_activated_) {
            if (const detail::TreeItemView* const row = row_holding(*event.target)) {
                if (!is_auto_repeat(event)) {
                    // A copy: the handler may replace itself.
                    const NodeCallback activated = node_activated_;
                    activated(row->node());
                }
                event.handled = true;
            }
            return;
        }
        const std::optional<RowStep> step = row_step_of(event);
        if (step && move_focus(*step)) {
            event.handled = true;
        }
    });
}

const detail::TreeItemView* LazyTreeView::row_holding(const View& view) const {
    for (const View* at = &view; at != nullptr && at != this; at = at->parent()) {
        if (at->parent() == &container()) {
            return static_cast<const detail::TreeItemView*>(at);
        }
    }
    return nullptr;
}

void LazyTreeView::set_current_node(std::uint64_t node) {
    if (node == current_node_) {
        return;
    }
    current_node_ = node;
    if (current_node_changed_) {
        const NodeCallback changed = current_node_changed_;
        changed(node);
    }
}

void LazyTreeView::request_layout_pass() {
    last_layout_width_ = -1;
    last_layout_height_ = -1;
    invalidate_layout();
}

void LazyTreeView::set_adapter(std::shared_ptr<LazyTreeAdapter> adapter) {
    if (adapter == adapter_) {
        return;
    }
    if (!adapter) {
        throw std::invalid_argument("LazyTreeView Adapter cannot be cleared");
    }
    if (adapter_) {
        throw std::invalid_argument("replace LazyTreeView to change Adapter");
    }
    const std::optional<std::uint64_t> first = adapter->first_child(0);
    cancel_motion();
    adapter_ = std::move(adapter);
    cursor_.clear();
    anchor_ = first.value_or(0);
    anchor_offset_ = 0;
    forget_row_counts();
    request_layout_pass();
}

bool LazyTreeView::is_proper_ancestor_of_anchor(std::uint64_t node) {
    if (anchor_ == 0) {
        return false;
    }
    const std::vector<std::uint64_t> ancestors = tree_ancestors(*adapter_, anchor_);
    return std::find(ancestors.begin(), ancestors.end(), node) != ancestors.end();
}

void LazyTreeView::mark_stale(std::uint64_t node, bool* shown) {
    for (TreeItemSlot& slot : slots_) {
        if (slot.node == node) {
            slot.stale = true;
            if (shown != nullptr) {
                *shown = *shown || slot.in_use;
            }
        }
    }
}

void LazyTreeView::set_expanded(std::uint64_t node, bool expanded) {
    if (!adapter_ || node == 0 || !adapter_->contains(node) || !adapter_->has_children(node) ||
        is_expanded(node) == expanded) {
        return;
    }
    // Asked before anything changes: a cycle in the adapter's links leaves the tree as it was.
    const bool collapses_anchor = !expanded && is_proper_ancestor_of_anchor(node);
    cancel_motion();
    std::optional<std::size_t> changed_rows = expanded ? std::optional<std::size_t>() : rows_under(node);
    std::vector<TreeRowMark> marked;
    if (expanded) {
        expanded_.insert(node);
        changed_rows = rows_under(node, &marked);
    } else {
        expanded_.erase(node);
    }
    update_row_counts(node, expanded, changed_rows, collapses_anchor, marked);
    if (collapses_anchor) {
        anchor_ = node;
        anchor_offset_ = 0;
    }
    load_requested_.erase(node);
    mark_stale(node, nullptr);
    // The item shows the change at once, so that a second key press before the next pass
    // flips the node back instead of flipping it the same way again.
    for (const TreeItemSlot& slot : slots_) {
        if (slot.node == node) {
            slot.item->show_expanded(expanded);
        }
    }
    request_layout_pass();
}

std::vector<std::uint64_t> LazyTreeView::expanded_nodes() const {
    std::vector<std::uint64_t> nodes(expanded_.begin(), expanded_.end());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

void LazyTreeView::notify_node_changed(std::uint64_t node) {
    bool shown = false;
    mark_stale(node, &shown);
    if (shown) {
        request_layout_pass();
    }
}

void LazyTreeView::notify_data_changed(bool keep_position) {
    const std::uint64_t kept = keep_position && adapter_ ? surviving_anchor() : 0;
    load_requested_.clear();
    cursor_.clear();
    forget_row_counts();
    for (TreeItemSlot& slot : slots_) {
        slot.stale = true;
    }
    at_end_ = false;
    request_layout_pass();
    if (!adapter_) {
        cancel_motion();
        return;
    }
    if (kept != 0) {
        // A wheel's scroll under way runs on from where the rows stay.
        if (kept != anchor_) {
            anchor_ = kept;
            anchor_offset_ = 0;
        }
        // Nearest first, so the outermost collapsed ancestor is the last to take the anchor.
        for (const std::uint64_t ancestor : tree_ancestors(*adapter_, anchor_)) {
            if (!is_expanded(ancestor)) {
                anchor_ = ancestor;
                anchor_offset_ = 0;
            }
        }
        return;
    }
    cancel_motion();
    anchor_ = adapter_->first_child(0).value_or(0);
    anchor_offset_ = 0;
}

std::uint64_t LazyTreeView::surviving_anchor() const {
    if (anchor_ == 0 || adapter_->contains(anchor_)) {
        return anchor_;
    }
    // The anchor's node went: the rows below it move up into its place, or, when none of
    // them is left, the rows above it stay where they were.
    const auto node_of = [this](const VisibleTreeRow& row) { return slots_[row.slot].node; };
    const auto still_there = [&](const VisibleTreeRow& row) { return adapter_->contains(node_of(row)); };
    const auto anchor_row =
        std::find_if(rows_.begin(), rows_.end(), [&](const VisibleTreeRow& row) { return node_of(row) == anchor_; });
    if (anchor_row == rows_.end()) {
        return 0;
    }
    if (const auto below = std::find_if(anchor_row, rows_.end(), still_there); below != rows_.end()) {
        return node_of(*below);
    }
    const auto above = std::find_if(std::make_reverse_iterator(anchor_row), rows_.rend(), still_there);
    return above != rows_.rend() ? node_of(*above) : 0;
}

void LazyTreeView::set_indent_content(bool indent) {
    if (indent == indent_content_) {
        return;
    }
    indent_content_ = indent;
    request_layout_pass();
}

void LazyTreeView::set_min_content_width(float width) {
    const float stored = std::isfinite(width) && width > 0 ? width : 0.0f;
    if (stored == min_content_width_) {
        return;
    }
    min_content_width_ = stored;
    request_layout_pass();
}

void LazyTreeView::set_scroll_bar_policy(ScrollBarPolicy policy) {
    if (policy == scroll_bar().policy()) {
        return;
    }
    scroll_bar().set_policy(policy);
    request_layout_pass();
}

void LazyTreeView::invalidate_item_layouts() {
    for (const TreeItemSlot& slot : slots_) {
        slot.item->content()->invalidate_layout();
    }
    request_layout_pass();
}

std::optional<std::uint64_t> LazyTreeView::previous_node(std::uint64_t node) {
    if (!adapter_) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> before = adapter_->previous_sibling(node);
    if (!before) {
        const std::uint64_t parent = adapter_->parent(node);
        return parent != 0 ? std::optional<std::uint64_t>(parent) : std::nullopt;
    }
    return deepest_last_descendant(*before);
}

std::uint64_t LazyTreeView::deepest_last_descendant(std::uint64_t node) {
    std::uint64_t deepest = node;
    for (std::size_t levels = 1; is_expanded(deepest); ++levels) {
        const std::optional<std::uint64_t> last = adapter_->last_child(deepest);
        if (!last) {
            break;
        }
        if (levels >= max_tree_levels) {
            throw_link_cycle();
        }
        deepest = *last;
    }
    return deepest;
}

std::uint64_t LazyTreeView::keyboard_node() {
    for (const TreeItemSlot& slot : slots_) {
        if (slot.node != 0 && slot.item->layout_params().visibility == layout::Visibility::visible &&
            holds_focus(*slot.item) && adapter_->contains(slot.node)) {
            return slot.node;
        }
    }
    if (current_node_ != 0 && adapter_->contains(current_node_) && is_in_view_of_expanded_path(current_node_)) {
        return current_node_;
    }
    if (const View* const first = first_row_in_view()) {
        return static_cast<const detail::TreeItemView*>(first)->node();
    }
    return anchor_;
}

LazyTreeView::RowPositions LazyTreeView::laid_out_positions(std::uint64_t node) const {
    RowPositions found;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const std::uint64_t shown = slots_[rows_[row].slot].node;
        found.node = !found.node && shown == node ? std::optional<std::size_t>(row) : found.node;
        found.anchor = !found.anchor && shown == anchor_ ? std::optional<std::size_t>(row) : found.anchor;
    }
    return found;
}

std::optional<std::size_t> LazyTreeView::shown_row_number(std::uint64_t node) const {
    if (!rows_above_anchor_) {
        return std::nullopt;
    }
    const auto [node_row, anchor_row] = laid_out_positions(node);
    if (!node_row || !anchor_row || *rows_above_anchor_ + *node_row < *anchor_row) {
        return std::nullopt;
    }
    return *rows_above_anchor_ + *node_row - *anchor_row;
}

bool LazyTreeView::move_focus(RowStep step) {
    if (!adapter_ || anchor_ == 0) {
        return false;
    }
    const std::uint64_t from = keyboard_node();
    std::uint64_t target = from;
    std::optional<std::size_t> row;
    bool from_above = true;
    switch (step) {
    case RowStep::first:
        target = adapter_->first_child(0).value_or(from);
        row = 0;
        from_above = false;
        break;
    case RowStep::last:
        target = deepest_last_descendant(adapter_->last_child(0).value_or(from));
        if (row_total_ && *row_total_ > 0) {
            row = *row_total_ - 1;
        }
        break;
    default: {
        const bool forward = step == RowStep::next || step == RowStep::page_down;
        const std::size_t steps = step == RowStep::next || step == RowStep::previous ? 1 : rows_per_page();
        TreeCursor walker;
        walker.seek(*adapter_, from);
        std::size_t moved = 0;
        while (moved < steps && (forward ? walker.next(*adapter_, expanded_) : walker.previous(*adapter_, expanded_))) {
            ++moved;
        }
        target = walker.node();
        row = shown_row_number(from);
        if (row) {
            row = forward ? *row + moved : *row - std::min(moved, *row);
        }
        from_above = forward;
        break;
    }
    }
    reveal(target, from_above, row);
    if (detail::TreeItemView* const item = shown_item(target)) {
        item->request_focus(FocusOrigin::keyboard);
    }
    set_current_node(target);
    return true;
}

void LazyTreeView::reveal(std::uint64_t node, bool from_above, std::optional<std::size_t> row) {
    if (!adapter_ || node == 0) {
        return;
    }
    const auto bring_in = [this, node](bool to_bottom_only) {
        for (const VisibleTreeRow& shown : rows_) {
            if (slots_[shown.slot].node != node) {
                continue;
            }
            const float bottom = shown.y + shown.height;
            if (to_bottom_only) {
                if (bottom < pass_height_) {
                    scroll_by(bottom - pass_height_);
                }
            } else if (shown.y < 0) {
                scroll_by(shown.y);
            } else if (bottom > pass_height_) {
                scroll_by(bottom - pass_height_);
            }
            return;
        }
    };
    if (shown_item(node) == nullptr) {
        cancel_motion();
        anchor_ = node;
        anchor_offset_ = 0;
        pending_scroll_ = 0;
        at_end_ = false;
        cursor_.clear();
        rows_above_anchor_ = row;
        request_layout_pass();
        relayout_now();
        if (from_above) {
            // In at the bottom, as if the tree had scrolled down to it.
            bring_in(true);
        }
    }
    bring_in(false);
    relayout_now();
}

void LazyTreeView::anchor_stepped(int rows) noexcept {
    if (rows_above_anchor_) {
        *rows_above_anchor_ =
            rows < 0 ? *rows_above_anchor_ - std::min<std::size_t>(*rows_above_anchor_, 1) : *rows_above_anchor_ + 1;
    }
}

void LazyTreeView::forget_row_counts() noexcept {
    row_total_.reset();
    rows_above_anchor_.reset();
    row_marks_.clear();
}

void LazyTreeView::count_rows() {
    std::size_t counted = 0;
    std::optional<std::size_t> anchor_at;
    row_marks_.clear();
    try {
        if (const std::optional<std::uint64_t> first = adapter_->first_child(0)) {
            TreeCursor walker;
            walker.seek(*adapter_, *first);
            do {
                if (!anchor_at && walker.node() == anchor_) {
                    anchor_at = counted;
                }
                if (counted % mark_spacing == 0) {
                    row_marks_.push_back({counted, walker.node()});
                }
                ++counted;
            } while (counted < count_budget && walker.next(*adapter_, expanded_));
        }
    } catch (...) {
        // A tree whose links form a cycle has no count: the rows walked stand for it (their
        // marks still hold), and the layout pass reports the cycle itself.
        count_swallowed_exception();
    }
    rows_above_anchor_ = anchor_at.value_or(counted);
    row_total_ = std::max(counted, *rows_above_anchor_ + 1);
}

std::optional<std::size_t> LazyTreeView::rows_under(std::uint64_t node, std::vector<TreeRowMark>* marked) {
    if (!row_total_) {
        return std::nullopt;  // counted afresh anyway
    }
    try {
        const std::optional<std::uint64_t> first = adapter_->first_child(node);
        if (!first) {
            return 0;
        }
        TreeCursor walker;
        walker.seek(*adapter_, *first);
        const std::uint64_t depth = walker.depth();
        std::size_t counted = 0;
        do {
            if (marked != nullptr && counted % mark_spacing == 0) {
                marked->push_back({counted, walker.node()});
            }
            if (++counted > count_budget) {
                return std::nullopt;
            }
        } while (walker.next(*adapter_, expanded_) && walker.depth() >= depth);
        return counted;
    } catch (...) {
        // The count is then taken afresh, and a failure that lasts reaches the layout pass.
        count_swallowed_exception();
        return std::nullopt;
    }
}

void LazyTreeView::update_row_counts(std::uint64_t node, bool expanded, std::optional<std::size_t> changed,
                                     bool collapses_anchor, const std::vector<TreeRowMark>& marked) {
    if (!row_total_ || !changed) {
        forget_row_counts();
        return;
    }
    row_total_ = expanded ? *row_total_ + *changed : *row_total_ - std::min(*changed, *row_total_);
    // The rows shown or hidden lie right below the node: they move the anchor's row number
    // only when the node lies above the anchor, and the marks below the node.
    const std::optional<std::size_t> node_at = shown_row_number(node);
    if (collapses_anchor || !node_at) {
        rows_above_anchor_.reset();  // counted afresh, marks and all
        row_marks_.clear();
        return;
    }
    if (*node_at < *rows_above_anchor_) {
        *rows_above_anchor_ =
            expanded ? *rows_above_anchor_ + *changed : *rows_above_anchor_ - std::min(*changed, *rows_above_anchor_);
    }
    shift_row_marks(*node_at, expanded, *changed, marked);
}

void LazyTreeView::shift_row_marks(std::size_t row, bool expanded, std::size_t changed,
                                   const std::vector<TreeRowMark>& marked) {
    const auto below = std::upper_bound(row_marks_.begin(), row_marks_.end(), row,
                                        [](std::size_t at, const TreeRowMark& mark) { return at < mark.row; });
    if (!expanded) {
        // The hidden rows' marks go; the later ones move up.
        const auto hidden_end =
            std::find_if(below, row_marks_.end(), [&](const TreeRowMark& mark) { return mark.row - row > changed; });
        for (auto later = hidden_end; later != row_marks_.end(); ++later) {
            later->row -= changed;
        }
        row_marks_.erase(below, hidden_end);
        return;
    }
    for (auto later = below; later != row_marks_.end(); ++later) {
        later->row += changed;
    }
    std::vector<TreeRowMark> shown;
    shown.reserve(marked.size());
    for (const TreeRowMark& mark : marked) {
        shown.push_back({row + 1 + mark.row, mark.node});
    }
    row_marks_.insert(below, shown.begin(), shown.end());
}

detail::LazyViewport::RowExtent LazyTreeView::row_extent() {
    if (!adapter_ || anchor_ == 0) {
        return {};
    }
    if (!row_total_ || !rows_above_anchor_) {
        count_rows();
    }
    return extent_of(static_cast<float>(*row_total_), static_cast<float>(*rows_above_anchor_), shown_item(anchor_),
                     anchor_offset_, at_end_, pass_height_);
}

bool LazyTreeView::overflows() {
    return adapter_ && anchor_ != 0 &&
           (anchor_offset_ > 0 || !at_end_ || (rows_above_anchor_ && *rows_above_anchor_ > 0));
}

void LazyTreeView::scroll_to_row_position(float rows) {
    if (!adapter_ || anchor_ == 0) {
        return;
    }
    if (!row_total_ || !rows_above_anchor_) {
        count_rows();
    }
    if (*row_total_ == 0) {
        return;
    }
    const float position = std::min(finite_length(rows), static_cast<float>(*row_total_));
    const std::size_t target = std::min(static_cast<std::size_t>(position), *row_total_ - 1);
    float height = min_row_height;
    for (const VisibleTreeRow& row : rows_) {
        if (slots_[row.slot].node == anchor_) {
            height = row.height;
        }
    }
    const TreeRowMark start = walk_start(target);
    TreeCursor walker;
    walker.seek(*adapter_, start.node);
    std::size_t at = start.row;
    while (at < target && walker.next(*adapter_, expanded_)) {
        ++at;
    }
    while (at > target && walker.previous(*adapter_, expanded_)) {
        --at;
    }
    anchor_ = walker.node();
    cursor_ = walker;
    rows_above_anchor_ = at;
    anchor_offset_ = (position - static_cast<float>(target)) * height;
    pending_scroll_ = 0;
    at_end_ = false;
    request_layout_pass();
}

TreeRowMark LazyTreeView::walk_start(std::size_t target) const {
    const TreeRowMark anchor{*rows_above_anchor_, anchor_};
    const auto after = std::upper_bound(row_marks_.begin(), row_marks_.end(), target,
                                        [](std::size_t at, const TreeRowMark& mark) { return at < mark.row; });
    if (after == row_marks_.begin()) {
        return anchor;
    }
    const TreeRowMark& mark = *std::prev(after);
    const std::size_t from_anchor = target > anchor.row ? target - anchor.row : anchor.row - target;
    return target - mark.row < from_anchor ? mark : anchor;
}

void LazyTreeView::visit_laid_out_rows(const std::function<bool(const LaidOutRow&)>& visit) const {
    for (const VisibleTreeRow& row : rows_) {
        if (!visit({slots_[row.slot].item, row.y, row.height})) {
            return;
        }
    }
}

View* LazyTreeView::current_item_view() const {
    return current_node_ != 0 ? shown_item(current_node_) : nullptr;
}

bool LazyTreeView::has_keyboard_item() const {
    return current_node_ != 0 && adapter_ && adapter_->contains(current_node_);
}

void LazyTreeView::item_focused(View& item, FocusOrigin origin) {
    if (origin != FocusOrigin::returned) {
        set_current_node(static_cast<detail::TreeItemView&>(item).node());
    }
    for (const VisibleTreeRow& row : rows_) {
        if (slots_[row.slot].item == &item) {
            const float bottom = row.y + row.height;
            if (row.y < -visible_tolerance) {
                scroll_immediately(row.y);
            } else if (bottom > pass_height_ + visible_tolerance) {
                scroll_immediately(bottom - pass_height_);
            }
            return;
        }
    }
}

View* LazyTreeView::chosen_item_view() {
    if (!adapter_ || current_node_ == 0 || !adapter_->contains(current_node_) ||
        !is_in_view_of_expanded_path(current_node_)) {
        return nullptr;
    }
    reveal(current_node_, false);
    return shown_item(current_node_);
}

bool LazyTreeView::can_scroll_up() {
    return anchor_offset_ > 0 || previous_node(anchor_).has_value();
}

bool LazyTreeView::scroll_by(float delta) {
    if (!adapter_ || anchor_ == 0 || !std::isfinite(delta) || delta == 0) {
        return false;
    }
    if ((delta < 0 && !can_scroll_up()) || (delta > 0 && at_end_)) {
        return false;
    }
    pending_scroll_ += delta;
    request_layout_pass();
    return true;
}

detail::TreeItemView* LazyTreeView::shown_item(std::uint64_t node) const noexcept {
    for (const VisibleTreeRow& row : rows_) {
        if (slots_[row.slot].node == node) {
            return slots_[row.slot].item;
        }
    }
    return nullptr;
}

bool LazyTreeView::laid_out_at(float width, float height) const noexcept {
    return last_layout_width_ == width && last_layout_height_ == height;
}

void LazyTreeView::visit_idle_rows(const std::function<void(View&)>& visit) const {
    for (const TreeItemSlot& slot : slots_) {
        if (!slot.in_use) {
            visit(*slot.item);
        }
    }
}

void LazyTreeView::layout_items(float width, float height, const layout::LayoutContext& context) {
    last_layout_width_ = finite_length(width);
    last_layout_height_ = finite_length(height);
    pass_height_ = last_layout_height_;
    std::vector<VisibleTreeRow> previous = std::move(rows_);
    rows_.clear();
    for (TreeItemSlot& slot : slots_) {
        slot.in_use = false;
    }
    if (!adapter_ || anchor_ == 0 || last_layout_width_ <= 0 || last_layout_height_ <= 0) {
        pending_scroll_ = 0;
        at_end_ = true;
        if (!adapter_ || anchor_ == 0) {
            cursor_.clear();
        }
        if (adapter_ && anchor_ == 0) {
            request_children(0);
        }
        remember_rows(previous);
        collapse_unused_items();
        return;
    }
    try {
        if (cursor_.empty() || cursor_.node() != anchor_) {
            cursor_.seek(*adapter_, anchor_);
        }
        locate_anchor_row();
        apply_pending_scroll(context);
        normalise_anchor(context);
        float bottom = 0;
        FillEnd end = fill(context, bottom);
        if (end == FillEnd::tree_ended && bottom < last_layout_height_ && pull_back(bottom, context)) {
            end = fill(context, bottom);
        }
        at_end_ = end == FillEnd::tree_ended && bottom <= last_layout_height_ + end_tolerance;
        prefetch_above(context);
    } catch (...) {
        // The walk may have stopped anywhere: the next pass starts again from the anchor.
        cursor_.clear();
        rows_.clear();
        throw;
    }
    remember_rows(previous);
    update_depth_extent();
    collapse_unused_items();
}

void LazyTreeView::apply_pending_scroll(const layout::LayoutContext& context) {
    float distance = pending_scroll_;
    pending_scroll_ = 0;
    if (distance > 0) {
        for (;;) {
            const float height = materialize_node(cursor_, context, false).height;
            const float remaining = std::max(height - anchor_offset_, 0.0f);
            if (distance < remaining) {
                anchor_offset_ += distance;
                return;
            }
            if (!cursor_.next(*adapter_, expanded_)) {
                anchor_offset_ = height;
                return;
            }
            anchor_ = cursor_.node();
            anchor_stepped(1);
            anchor_offset_ = 0;
            distance -= remaining;
        }
    }
    distance = -distance;
    while (distance > 0) {
        if (distance <= anchor_offset_) {
            anchor_offset_ -= distance;
            return;
        }
        if (!cursor_.previous(*adapter_, expanded_)) {
            anchor_offset_ = 0;
            return;
        }
        distance -= anchor_offset_;
        anchor_ = cursor_.node();
        anchor_stepped(-1);
        anchor_offset_ = materialize_node(cursor_, context, false).height;
    }
}

void LazyTreeView::normalise_anchor(const layout::LayoutContext& context) {
    for (;;) {
        const float height = materialize_node(cursor_, context, false).height;
        if (height > anchor_offset_) {
            return;
        }
        if (!cursor_.next(*adapter_, expanded_)) {
            anchor_offset_ = height;
            return;
        }
        anchor_offset_ -= height;
        anchor_ = cursor_.node();
        anchor_stepped(1);
    }
}

LazyTreeView::FillEnd LazyTreeView::fill(const layout::LayoutContext& context, float& bottom) {
    rows_.clear();
    for (TreeItemSlot& slot : slots_) {
        slot.in_use = false;
    }
    locate_anchor_row();
    TreeCursor walker = cursor_;
    float y = -anchor_offset_;
    const float limit = last_layout_height_ + overscan;
    while (y < limit) {
        const MaterializedNode shown = materialize_node(walker, context, true);
        request_children(walker.node());
        if (!walker.has_next_sibling()) {
            // The last child shown may be followed by siblings its parent has yet to load.
            const std::uint64_t parent = walker.depth() == 0 ? 0 : walker.path()[walker.depth() - 1];
            if (request_children(parent)) {
                walker.refresh_next_sibling(*adapter_);
            }
        }
        rows_.push_back({shown.slot, y, shown.height, walker.guide_depths(), walker.has_next_sibling()});
        y += shown.height;
        if (!walker.next(*adapter_, expanded_)) {
            bottom = y;
            return FillEnd::tree_ended;
        }
    }
    bottom = y;
    return FillEnd::viewport_filled;
}

bool LazyTreeView::pull_back(float bottom, const layout::LayoutContext& context) {
    float gap = last_layout_height_ - bottom;
    bool moved = false;
    if (anchor_offset_ > 0) {
        const float taken = std::min(anchor_offset_, gap);
        anchor_offset_ -= taken;
        gap -= taken;
        moved = true;
    }
    while (gap > 0 && cursor_.previous(*adapter_, expanded_)) {
        anchor_ = cursor_.node();
        anchor_stepped(-1);
        const float height = materialize_node(cursor_, context, false).height;
        anchor_offset_ = std::max(height - gap, 0.0f);
        gap -= height;
        moved = true;
    }
    return moved;
}

void LazyTreeView::prefetch_above(const layout::LayoutContext& context) {
    TreeCursor walker = cursor_;
    std::vector<VisibleTreeRow> above;
    for (float y = -anchor_offset_; y > -overscan && walker.previous(*adapter_, expanded_);) {
        const MaterializedNode shown = materialize_node(walker, context, true);
        y -= shown.height;
        above.push_back({shown.slot, y, shown.height, walker.guide_depths(), walker.has_next_sibling()});
    }
    // Collected bottom-up: they go in front, top first.
    rows_.insert(rows_.begin(), std::make_move_iterator(above.rbegin()), std::make_move_iterator(above.rend()));
}

void LazyTreeView::update_depth_extent() {
    float extent = viewport_width();
    if (indent_content_) {
        for (const VisibleTreeRow& row : rows_) {
            const auto depth = static_cast<float>(slots_[row.slot].item->depth());
            extent = std::max(extent, (depth + 2) * indent + content_room);
        }
    }
    if (std::abs(extent - depth_extent_) > extent_tolerance) {
        depth_extent_ = extent;
        invalidate_layout();
    }
}

void LazyTreeView::collapse_unused_items() {
    for (const TreeItemSlot& slot : slots_) {
        if (slot.in_use) {
            continue;
        }
        const bool kept = holds_focus(*slot.item) &&
                          keep_focus_of(*slot.item, adapter_ && slot.node != 0 && adapter_->contains(slot.node) &&
                                                        is_in_view_of_expanded_path(slot.node));
        if (!kept) {
            detail::set_visibility(*slot.item, layout::Visibility::collapsed);
        }
    }
}

bool LazyTreeView::is_in_view_of_expanded_path(std::uint64_t node) {
    const std::vector<std::uint64_t> ancestors = tree_ancestors(*adapter_, node);
    return std::all_of(ancestors.begin(), ancestors.end(),
                       [this](std::uint64_t ancestor) { return is_expanded(ancestor); });
}

LazyTreeView::MaterializedNode LazyTreeView::materialize_node(const TreeCursor& at,
                                                              const layout::LayoutContext& context, bool in_use) {
    const std::uint64_t node = at.node();
    const std::size_t number = acquire_tree_item(node, at.depth());
    TreeItemSlot& slot = slots_[number];
    slot.in_use = slot.in_use || in_use;
    slot.item->bind(node, at.depth(), indent, indent_content_, slot.has_children, is_expanded(node), flow_direction(),
                    [this](std::uint64_t flipped) { toggle(flipped); });
    const float width = last_layout_width_;
    const float measured =
        slot.item->measure({width, 0, width, std::numeric_limits<float>::infinity()}, context).height;
    return {number, std::isfinite(measured) ? std::max(measured, min_row_height) : min_row_height};
}

std::size_t LazyTreeView::acquire_tree_item(std::uint64_t node, std::uint64_t depth) {
    std::optional<std::size_t> found = find_slot(node, nullptr);
    if (!found) {
        const std::uint32_t view_type = adapter_->node_view_type(node);
        found = find_slot(node, &view_type);
        if (!found) {
            found = take_free_slot(view_type);
        }
        if (!found) {
            found = create_slot(view_type);
        }
    }
    TreeItemSlot& slot = slots_[*found];
    if (slot.node != node || slot.stale) {
        // Stale until the binding is complete, so that an adapter that throws leaves no half
        // binding behind for the next pass to trust.
        slot.stale = true;
        adapter_->bind_node_at_depth(*slot.item->content(), node, depth);
        slot.node = node;
        slot.has_children = adapter_->has_children(node);
        slot.stale = false;
        slot.last_row = TreeItemSlot::just_bound;
    }
    detail::set_visibility(*slot.item, layout::Visibility::visible);
    return *found;
}

std::optional<std::size_t> LazyTreeView::find_slot(std::uint64_t node, const std::uint32_t* view_type) const {
    for (std::size_t number = 0; number < slots_.size(); ++number) {
        const TreeItemSlot& slot = slots_[number];
        if (!slot.in_use && slot.node == node && (view_type == nullptr ? !slot.stale : slot.view_type == *view_type)) {
            return number;
        }
    }
    return std::nullopt;
}

std::size_t LazyTreeView::distance_from_anchor(const TreeItemSlot& slot) const noexcept {
    if (slot.last_row == TreeItemSlot::not_shown) {
        return SIZE_MAX;
    }
    if (slot.last_row == TreeItemSlot::just_bound) {
        return 0;
    }
    if (anchor_row_ == TreeItemSlot::not_shown) {
        return 1;
    }
    return (slot.last_row > anchor_row_ ? slot.last_row - anchor_row_ : anchor_row_ - slot.last_row) + 1;
}

std::optional<std::size_t> LazyTreeView::take_free_slot(std::uint32_t view_type) const {
    // The free item the last pass showed farthest from the anchor is the one this pass is least
    // likely to want back: the fill takes items for the rows coming in below before the rows
    // above the anchor are laid out, and the first free item in pool order was as often one of
    // those, which then had to be bound again.
    std::vector<std::size_t> refused;  // busy items met while looking; rarely any
    for (;;) {
        std::optional<std::size_t> farthest;
        std::size_t farthest_distance = 0;
        for (std::size_t number = 0; number < slots_.size(); ++number) {
            const TreeItemSlot& slot = slots_[number];
            if (slot.in_use || slot.view_type != view_type ||
                std::find(refused.begin(), refused.end(), number) != refused.end()) {
                continue;
            }
            const std::size_t distance = distance_from_anchor(slot);
            if (!farthest || distance > farthest_distance) {
                farthest = number;
                farthest_distance = distance;
            }
        }
        if (!farthest) {
            return std::nullopt;
        }
        const detail::TreeItemView& item = *slots_[*farthest].item;
        if (!container().has_capture(&item) && !has_busy_subtree(item)) {
            return farthest;
        }
        refused.push_back(*farthest);
    }
}

void LazyTreeView::locate_anchor_row() {
    anchor_row_ = TreeItemSlot::not_shown;
    for (const TreeItemSlot& slot : slots_) {
        if (slot.node == anchor_ && slot.last_row < TreeItemSlot::just_bound) {
            anchor_row_ = slot.last_row;
        }
    }
}

void LazyTreeView::remember_rows(const std::vector<VisibleTreeRow>& previous) {
    for (TreeItemSlot& slot : slots_) {
        slot.last_row = TreeItemSlot::not_shown;
    }
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        slots_[rows_[row].slot].last_row = row;
    }
    // The guide lines are the tree's own drawing, not its items': a row in place whose
    // ancestors gained or lost a sibling needs them drawn again.
    const auto same_guides = [](const VisibleTreeRow& a, const VisibleTreeRow& b) {
        return a.y == b.y && a.height == b.height && a.guide_depths == b.guide_depths &&
               a.has_next_sibling == b.has_next_sibling;
    };
    if (!std::equal(previous.begin(), previous.end(), rows_.begin(), rows_.end(), same_guides)) {
        invalidate();
    }
}

std::size_t LazyTreeView::create_slot(std::uint32_t view_type) {
    std::unique_ptr<View> content = adapter_->create_node_view(view_type);
    if (!content) {
        throw std::invalid_argument("LazyTreeAdapter returned null View");
    }
    slots_.reserve(slots_.size() + 1);
    auto* const item = static_cast<detail::TreeItemView*>(
        container().add_child(std::make_unique<detail::TreeItemView>(std::move(content))));
    slots_.push_back({item, view_type, 0, false, false, true});
    return slots_.size() - 1;
}

bool LazyTreeView::request_children(std::uint64_t node) {
    if (!adapter_ || (node != 0 && !is_expanded(node)) || load_requested_.contains(node) ||
        !adapter_->can_load_children(node)) {
        return false;
    }
    load_requested_.insert(node);
    try {
        adapter_->load_children(node);
    } catch (...) {
        load_requested_.erase(node);  // a later pass asks again
        return false;
    }
    forget_row_counts();  // the children may show at once
    return true;
}

void LazyTreeView::toggle(std::uint64_t node) {
    if (adapter_ && node != 0 && adapter_->has_children(node)) {
        set_expanded(node, !is_expanded(node));
    }
}

void LazyTreeView::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::tree;
    semantics.included = true;
    semantics.focusable = true;
}

bool LazyTreeView::accepts_wheel(float delta, bool idle) {
    return adapter_ && anchor_ != 0 && !(delta > 0 && at_end_ && idle) &&
           !(delta < 0 && idle && pending_scroll_ == 0 && !can_scroll_up());
}

bool LazyTreeView::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || !is_enabled() || (event.key != Key::up && event.key != Key::down)) {
        return false;
    }
    return scroll_immediately(event.key == Key::up ? -wheel_step : wheel_step);
}

void LazyTreeView::draw_content(PaintContext& context) {
    ViewGroup::draw_content(context);
    if (indent_content_) {
        draw_guide_lines(context);
    }
}

void LazyTreeView::draw_overlay(PaintContext& context) {
    LazyViewport::draw_overlay(context);
    if (!indent_content_) {
        draw_guide_lines(context);
    }
}

void LazyTreeView::draw_guide_lines(PaintContext& context) {
    if (!adapter_) {
        return;
    }
    ui::graphics::Canvas& canvas = context.canvas();
    const Rect box = container().bounds();
    const bool mirrored = flow_direction() == layout::FlowDirection::right_to_left;
    const float left_origin = box.x - shift();
    // A position p DIPs from the rows' leading edge.
    const auto x_at = [&](float p) { return mirrored ? left_origin + row_width() - p : left_origin + p; };
    const auto within = [&](float x, float slack) { return x >= box.x - slack && x <= box.x + box.width + slack; };
    const ui::graphics::Color color = context.color(ui::graphics::PaletteColor::border);
    const auto line = [&](float x0, float y0, float x1, float y1, float phase) {
        const auto point = [&context](float x, float y) {
            return Point{x * context.scale(), (y - context.scroll_offset()) * context.scale()};
        };
        detail::draw_dashed_line(canvas, point(x0, y0), point(x1, y1), color, context.scaled(guide_dash),
                                 context.scaled(guide_period), context.scaled(phase));
    };
    // Only the guide columns near the visible part of the rows.
    const float first_guide = std::max(std::floor(horizontal_offset() / indent) - 1, 1.0f);
    const float last_guide = std::max(std::ceil((horizontal_offset() + viewport_width()) / indent) + 2, 1.0f);

    canvas.save();
    canvas.clip_rect(context.to_canvas(container().bounds()));
    for (const VisibleTreeRow& row : rows_) {
        if (row.y + row.height < 0 || row.y > last_layout_height_) {
            continue;
        }
        const float top = box.y + row.y;
        const float bottom = top + row.height;
        const float middle = (top + bottom) / 2;
        for (const std::uint64_t guide : row.guide_depths) {
            const auto depth = static_cast<float>(guide);
            const float x = x_at(depth * indent);
            if (depth >= first_guide && depth <= last_guide && within(x, 0)) {
                line(x, top, x, bottom, top - box.y);
            }
        }
        const TreeItemSlot& slot = slots_[row.slot];
        const auto depth = static_cast<float>(slot.item->depth());
        const float expander = (depth + 1) * indent;
        if (slot.has_children && is_expanded(slot.node)) {
            const float x = x_at(expander);
            if (within(x, 0)) {
                line(x, middle + expander_arm, x, bottom, middle + expander_arm - box.y);
            }
        }
        if (depth >= 1) {
            const float x = x_at(depth * indent);
            if (within(x, indent)) {
                line(x, top, x, row.has_next_sibling ? bottom : middle, top - box.y);
                const float reach = slot.has_children ? expander - connector_gap : expander + leaf_connector_reach;
                line(x, middle, x_at(reach), middle, 0);
            }
        }
    }
    canvas.restore();
}

}  // namespace win32_ui::modern
