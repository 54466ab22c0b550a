// The lazy table: its columns and their layout, the bridge to its body list, selection by
// index and key, sorting, column widths and horizontal scrolling.
#include "win32_ui/modern/lazy_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

std::size_t LazyTableAdapterBridge::item_count() {
    return table_->adapter_ ? table_->adapter_->row_count() : 0;
}

const void* LazyTableAdapterBridge::item_key(std::size_t index) {
    const void* key = table_->adapter_->row_key(index);
    cached_index_ = index;
    cached_key_ = key;
    cache_valid_ = true;
    return key;
}

std::uint32_t LazyTableAdapterBridge::item_view_type(std::size_t index) {
    return table_->adapter_->row_view_type(index);
}

std::unique_ptr<View> LazyTableAdapterBridge::create_item_view(std::uint32_t view_type) {
    std::unique_ptr<TableRowView> row = table_->adapter_->create_row_view(view_type);
    if (!row) {
        throw std::invalid_argument("LazyTableAdapter returned null TableRowView");
    }
    created_rows_.push_back(row.get());
    return row;
}

void LazyTableAdapterBridge::bind_item_view(View& view, std::size_t index) {
    // The list hands back only the views this bridge created.
    auto& row = static_cast<TableRowView&>(view);
    LazyTable& table = *table_;
    table.adapter_->bind_row(row, index);
    const void* key = cache_valid_ && cached_index_ == index ? cached_key_ : table.adapter_->row_key(index);
    row.bind(table, table.geometry_, index, key, table.selected_key_ == key);
}

bool LazyTableAdapterBridge::can_load_more(std::size_t item_count) {
    return table_->adapter_ && table_->adapter_->can_load_more_rows(item_count);
}

void LazyTableAdapterBridge::load_more() {
    table_->adapter_->load_more_rows();
}

std::optional<std::size_t> LazyTableAdapterBridge::index_of_key(const void* key) {
    return table_->adapter_ ? table_->adapter_->index_of_key(key) : std::nullopt;
}

std::optional<std::size_t> LazyTableAdapterBridge::chosen_index() {
    return table_->selected_row_;
}

LazyTable::LazyTable(float height) : height_hint_(std::isfinite(height) && height > 1 ? height : 1.0f) {
    set_clip_to_bounds(true);
    header_ = static_cast<detail::TableHeader*>(add_child(std::make_unique<detail::TableHeader>()));
    body_ = static_cast<LazyListView*>(
        add_child(std::make_unique<LazyListView>(std::max(height_hint_ - header_height, 1.0f))));
    scroll_bar_ = static_cast<detail::HorizontalScrollBar*>(add_child(std::make_unique<detail::HorizontalScrollBar>()));
    scroll_bar_->on_scroll([this](float offset) { set_horizontal_offset(offset); });
    // A header cell the keyboard reaches past either edge comes into view, the rows with it.
    header_->on_reveal([this](std::size_t column) { set_horizontal_offset(geometry_.offset_showing(column)); });
    // The body itself holds the focus when no row does (a click below the last row): its keys
    // then move the selection as a row's keys do.
    body_->add_key_handler(RoutingPhase::at_target, [this](KeyEvent& event) {
        const std::optional<RowStep> step = row_step_of(event);
        if (step && move_selection(*step)) {
            event.handled = true;
        }
    });
}

LazyTable::~LazyTable() = default;

void LazyTable::set_columns(std::vector<TableColumn> columns) {
    std::unordered_set<std::uint64_t> ids;
    for (TableColumn& column : columns) {
        column = normalized(std::move(column));
        if (!ids.insert(column.id).second) {
            throw std::invalid_argument("LazyTable column IDs must be unique");
        }
    }
    columns_ = std::move(columns);
    layout_valid_ = false;
    if (sort_column_ && find_column(*sort_column_) == nullptr) {
        sort_column_.reset();
        sort_direction_ = TableSortDirection::none;
    }
    header_->rebuild(
        columns_, [this](std::uint64_t id) { sort_by_column(id); },
        [this](std::uint64_t id, float width) { resize_column(id, width); }, header_text_style_);
    header_->set_geometry(&geometry_);
    header_->set_sort_indicator(sort_column_, sort_direction_);
    mark_bound_rows_stale();
    invalidate_layout();
}

