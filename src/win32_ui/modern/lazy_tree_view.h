// The virtualised tree: it shows the expanded part of a tree whose nodes stay with an adapter,
// binds pooled tree items only to the nodes in and near the viewport, asks for children once
// per expansion, and scrolls by an anchor node plus an offset into it, walking the tree depth
// first from there, so that neither a row index nor a total height is ever computed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/lazy_viewport.h"

namespace win32_ui::modern {

namespace detail {
class TreeItemView;
}

// How many levels a walk along an adapter's links may span (a node and its ancestors, the top
// level included) before the walk takes the links for a cycle and throws std::invalid_argument
// "LazyTreeAdapter links form a cycle".
inline constexpr std::size_t max_tree_levels = 65536;

// The nodes of a tree, implemented by the application; the tree view holds it by shared
// ownership and calls it on the UI thread only. Nodes are opaque non-zero ids; 0 is the
// invisible root, the parent of the top-level nodes.
class LazyTreeAdapter {
public:
    virtual ~LazyTreeAdapter() = default;

    virtual std::optional<std::uint64_t> first_child(std::uint64_t parent) = 0;  // parent 0: the top level
    virtual std::optional<std::uint64_t> last_child(std::uint64_t parent) = 0;
    virtual std::optional<std::uint64_t> next_sibling(std::uint64_t node) = 0;
    virtual std::optional<std::uint64_t> previous_sibling(std::uint64_t node) = 0;
    virtual std::uint64_t parent(std::uint64_t node) = 0;  // 0 for a top-level node
    virtual bool has_children(std::uint64_t node) = 0;     // even while they are not loaded
    virtual bool contains(std::uint64_t node) = 0;
    // Views of one type are interchangeable: the tree recycles them per type.
    virtual std::uint32_t node_view_type(std::uint64_t node) = 0;
    virtual std::unique_ptr<View> create_node_view(std::uint32_t view_type) = 0;  // new and unbound
    // Counts the node's depth through `parent` and binds at it; the tree view itself always
    // says the depth.
    virtual void bind_node(View& view, std::uint64_t node);
    virtual void bind_node_at_depth(View& view, std::uint64_t node, std::uint64_t depth) = 0;
    virtual bool can_load_children(std::uint64_t node) = 0;  // node 0: more top-level nodes
    // Loads the node's children; they may show at once or after notify_data_changed. An
    // exception thrown here is swallowed and the tree asks again at a later pass.
    virtual void load_children(std::uint64_t node) = 0;
};

// The ancestors of the node below the root, the parent first. Throws std::invalid_argument
// "LazyTreeAdapter links form a cycle" when they and the node span more than max_tree_levels.
std::vector<std::uint64_t> tree_ancestors(LazyTreeAdapter& adapter, std::uint64_t node);

using TreeNodeSet = std::unordered_set<std::uint64_t>;

// A position in the depth-first walk over the expanded part of a tree: the node with its path
// from the top level, the next sibling at every level of the path, and the levels at which a
// guide line passes the node's row. A plain value; empty when it stands nowhere. Every move
// that would make the path longer than max_tree_levels throws std::invalid_argument
// "LazyTreeAdapter links form a cycle".
class TreeCursor {
public:
    bool empty() const noexcept { return path_.empty(); }
    std::uint64_t node() const noexcept { return path_.empty() ? 0 : path_.back(); }
    std::uint64_t depth() const noexcept { return path_.empty() ? 0 : path_.size() - 1; }
    bool has_next_sibling() const noexcept { return !next_siblings_.empty() && next_siblings_.back().has_value(); }
    const std::vector<std::uint64_t>& path() const noexcept { return path_; }  // top level first, the node last
    const std::vector<std::optional<std::uint64_t>>& next_siblings() const noexcept { return next_siblings_; }
    // Ascending: the depths d, 1 <= d < depth, whose path node has a next sibling.
    const std::vector<std::uint64_t>& guide_depths() const noexcept { return guide_depths_; }

    void clear() noexcept;
    // Stands at the node, found through its parents.
    void seek(LazyTreeAdapter& adapter, std::uint64_t node);
    // Asks again for the next sibling of the node, which a load may have brought.
    void refresh_next_sibling(LazyTreeAdapter& adapter);
    // One step forwards, into the first child of an expanded node or on to the next node after
    // it; false, unmoved, at the last node.
    bool next(LazyTreeAdapter& adapter, const TreeNodeSet& expanded);
    // One step backwards, to the deepest last descendant of the previous sibling, or up to the
    // parent; false, unmoved, at the first top-level node.
    bool previous(LazyTreeAdapter& adapter, const TreeNodeSet& expanded);

private:
    void descend(LazyTreeAdapter& adapter, std::uint64_t child);

