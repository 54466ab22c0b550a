// The lazy tree table: its adapter's defaults, the rows with their indented first cell, the
// header and the column layout.
#include "win32_ui/modern/lazy_tree_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_colors.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;
using ui::graphics::Thickness;

namespace {

constexpr float cell_padding = 12;  // DIPs beside the text of a cell or a title
constexpr float infinity = std::numeric_limits<float>::infinity();

// DIPs from the leading edge to a row's first text, past the expander of a node at that depth.
float indentation_at(std::uint64_t depth, float indent) noexcept {
    return static_cast<float>(depth + 1) * indent + detail::TreeItemView::content_gap;
}

// The padding with `leading` on the leading side: the left, or the right in right-to-left flow.
Thickness leading_padding(float leading, float vertical, layout::FlowDirection direction) noexcept {
    return direction == layout::FlowDirection::right_to_left ? Thickness{cell_padding, vertical, leading, vertical}
                                                             : Thickness{leading, vertical, cell_padding, vertical};
}

}  // namespace

std::unique_ptr<View> LazyTreeTableAdapter::create_node_view(std::uint32_t view_type) {
    std::unique_ptr<TreeTableRowView> row = create_row_view(view_type);
    if (!row) {
        throw std::invalid_argument("LazyTreeTableAdapter returned null row");
    }
    row->geometry_ = geometry_;
    return row;
}

void LazyTreeTableAdapter::bind_node_at_depth(View& view, std::uint64_t node, std::uint64_t depth) {
    // The tree hands back only the views create_node_view made.
    auto& row = static_cast<TreeTableRowView&>(view);
    if (row.node_ != node || row.depth_ != depth || row.geometry_ != geometry_) {
        row.node_ = node;
        row.depth_ = depth;
        row.geometry_ = geometry_;
        row.invalidate_layout();
    }
    bind_row(row, node);
}

TreeTableRowView::TreeTableRowView(float min_height)
    : min_height_(std::isfinite(min_height) && min_height > 1 ? min_height : 1) {
    set_clip_to_bounds(true);
}

View* TreeTableRowView::add_cell(std::unique_ptr<View> content) {
    // The first cell sits in the row's full height: its text is indented past the expander.
    const std::optional<Thickness> padding =
        child_count() == 0 ? std::optional<Thickness>(Thickness{cell_padding, 0, cell_padding, 0}) : std::nullopt;
    return detail::append_cell(*this, std::move(content), "tree-table cell cannot be null", padding);
}

View* TreeTableRowView::cell_content(std::size_t column) const noexcept {
    return detail::cell_content_of(*this, column);
}

float TreeTableRowView::indentation() const noexcept {
    return indentation_at(depth_, geometry_ ? geometry_->indent : detail::TreeTableGeometry{}.indent);
}

Size TreeTableRowView::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    if (View* const first = child_at(0)) {
        first->set_padding(leading_padding(indentation(), 0, context.flow_direction));
    }
    const std::span<const ColumnGeometry> columns =
        geometry_ ? std::span<const ColumnGeometry>(geometry_->columns) : std::span<const ColumnGeometry>();
    const float tallest = detail::measure_cells(*this, columns, constraints.max_width, context);
    const float width = std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width;
    return constraints.constrain({width, std::max(min_height_, tallest)});
}

void TreeTableRowView::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    // Not shifted: the tree arranges whole rows where the horizontal offset puts them.
    if (geometry_) {
        detail::arrange_cells(*this, geometry_->columns, content, 0, context);
    }
}

void TreeTableRowView::draw_content(PaintContext& context) {
    if (!geometry_ || geometry_->columns.empty()) {
        return;
    }
    const TableColors colors = table_colors(context);
    // The tree item that hosts the row takes the hover: the row itself is not hit-testable.
    const bool hovered = context.is_hovered(*this) || (parent() != nullptr && context.is_hovered(*parent()));
    context.canvas().fill_rect(context.bounds_rect(), is_selected() ? colors.row_selected
                                                      : hovered     ? colors.row_hover
                                                                    : colors.row);
    detail::draw_bottom_rule(context, colors.grid_line, std::min(indentation(), geometry_->columns.front().width),
                             geometry_->flow_direction == layout::FlowDirection::right_to_left);
}

void TreeTableRowView::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::group;
    semantics.name = detail::first_cell_text(*this);
    semantics.included = false;
}

namespace detail {

TreeTableHeader::TreeTableHeader(std::shared_ptr<const TreeTableGeometry> geometry, const LazyTreeView& body)
    : geometry_(std::move(geometry)), body_(&body) {}

void TreeTableHeader::rebuild(const std::vector<TableColumn>& columns, TextStyle style) {
    clear_children();
    for (const TableColumn& column : columns) {
        add_child(std::make_unique<Text>(column.title, style, Size{0, title_height}));
    }
    invalidate_layout();
}

Text* TreeTableHeader::title(std::size_t column) const noexcept {
    return static_cast<Text*>(child_at(column));
}

Size TreeTableHeader::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    for (std::size_t i = 0; i < child_count(); ++i) {
        const float width = i < geometry_->columns.size() ? geometry_->columns[i].width : constraints.max_width;
        child_at(i)->measure(SizeConstraints::tight({width, constraints.max_height}), context);
    }
    return constraints.constrain({constraints.max_width, constraints.max_height});
}