void LazyTable::set_adapter(std::shared_ptr<LazyTableAdapter> adapter) {
    if (adapter == adapter_) {
        return;
    }
    if (!adapter || adapter_) {
        throw std::invalid_argument("LazyTable Adapter is installed once and cannot be cleared");
    }
    adapter_ = std::move(adapter);
    bridge_ = std::make_shared<LazyTableAdapterBridge>(*this);
    body_->set_adapter(bridge_);
}

TableColumn* LazyTable::find_column(std::uint64_t column_id) {
    const auto found =
        std::find_if(columns_.begin(), columns_.end(), [column_id](const TableColumn& c) { return c.id == column_id; });
    return found != columns_.end() ? &*found : nullptr;
}

bool LazyTable::set_column_width(std::uint64_t column_id, float width) {
    TableColumn* const column = find_column(column_id);
    if (column == nullptr) {
        return false;
    }
    const float value = std::isfinite(width)
                            ? std::min(std::max(std::max(width, 0.0f), column->min_width), column->max_width)
                            : column->min_width;
    if (column->width == ColumnWidth::fixed(value)) {
        return false;
    }
    column->width = ColumnWidth::fixed(value);
    layout_valid_ = false;
    body_->invalidate_layout();
    invalidate_layout();
    if (on_column_resized_) {
        on_column_resized_(column_id, value);
    }
    return true;
}

bool LazyTable::resize_column(std::uint64_t column_id, float width) {
    if (find_column(column_id) == nullptr) {
        return false;
    }
    if (geometry_.columns.size() == columns_.size()) {
        // Weighted and header-sized columns freeze where they are, so that only the dragged one moves.
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i].id != column_id) {
                columns_[i].width = ColumnWidth::fixed(geometry_.columns[i].width);
            }
        }
    }
    return set_column_width(column_id, width);
}

void LazyTable::sort_by_column(std::uint64_t column_id) {
    const TableColumn* const column = find_column(column_id);
    if (column == nullptr || !column->sortable) {
        return;
    }
    const bool toggles = sort_column_ == column_id && sort_direction_ == TableSortDirection::ascending;
    sort_column_ = column_id;
    sort_direction_ = toggles ? TableSortDirection::descending : TableSortDirection::ascending;
    header_->set_sort_indicator(sort_column_, sort_direction_);
    notify_semantics_changed();
    if (adapter_) {
        adapter_->sort(column_id, sort_direction_);
    }
}

void LazyTable::mark_bound_rows_stale() {
    // Through the pooled views: the cost is that of the viewport, never of the table.
    if (adapter_) {
        body_->invalidate_items(0, std::numeric_limits<std::size_t>::max());
    }
}

void LazyTable::report_selection() {
    if (on_selection_changed_) {
        on_selection_changed_(selected_row_, selected_key_);
    }
}

void LazyTable::set_selection(std::optional<std::size_t> row) {
    if (!adapter_ || (row && *row >= adapter_->row_count())) {
        row.reset();
    }
    const std::optional<const void*> key = row ? std::optional<const void*>(adapter_->row_key(*row)) : std::nullopt;
    if (row == selected_row_ && key == selected_key_) {
        return;
    }
    selected_row_ = row;
    selected_key_ = key;
    mark_bound_rows_stale();
    notify_semantics_changed();
    report_selection();
}

void LazyTable::select_row(std::size_t row, const void* key) {
    if (adapter_ && row < adapter_->row_count() && adapter_->row_key(row) == key) {
        set_selection(row);
    }
}