    std::vector<std::uint64_t> path_;
    std::vector<std::optional<std::uint64_t>> next_siblings_;  // per level of the path
    std::vector<std::uint64_t> guide_depths_;
};

// One pooled tree item with its binding. Slots are never removed while the tree lives; a
// slot's position in LazyTreeView::slots is its number.
struct TreeItemSlot {
    static constexpr std::size_t not_shown = SIZE_MAX;       // last_row of an item the last pass did not lay out
    static constexpr std::size_t just_bound = SIZE_MAX - 1;  // last_row of an item bound during this pass

    detail::TreeItemView* item = nullptr;  // owned by the tree's container
    std::uint32_t view_type = 0;
    std::uint64_t node = 0;  // the node bound; 0: none
    bool has_children = false;
    bool in_use = false;               // laid out by the last pass
    bool stale = true;                 // must be bound again even when its node matches
    std::size_t last_row = not_shown;  // its position among the rows of the last pass
};

// A row of the expanded tree whose node is known: the vertical bar's drag walks from the nearest
// one instead of from the anchor, so that a move costs the same however far it jumps.
struct TreeRowMark {
    std::size_t row = 0;  // its number in the expanded tree, the first top-level node's 0
    std::uint64_t node = 0;
};

// A row laid out by the last pass, top to bottom.
struct VisibleTreeRow {
    std::size_t slot = 0;
    float y = 0;  // DIPs from the viewport top to the row's top; negative above it
    float height = 0;
    std::vector<std::uint64_t> guide_depths;  // as the cursor had them at the row
    bool has_next_sibling = false;
};

// Rows are laid out in passes: only the nodes within the viewport and 96 DIP above and below
// it are bound. The wheel scrolls smoothly on the host's clock; keys and touch drags move at
// once. Up, Down, Page Up, Page Down, Home and End move the focus through the rows, whichever
// row or the tree itself holds it, and the focused row is always brought into view; an item
// that holds the focus keeps its node, shown or not, while the node is in view of an expanded
// path. The vertical bar counts the rows of the expanded tree once per change of its shape and
// marks a node every few dozen rows on the way, so that its drag walks only from the nearest
// mark. An adapter is installed once and never replaced. Owned by its parent group; UI thread
// only.
class LazyTreeView : public detail::LazyViewport {
public:
    using NodeCallback = std::function<void(std::uint64_t node)>;

    static constexpr float indent = 20;          // DIPs per level
    static constexpr float min_row_height = 24;  // DIPs

    explicit LazyTreeView(float height);  // the height used when the constraints give none

    // Throws std::invalid_argument "replace LazyTreeView to change Adapter" for a different
    // adapter once one is installed, and "LazyTreeView Adapter cannot be cleared" for null.
    void set_adapter(std::shared_ptr<LazyTreeAdapter> adapter);
    LazyTreeAdapter* adapter() const noexcept { return adapter_.get(); }

    // Enter on a row, or on what a row holds, activates the row's node (not again while held)
    // instead of expanding or collapsing it; Space and the arrows still do that.
    void on_node_activated(NodeCallback callback) { node_activated_ = std::move(callback); }
    // The node the keyboard works on changed: a row took the focus, by keys or pointer.
    void on_current_node_changed(NodeCallback callback) { current_node_changed_ = std::move(callback); }
    std::uint64_t current_node() const noexcept { return current_node_; }  // 0: none yet
    // Makes the node the keyboard's, as the tree that this one replaces had it; the callback
    // hears of a change.
    void set_current_node(std::uint64_t node);

    // Ignored for node 0, for a node the adapter does not contain or that has no children, and
    // when nothing changes. Collapsing an ancestor of the anchor makes it the anchor. Either
    // way the node's children may be asked for again.
    void set_expanded(std::uint64_t node, bool expanded);
    bool is_expanded(std::uint64_t node) const { return expanded_.contains(node); }
    std::vector<std::uint64_t> expanded_nodes() const;  // ascending
    // The node's content changed: its items are bound again.
    void notify_node_changed(std::uint64_t node);
    // The tree changed: every binding is dropped and children may be asked for again. Keeping
    // the position keeps the anchor while the adapter still has it, moved up to its outermost
    // collapsed ancestor, and lets a wheel's scroll under way run on; an anchor that is gone
    // gives its place to the first row of the last pass below it that the adapter still has
    // (else the last above it). Otherwise the first top-level node becomes the anchor.
    void notify_data_changed(bool keep_position);

