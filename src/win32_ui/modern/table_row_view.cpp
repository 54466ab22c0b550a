// Table rows and cells: binding, placement by the table's geometry, selection by pointer, keys
// and accessibility, and painting by state.
#include "win32_ui/modern/table_row_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_colors.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

TableCellView::TableCellView(std::unique_ptr<View> content) : CompoundView(std::move(content)) {
    set_padding({12, 6, 12, 6});
    set_clip_to_bounds(true);
}

namespace {

// Whether something in the view's subtree takes an action beyond the focus: a button in a cell
// must stay reachable; plain text would only repeat the cell's name.
bool can_be_acted_on(const View& view) {
    if (view.layout_params().visibility != layout::Visibility::visible) {
        return false;
    }
    bool found = (view.semantics().actions & ~semantics_action::focus) != 0;
    if (!found) {
        view.for_each_child([&found](View& child) { found = found || can_be_acted_on(child); });
    }
    return found;
}

}  // namespace

void TableCellView::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::table_cell;
    semantics.included = true;
    if (const View* const shown = content()) {
        semantics.name = detail::spoken_text(*shown);
        semantics.hides_children = !can_be_acted_on(*shown);
    }
}

namespace detail {

std::wstring spoken_text(const View& view) {
    if (view.layout_params().visibility != layout::Visibility::visible) {
        return {};
    }
    const Semantics semantics = view.semantics();
    if (semantics.included && !semantics.name.empty()) {
        return semantics.name;
    }
    std::wstring text;
    view.for_each_child([&text](View& child) {
        const std::wstring part = spoken_text(child);
        if (!part.empty()) {
            text += text.empty() ? L"" : L" ";
            text += part;
        }
    });
    return text;
}

std::wstring first_cell_text(const ViewGroup& row) {
    const View* const content = cell_content_of(row, 0);
    return content != nullptr ? spoken_text(*content) : std::wstring();
}

View* append_cell(ViewGroup& row, std::unique_ptr<View> content, const char* refusal,
                  std::optional<ui::graphics::Thickness> padding) {
    if (!content) {
        throw std::invalid_argument(refusal);
    }
    View* const added = content.get();
    auto cell = std::make_unique<TableCellView>(std::move(content));
    if (padding) {
        cell->set_padding(*padding);
    }
    row.add_child(std::move(cell));
    row.invalidate_layout();
    return added;
}

View* cell_content_of(const ViewGroup& row, std::size_t column) noexcept {
    const auto* cell = dynamic_cast<const TableCellView*>(row.child_at(column));
    return cell != nullptr ? cell->content() : nullptr;
}

}  // namespace detail

TableRowView::TableRowView(float min_height)
    : min_height_(std::isfinite(min_height) && min_height > 1 ? min_height : 1) {
    set_clickable(true);
    set_focusable(true);
    set_clip_to_bounds(true);
    set_interaction_animations(true);
}

View* TableRowView::add_cell(std::unique_ptr<View> content) {
    return detail::append_cell(*this, std::move(content), "table cell content cannot be null");
}

View* TableRowView::cell_content(std::size_t column) const noexcept {
    return detail::cell_content_of(*this, column);
}

void TableRowView::bind(LazyTable& table, const TableGeometry& geometry, std::size_t index, const void* key,
                        bool selected) {
    const bool moved = table_ != &table || geometry_ != &geometry;
    table_ = &table;
    geometry_ = &geometry;
    row_index_ = index;
    row_key_ = key;
    set_selected(selected);
    if (moved) {
        invalidate_layout();
    }
    notify_semantics_changed();
}

Size TableRowView::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    const float tallest = detail::measure_cells(*this, detail::columns_of(geometry_), constraints.max_width, context);
    const float width = std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width;
    return constraints.constrain({width, std::max(min_height_, tallest)});
}

void TableRowView::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    if (geometry_ != nullptr) {
        detail::arrange_cells(*this, geometry_->columns, content, geometry_->shift(), context);
    }
}