void LazyTable::activate_row(std::size_t row, const void* key) {
    select_row(row, key);
    if (on_row_activated_) {
        on_row_activated_(row, key);
    }
}

std::optional<std::size_t> LazyTable::find_row(std::size_t row, const void* key) const {
    if (!adapter_ || key == nullptr) {
        return std::nullopt;
    }
    const std::size_t count = adapter_->row_count();
    if (row < count && adapter_->row_key(row) == key) {
        return row;
    }
    const std::optional<std::size_t> moved = adapter_->index_of_key(key);
    return moved && *moved < count ? moved : std::nullopt;
}

bool LazyTable::move_selection(RowStep step) {
    const std::size_t count = adapter_ ? adapter_->row_count() : 0;
    if (count == 0) {
        return false;
    }
    const std::size_t current = selected_row_.value_or(body_->first_item_in_view().value_or(body_->anchor_index()));
    const std::size_t target = row_after_step(current, count, step, body_->page_items());
    if (target == current && (step == RowStep::previous || step == RowStep::next)) {
        return true;
    }
    set_selection(target);
    body_->reveal(target);
    if (View* const row = body_->shown_view(target)) {
        row->request_focus(FocusOrigin::keyboard);
    }
    return true;
}

TableRowView* LazyTable::shown_row(std::size_t row) const noexcept {
    for (const VisibleItem& item : body_->visible_items()) {
        const RecycleSlot& slot = body_->slots()[item.slot];
        if (slot.bound && slot.index == row) {
            return static_cast<TableRowView*>(slot.view);
        }
    }
    return nullptr;
}

void LazyTable::notify_data_changed(bool keep_position, const ItemSetChange& change) {
    const std::optional<std::size_t> old_row = selected_row_;
    const std::optional<const void*> old_key = selected_key_;
    if (bridge_) {
        bridge_->forget_cached_key();
    }
    if (selected_key_ && adapter_) {
        selected_row_ = adapter_->index_of_key(*selected_key_);
        if (!selected_row_ || *selected_row_ >= adapter_->row_count()) {
            selected_row_.reset();
            selected_key_.reset();
        }
    }
    // The body drops every binding, which marks the rows it shows stale.
    body_->notify_data_changed(keep_position, change);
    if (selected_row_ != old_row || selected_key_ != old_key) {
        report_selection();
    }
}

void LazyTable::notify_rows_changed(std::size_t first, std::size_t count) {
    body_->invalidate_items(first, count);
}

void LazyTable::set_header_text_style(TextStyle style) {
    if (style == header_text_style_) {
        return;
    }
    header_text_style_ = style;
    layout_valid_ = false;
    header_->set_text_style(style);
    invalidate_layout();
}

void LazyTable::set_vertical_scroll_bar_policy(ScrollBarPolicy policy) {
    body_->set_vertical_scroll_bar_policy(policy);
    invalidate_layout();
}

void LazyTable::set_scroll_bar_policy(ScrollBarPolicy policy) {
    if (policy == scroll_bar_->policy()) {
        return;
    }
    scroll_bar_->set_policy(policy);
    body_->invalidate_layout();
    invalidate_layout();
}

void LazyTable::set_horizontal_offset(float offset) {
    const float clamped =
        std::min(finite_length(offset), std::max(geometry_.content_width - geometry_.viewport_width, 0.0f));
    if (clamped == geometry_.horizontal_offset && clamped == wanted_offset_) {
        return;
    }
    wanted_offset_ = clamped;
    geometry_.horizontal_offset = clamped;
    if (host() != nullptr) {
        host()->invalidate_layout();
    }
}