    // Off, the items do not indent their content (a tree table indents its cells itself) and
    // the guide lines are drawn over the items instead of under them.
    void set_indent_content(bool indent);
    bool indents_content() const noexcept { return indent_content_; }
    // The narrowest the rows may be; non-finite and non-positive values count as 0.
    void set_min_content_width(float width);
    void set_scroll_bar_policy(ScrollBarPolicy policy);
    // Lays out every pooled content view again (their geometry changed) and then the tree.
    void invalidate_item_layouts();

    bool scroll_by(float delta) override;
    // The node shown just above the node: the previous sibling's last descendant along
    // expanded nodes, else the parent; none above the first top-level node.
    std::optional<std::uint64_t> previous_node(std::uint64_t node);
    // Moves the focus by the step from the node the keyboard works on (the focused row's, else
    // the last one focused while still in view of an expanded path, else the first row in
    // view), brings its row wholly into view and focuses it. False without rows.
    bool move_focus(RowStep step);
    // Brings the node's row wholly into view with the least scrolling and lays the tree out at
    // once: a row that was not laid out comes in at the top, or at the bottom when `from_above`.
    // `row` is the node's row number when the caller knows it.
    void reveal(std::uint64_t node, bool from_above, std::optional<std::size_t> row = std::nullopt);

    std::uint64_t anchor() const noexcept { return anchor_; }        // at the viewport top; 0: none
    float anchor_offset() const noexcept { return anchor_offset_; }  // DIPs of it above the top
    bool is_at_end() const noexcept { return at_end_; }
    // The rows of the expanded tree and the anchor's row number, as the vertical bar shows them.
    std::optional<std::size_t> row_count() const noexcept { return row_total_; }
    std::optional<std::size_t> anchor_row() const noexcept { return rows_above_anchor_; }
    // Ascending by row; empty while the rows are not counted.
    const std::vector<TreeRowMark>& row_marks() const noexcept { return row_marks_; }
    float depth_extent() const noexcept { return depth_extent_; }
    float viewport_height() const noexcept { return last_layout_height_; }  // of the last pass
    const std::vector<VisibleTreeRow>& rows() const noexcept { return rows_; }
    const std::vector<TreeItemSlot>& slots() const noexcept { return slots_; }
    // The item the last pass laid out for the node, while still bound to it; else null.
    detail::TreeItemView* shown_item(std::uint64_t node) const noexcept;

    bool on_key(KeyEvent& event) override;

protected:
    void draw_content(PaintContext& context) override;
    void draw_overlay(PaintContext& context) override;
    void describe_semantics(Semantics& semantics) const override;
    bool accepts_wheel(float delta, bool idle) override;
    void visit_laid_out_rows(const std::function<bool(const LaidOutRow&)>& visit) const override;
    View* current_item_view() const override;
    bool has_keyboard_item() const override;
    void item_focused(View& item, FocusOrigin origin) override;
    View* chosen_item_view() override;
    void scroll_to_row_position(float rows) override;
    // Every measure runs a pass.
    void layout_items(float width, float height, const layout::LayoutContext& context) override;
    bool needs_layout_pass(float, const layout::LayoutContext&) const override { return true; }
    bool laid_out_at(float width, float height) const noexcept override;
    // The bar counts the rows of the expanded tree by walking it once per change of its shape.
    RowExtent row_extent() override;
    bool overflows() override;
    float least_row_width() const override { return std::max(min_content_width_, depth_extent_); }
    void visit_idle_rows(const std::function<void(View&)>& visit) const override;

private:
    struct MaterializedNode {
        std::size_t slot = 0;
        float height = 0;  // DIPs
    };
    enum class FillEnd { viewport_filled, tree_ended };