void TreeTableHeader::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    const float offset = body_->horizontal_offset();
    const float shift = context.is_right_to_left()
                            ? std::max(geometry_->content_width - geometry_->viewport_width, 0.0f) - offset
                            : offset;
    arrange_cells(*this, geometry_->columns, content, shift, context);
}

void TreeTableHeader::draw_content(PaintContext& context) {
    const TableColors colors = table_colors(context);
    context.canvas().fill_rect(context.bounds_rect(), colors.header);
    draw_bottom_rule(context, colors.grid_line);
}

void TreeTableHeader::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::group;
    semantics.included = false;
}

}  // namespace detail

LazyTreeTable::LazyTreeTable(float height)
    : geometry_(std::make_shared<detail::TreeTableGeometry>()),
      height_hint_(std::isfinite(height) && height > 1 ? height : 1.0f) {
    set_clip_to_bounds(true);
    auto body = std::make_unique<LazyTreeView>(height_hint_ - header_height);
    body->set_indent_content(false);  // the rows indent their first cell themselves
    body->set_scroll_bar_policy(ScrollBarPolicy::automatic);
    header_ =
        static_cast<detail::TreeTableHeader*>(add_child(std::make_unique<detail::TreeTableHeader>(geometry_, *body)));
    body_ = static_cast<LazyTreeView*>(add_child(std::move(body)));
}

void LazyTreeTable::set_columns(std::vector<TableColumn> columns) {
    std::unordered_set<std::uint64_t> ids;
    for (const TableColumn& column : columns) {
        if (!ids.insert(column.id).second) {
            throw std::invalid_argument("LazyTreeTable column IDs must be unique");
        }
    }
    columns_ = std::move(columns);
    layout_valid_ = false;
    header_->rebuild(columns_, header_text_style_);
    body_->invalidate_item_layouts();
    invalidate_layout();
}

void LazyTreeTable::set_adapter(std::shared_ptr<LazyTreeTableAdapter> adapter) {
    if (adapter == adapter_) {
        return;
    }
    if (!adapter) {
        throw std::invalid_argument("LazyTreeTable adapter cannot be null");
    }
    adapter->geometry_ = geometry_;
    body_->set_adapter(adapter);
    adapter_ = std::move(adapter);
}

void LazyTreeTable::pad_titles(layout::FlowDirection direction) {
    // The first title lines up with the text of the top-level rows.
    for (std::size_t i = 0; i < header_->child_count(); ++i) {
        const float leading = i == 0 ? indentation_at(0, geometry_->indent) : cell_padding;
        header_->title(i)->set_padding(leading_padding(leading, 0, direction));
    }
}

void LazyTreeTable::layout_columns(float width, const layout::LayoutContext& context) {
    const float viewport = finite_length(width);
    if (layout_valid_ && viewport == cached_width_ && context == cached_context_) {
        return;
    }
    pad_titles(context.flow_direction);
    std::vector<TableColumn> clamped;
    clamped.reserve(columns_.size());
    for (const TableColumn& column : columns_) {
        clamped.push_back(normalized(column));
    }
    const std::vector<float> widths = resolve_column_widths(
        clamped, viewport,
        [&](std::size_t column) {
            Text* const title = header_->title(column);
            return title != nullptr ? title->measure({0, 0, infinity, header_height}, context).width
                                    : clamped[column].width.value;
        },
        SpareWidthSharing::single_pass);
    PlacedColumns placed = place_columns(clamped, widths, viewport, context.flow_direction);
    const bool widths_changed = !same_widths(placed.columns, geometry_->columns);
    geometry_->columns = std::move(placed.columns);
    geometry_->content_width = placed.content_width;
    geometry_->viewport_width = viewport;
    geometry_->flow_direction = context.flow_direction;

    cached_width_ = viewport;
    cached_context_ = context;
    layout_valid_ = true;
    if (widths_changed) {
        header_->invalidate_measure();
        body_->invalidate_item_layouts();
    }
    body_->set_min_content_width(geometry_->content_width);
}

Size LazyTreeTable::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    const Size size =
        constraints.constrain({std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width,
                               std::isfinite(constraints.max_height) ? constraints.max_height : height_hint_});
    const float header = std::min(header_height, size.height);
    // The body's vertical bar takes its width from the columns; when the body's pass shows or
    // hides it, the columns are laid out once more for the width that is left.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const float bar = vertical_bar_thickness();
        layout_columns(size.width - bar, context);
        header_->measure(SizeConstraints::tight({size.width - bar, header}), context);
        body_->measure(SizeConstraints::tight({size.width, size.height - header}), context);
        if (vertical_bar_thickness() == bar) {
            break;
        }
    }
    return size;
}

void LazyTreeTable::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    const float bar = vertical_bar_thickness();
    layout_columns(content.width - bar, context);
    const float header = std::min(header_height, content.height);
    // The body first: its arrange settles the horizontal offset the header follows. The header
    // spans the columns only, so that its titles stay over the rows beside the bar.
    body_->arrange({content.x, content.y + header, content.width, content.height - header}, context);
    header_->arrange({context.is_right_to_left() ? content.x + bar : content.x, content.y, content.width - bar, header},
                     context);
}

void LazyTreeTable::draw_content(PaintContext& context) {
    detail::draw_header_corner(context, bounds(), header_->bounds(), vertical_bar_thickness());
}

void LazyTreeTable::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::group;
    semantics.included = false;
}

}  // namespace win32_ui::modern