void LazyTable::layout_columns(float width, const layout::LayoutContext& context) {
    const float viewport = finite_length(width);
    if (layout_valid_ && viewport == cached_width_ && context == cached_context_) {
        return;
    }
    const std::vector<float> widths = resolve_column_widths(columns_, viewport, [&](std::size_t column) {
        return header_->natural_width(column, header_height, context).value_or(columns_[column].width.value);
    });
    PlacedColumns placed = place_columns(columns_, widths, viewport, context.flow_direction);
    geometry_.content_width = placed.content_width;
    geometry_.viewport_width = viewport;
    geometry_.flow_direction = context.flow_direction;
    geometry_.horizontal_offset = std::min(wanted_offset_, std::max(geometry_.content_width - viewport, 0.0f));
    const bool widths_changed = !same_widths(placed.columns, geometry_.columns);
    geometry_.columns = std::move(placed.columns);

    cached_width_ = viewport;
    cached_context_ = context;
    layout_valid_ = true;
    header_->set_geometry(&geometry_);
    header_->set_sort_indicator(sort_column_, sort_direction_);
    if (widths_changed) {
        header_->invalidate_measure();
        if (bridge_) {
            for (TableRowView* row : bridge_->created_rows()) {
                row->invalidate_layout();
            }
        }
    }
}

void LazyTable::update_scroll_bar() {
    scroll_bar_->update(geometry_.viewport_width, geometry_.content_width, geometry_.horizontal_offset,
                        geometry_.flow_direction, true);
}

Size LazyTable::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    const Size size =
        constraints.constrain({std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width,
                               std::isfinite(constraints.max_height) ? constraints.max_height : height_hint_});
    if (!std::isfinite(constraints.max_width) || !std::isfinite(constraints.max_height)) {
        // A probe of the table's own size (a grid sizing its tracks) lays nothing out: rows
        // laid out for a size it does not get would leave the view and come back in the same
        // pass, each repainted twice.
        return size;
    }
    // The body's vertical bar takes its width from the columns; when the body's pass shows or
    // hides it, the columns are laid out once more for the width that is left.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const float bar = vertical_bar_thickness();
        layout_columns(size.width - bar, context);
        update_scroll_bar();
        header_->measure(SizeConstraints::tight({size.width - bar, std::min(header_height, size.height)}), context);
        body_->measure(SizeConstraints::tight(
                           {size.width, std::max(size.height - header_height - scroll_bar_->thickness(), 0.0f)}),
                       context);
        if (vertical_bar_thickness() == bar) {
            break;
        }
    }
    scroll_bar_->measure(SizeConstraints::tight({size.width, scroll_bar_->thickness()}), context);
    return size;
}

void LazyTable::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    const float bar = vertical_bar_thickness();
    layout_columns(content.width - bar, context);
    wanted_offset_ = geometry_.horizontal_offset;  // the width arranged is final: what it cannot show is let go
    update_scroll_bar();
    const float thickness = scroll_bar_->thickness();
    const float header = std::min(header_height, content.height);
    // The header spans the columns only, so that its titles stay over the rows beside the bar.
    const float header_x = context.is_right_to_left() ? content.x + bar : content.x;
    header_->arrange({header_x, content.y, content.width - bar, header}, context);
    body_->arrange({content.x, content.y + header, content.width, std::max(content.height - header - thickness, 0.0f)},
                   context);
    scroll_bar_->arrange({content.x, content.y + content.height - thickness, content.width, thickness}, context);
}

void LazyTable::draw_content(PaintContext& context) {
    detail::draw_header_corner(context, bounds(), header_->bounds(), vertical_bar_thickness());
}

bool LazyTable::is_hit_testable() const {
    return is_enabled();
}

bool LazyTable::on_pointer(PointerEvent& event) {
    if (event.action != PointerAction::wheel || !is_enabled()) {
        return false;
    }
    if (event.horizontal_wheel_delta != 0) {
        set_horizontal_offset(geometry_.horizontal_offset + detail::horizontal_wheel_distance(event));
        return true;
    }
    if (event.wheel_delta != 0) {
        body_->scroll_immediately(detail::vertical_wheel_distance(event, body_->viewport_height()));
        return true;
    }
    return false;
}

void LazyTable::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::table;
    semantics.included = true;
}

}  // namespace win32_ui::modern