bool TableRowView::is_hit_testable() const {
    return is_enabled();
}

bool TableRowView::in_tab_order() const {
    return detail::LazyViewport::admits_tab_stop(*this);
}

bool TableRowView::dispatch_pointer_event(PointerEvent& event) {
    const bool routed = ViewGroup::dispatch_pointer_event(event);
    if (!is_enabled()) {
        return routed;
    }
    const auto accept = [&event, this] {
        event.handled = true;
        if (event.target == nullptr) {
            event.target = this;
        }
        return true;
    };
    switch (event.action) {
    case PointerAction::down:
        pressed_pointer_ = event.pointer_id;
        pressing_ = true;
        if (event.target == nullptr || event.target == this) {
            request_focus(FocusOrigin::pointer);
        }
        return accept();
    case PointerAction::up: {
        if (!pressing_ || event.pointer_id != pressed_pointer_) {
            return routed;
        }
        pressing_ = false;
        const ui::graphics::Point local = to_local(event.position);
        const bool inside = local.x >= 0 && local.x < bounds().width && local.y >= 0 && local.y < bounds().height;
        if (inside && table_ != nullptr) {
            table_->select_row(row_index_, row_key_);
        }
        return accept();
    }
    case PointerAction::cancel:
        if (!pressing_ || event.pointer_id != pressed_pointer_) {
            return routed;
        }
        pressing_ = false;
        return accept();
    default: return routed;
    }
}

bool TableRowView::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || !is_enabled()) {
        return false;
    }
    if (const std::optional<RowStep> step = row_step_of(event)) {
        if (table_ != nullptr) {
            table_->move_selection(*step);
        }
        return true;
    }
    if ((event.key == Key::left || event.key == Key::right) && event.modifiers == 0) {
        return true;  // the row has no use for them, and passed on they would move the focus off it
    }
    const bool enter = event.key == Key::enter;
    if (!enter && event.key != Key::space) {
        return false;
    }
    if (table_ == nullptr || is_auto_repeat(event)) {
        return true;
    }
    // The focus keeps a row that the rows' changes carried elsewhere, and a key may come before
    // the pass that binds it there: the key, not the index of the binding, names the row.
    bring_into_view();
    if (const std::optional<std::size_t> row = table_->find_row(row_index_, row_key_)) {
        if (enter) {
            table_->activate_row(*row, row_key_);
        } else {
            table_->select_row(*row, row_key_);
        }
    }
    return true;
}

void TableRowView::bring_into_view() {
    if (table_ != nullptr) {
        if (const std::optional<std::size_t> row = table_->find_row(row_index_, row_key_)) {
            table_->body().reveal(*row);
        }
    }
}

void TableRowView::on_focus_taken(FocusOrigin origin) {
    detail::LazyViewport::item_focus_gained(*this, origin);
    if (origin == FocusOrigin::keyboard && table_ != nullptr && is_enabled()) {
        table_->select_row(row_index_, row_key_);
    }
}

void TableRowView::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::table_row;
    semantics.name = detail::first_cell_text(*this);
    semantics.included = true;
    semantics.focusable = true;
    semantics.selected = is_selected();
    semantics.add_actions(semantics_action::select);
}

bool TableRowView::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action == semantics_action::select && table_ != nullptr) {
        table_->select_row(row_index_, row_key_);
        return true;
    }
    return ViewGroup::perform_semantics_action(request);
}

void TableRowView::draw_content(PaintContext& context) {
    const TableColors colors = table_colors(context);
    const ui::graphics::Color background = is_selected()               ? colors.row_selected
                                           : context.is_hovered(*this) ? colors.row_hover
                                                                       : colors.row;
    context.canvas().fill_rect(context.bounds_rect(), background);
    detail::draw_bottom_rule(context, colors.grid_line);
}

void TableRowView::draw_overlay(PaintContext& context) {
    ViewGroup::draw_overlay(context);
    draw_inset_focus_ring(context, *this);
}

}  // namespace win32_ui::modern