    // The node the anchor keeps to through a data change; 0 to start again at the top.
    std::uint64_t surviving_anchor() const;
    void apply_pending_scroll(const layout::LayoutContext& context);
    void normalise_anchor(const layout::LayoutContext& context);
    FillEnd fill(const layout::LayoutContext& context, float& bottom);
    bool pull_back(float bottom, const layout::LayoutContext& context);
    void prefetch_above(const layout::LayoutContext& context);
    void update_depth_extent();
    void collapse_unused_items();
    bool is_in_view_of_expanded_path(std::uint64_t node);
    std::uint64_t keyboard_node();
    // The row that holds `view`, or null when it lies outside every row (the tree itself).
    const detail::TreeItemView* row_holding(const View& view) const;
    // Where the node's row and the anchor's are among the rows of the last pass.
    struct RowPositions {
        std::optional<std::size_t> node;
        std::optional<std::size_t> anchor;
    };
    RowPositions laid_out_positions(std::uint64_t node) const;
    // The node's row number in the expanded tree, while it and the anchor are laid out.
    std::optional<std::size_t> shown_row_number(std::uint64_t node) const;
    // The anchor moved one row down (+1) or up (-1) along the walk.
    void anchor_stepped(int rows) noexcept;
    void forget_row_counts() noexcept;
    // After `node` was expanded or collapsed, showing or hiding `changed` rows under it; an
    // expansion's `marked` are marks of the rows it shows, counted from the first of them.
    void update_row_counts(std::uint64_t node, bool expanded, std::optional<std::size_t> changed, bool collapses_anchor,
                           const std::vector<TreeRowMark>& marked);
    // The marks below row `row` move by `changed` rows shown (or hidden) under it.
    void shift_row_marks(std::size_t row, bool expanded, std::size_t changed, const std::vector<TreeRowMark>& marked);
    // The node's last descendant along expanded nodes; the node itself when it shows none.
    std::uint64_t deepest_last_descendant(std::uint64_t node);
    void count_rows();
    // Rows a node's expansion shows under it; none when the walk fails or runs too long. With
    // `marked`, a mark every few dozen of those rows, numbered from the first.
    std::optional<std::size_t> rows_under(std::uint64_t node, std::vector<TreeRowMark>* marked = nullptr);
    // Where the walk to row `target` starts: the anchor or the nearest mark above the target.
    TreeRowMark walk_start(std::size_t target) const;

    MaterializedNode materialize_node(const TreeCursor& at, const layout::LayoutContext& context, bool in_use);
    std::size_t acquire_tree_item(std::uint64_t node, std::uint64_t depth);
    std::optional<std::size_t> find_slot(std::uint64_t node, const std::uint32_t* view_type) const;
    std::optional<std::size_t> take_free_slot(std::uint32_t view_type) const;
    std::size_t distance_from_anchor(const TreeItemSlot& slot) const noexcept;
    void locate_anchor_row();
    // Notes where each item shows; repaints the guide lines when they moved since `previous`.
    void remember_rows(const std::vector<VisibleTreeRow>& previous);
    std::size_t create_slot(std::uint32_t view_type);
    bool request_children(std::uint64_t node);
    void toggle(std::uint64_t node);
    void mark_stale(std::uint64_t node, bool* shown);
    bool is_proper_ancestor_of_anchor(std::uint64_t node);
    void request_layout_pass();
    bool can_scroll_up();
    void draw_guide_lines(PaintContext& context);

    std::shared_ptr<LazyTreeAdapter> adapter_;
    std::vector<TreeItemSlot> slots_;
    std::vector<VisibleTreeRow> rows_;
    TreeNodeSet expanded_;
    TreeNodeSet load_requested_;  // nodes whose children were asked for since their last change
    std::uint64_t anchor_ = 0;
    float anchor_offset_ = 0;   // DIPs, >= 0
    float pending_scroll_ = 0;  // DIPs not yet applied by a pass; positive is down
    bool indent_content_ = true;
    float min_content_width_ = 0;
    float depth_extent_ = 0;                            // the row width the deepest row shown needs
    TreeCursor cursor_;                                 // at the anchor after a pass
    std::size_t anchor_row_ = TreeItemSlot::not_shown;  // where the anchor was among the last pass's rows
    float last_layout_width_ = -1;                      // inputs of the last pass; -1 forces one
    float last_layout_height_ = -1;
    float pass_height_ = 0;                 // DIPs the last pass had for the rows, kept when a new pass is asked for
    bool at_end_ = false;                   // the last row ends inside the viewport
    std::uint64_t current_node_ = 0;        // the node the keyboard last focused; 0: none
    std::optional<std::size_t> row_total_;  // rows of the expanded tree; empty: to be counted
    std::optional<std::size_t> rows_above_anchor_;  // the anchor's row number; empty: to be counted
    NodeCallback node_activated_;
    NodeCallback current_node_changed_;
    std::vector<TreeRowMark> row_marks_;  // kept with the counts; cleared when they are forgotten
};

}  // namespace win32_ui::modern
