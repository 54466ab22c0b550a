// The virtualised tree table: a header of column titles above a lazy tree whose rows have
// columns, each row's first cell indented by its depth, with the header following the rows
// when they scroll sideways. It neither sorts, resizes nor selects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/lazy_tree_view.h"
#include "win32_ui/modern/table_columns.h"
#include "win32_ui/modern/text.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

class LazyTreeTable;
class TreeTableRowView;

namespace detail {

// The columns of one tree table as laid out for one width. Shared by the table, its header,
// its adapter and every row; only the table writes it. UI thread only.
struct TreeTableGeometry {
    std::vector<ColumnGeometry> columns;  // in column order
    float content_width = 0;              // the columns' total width, at least the viewport
    float viewport_width = 0;
    float indent = 20;  // DIPs per tree level
    layout::FlowDirection flow_direction = layout::FlowDirection::left_to_right;
};

class TreeTableHeader;

}  // namespace detail

// The nodes of a LazyTreeTable, implemented by the application: a tree adapter whose node
// views are rows with cells, made and filled through the last two operations. The table hands
// it its geometry when it is installed. UI thread only.
class LazyTreeTableAdapter : public LazyTreeAdapter {
public:
    // The row made by create_row_view, sharing the table's geometry. Throws
    // std::invalid_argument "LazyTreeTableAdapter returned null row".
    std::unique_ptr<View> create_node_view(std::uint32_t view_type) override;
    // The view must be a row made by create_node_view: it takes the node, the depth and the
    // geometry (laying itself out again when one changed), then bind_row fills it.
    void bind_node_at_depth(View& view, std::uint64_t node, std::uint64_t depth) override;

    virtual std::unique_ptr<TreeTableRowView> create_row_view(std::uint32_t view_type) = 0;  // with its cells
    virtual void bind_row(TreeTableRowView& row, std::uint64_t node) = 0;                    // fills the row's cells

    const std::shared_ptr<detail::TreeTableGeometry>& geometry() const noexcept { return geometry_; }

private:
    friend class LazyTreeTable;

    std::shared_ptr<detail::TreeTableGeometry> geometry_;  // the table's; null before it is installed
};

// One row of a tree table, created by its adapter and owned by the tree's item for it. Its
// cells follow the table's geometry; the first one is indented past the tree item's expander.
// The tree item around it takes the focus and is announced with the row's name, the row's
// cells as its parts. UI thread only.
class TreeTableRowView : public ViewGroup {
public:
    explicit TreeTableRowView(float min_height);  // DIPs; values not above 1 (NaN included) count as 1

    // Wraps the content in a new cell after the others and answers the content. Throws
    // std::invalid_argument "tree-table cell cannot be null".
    View* add_cell(std::unique_ptr<View> content);
    View* cell_content(std::size_t column) const noexcept;  // null when there is no such cell
    std::uint64_t node() const noexcept { return node_; }
    std::uint64_t depth() const noexcept { return depth_; }
    // DIPs the first cell's content starts after the row's leading edge: past the expander.
    float indentation() const noexcept;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
    // Not a node of its own; named by its first cell's text unless the adapter gave it a name.
    void describe_semantics(Semantics& semantics) const override;

private:
    friend class LazyTreeTableAdapter;

    std::shared_ptr<detail::TreeTableGeometry> geometry_;
    std::uint64_t node_ = 0;
    std::uint64_t depth_ = 0;  // 0 for a top-level node
    float min_height_;         // DIPs, at least 1
};

namespace detail {

// The header of a tree table: one title per column, placed by the geometry and shifted with
// the body's rows. Owned by its table; UI thread only.
class TreeTableHeader final : public ViewGroup {
public:
    static constexpr float title_height = 32;  // DIPs the titles ask for

    TreeTableHeader(std::shared_ptr<const TreeTableGeometry> geometry, const LazyTreeView& body);

    void rebuild(const std::vector<TableColumn>& columns, TextStyle style);  // replaces every title
    Text* title(std::size_t column) const noexcept;                          // null out of range

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    std::shared_ptr<const TreeTableGeometry> geometry_;
    const LazyTreeView* body_;  // not owned; a sibling in the table, read for its horizontal offset
};

}  // namespace detail

// A header above a LazyTreeView body whose node views are the adapter's rows: the body does
// the virtualisation, expansion, lazy children and scrolling, the table the columns. Weighted
// columns share the spare width in one pass: what a column held at its maximum cannot take
// is left over. Owned by its parent group; UI thread only.
class LazyTreeTable : public ViewGroup {
public:
    static constexpr float header_height = 44;  // DIPs

    explicit LazyTreeTable(float height);  // the height used when the constraints give none

    // Throws std::invalid_argument "LazyTreeTable column IDs must be unique" and keeps the
    // columns it had. Limits are kept as given; the layout clamps.
    void set_columns(std::vector<TableColumn> columns);
    // Gives the adapter the table's geometry and installs it in the body, which refuses a
    // second one. Throws std::invalid_argument "LazyTreeTable adapter cannot be null".
    void set_adapter(std::shared_ptr<LazyTreeTableAdapter> adapter);

    LazyTreeView* tree_view() const noexcept { return body_; }
    const std::vector<TableColumn>& columns() const noexcept { return columns_; }
    const detail::TreeTableGeometry& geometry() const noexcept { return *geometry_; }
    detail::TreeTableHeader& header() const noexcept { return *header_; }

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;  // the header's strip above the vertical bar
    void describe_semantics(Semantics& semantics) const override;

private:
    void layout_columns(float width, const layout::LayoutContext& context);
    float vertical_bar_thickness() const noexcept { return body_->vertical_scroll_bar().thickness(); }
    void pad_titles(layout::FlowDirection direction);

    std::vector<TableColumn> columns_;
    std::shared_ptr<detail::TreeTableGeometry> geometry_;
    std::shared_ptr<LazyTreeTableAdapter> adapter_;
    detail::TreeTableHeader* header_;  // child 0
    LazyTreeView* body_;               // child 1
    float height_hint_;                // DIPs, at least 1
    TextStyle header_text_style_ = TextStyle::body;
    float cached_width_ = -1;  // of the last column layout
    layout::LayoutContext cached_context_;
    bool layout_valid_ = false;
};

}  // namespace win32_ui::modern
