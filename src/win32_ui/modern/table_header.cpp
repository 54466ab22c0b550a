// The table header and its cells: measuring, placement by the table's geometry, sorting,
// grip drags, semantics and drawing, and the cell placement the rows share.
#include "win32_ui/modern/table_header.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_colors.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern::detail {

using ui::graphics::CanvasRect;
using ui::graphics::PaletteColor;
using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float header_height = 44;  // DIPs
constexpr float title_padding = 12;  // DIPs left and right of the title
constexpr float arrow_room = 18;     // DIPs a sortable title measures wider by
constexpr float arrow_reserve = 16;  // DIPs the drawn arrow takes from the title
constexpr float arrow_inset = 7;     // DIPs from the content edge to the arrow's centre
constexpr float arrow_half = 3.5f;   // DIPs
constexpr float arrow_back = 0.55f;  // of the half height: where the arrow's base sits
constexpr float unmeasured_width = 64;
// How a header announces its sort direction, with the built-in English for a bundle that
// lacks the texts.
constexpr wchar_t ascending_key[] = L"modern.table.sort_ascending";
constexpr wchar_t ascending_builtin[] = L"ascending";
constexpr wchar_t descending_key[] = L"modern.table.sort_descending";
constexpr wchar_t descending_builtin[] = L"descending";

constexpr float infinity = std::numeric_limits<float>::infinity();

}  // namespace

std::span<const ColumnGeometry> columns_of(const TableGeometry* geometry) noexcept {
    return geometry != nullptr ? std::span<const ColumnGeometry>(geometry->columns) : std::span<const ColumnGeometry>();
}

float measure_cells(const ViewGroup& group, std::span<const ColumnGeometry> columns, float fallback_width,
                    const layout::LayoutContext& context) {
    float tallest = 0;
    for (std::size_t i = 0; i < group.child_count(); ++i) {
        const float width = i < columns.size() ? columns[i].width : fallback_width;
        tallest = std::max(tallest, group.child_at(i)->measure({width, 0, width, infinity}, context).height);
    }
    return tallest;
}

void arrange_cells(const ViewGroup& group, std::span<const ColumnGeometry> columns, const Rect& content, float shift,
                   const layout::LayoutContext& context) {
    for (std::size_t i = 0; i < group.child_count(); ++i) {
        View& cell = *group.child_at(i);
        if (i < columns.size()) {
            cell.arrange({content.x + columns[i].x - shift, content.y, columns[i].width, content.height}, context);
        } else {
            cell.arrange({content.x, content.y, 0, 0}, context);
        }
    }
}

void draw_bottom_rule(PaintContext& context, ui::graphics::Color color, float leading_inset, bool mirrored) {
    // A filled strip rather than a stroked line: Direct2D centres a stroke on its coordinates
    // and would smear a one-pixel line over two pixel rows.
    const CanvasRect box = context.bounds_rect();
    const float inset = context.scaled(leading_inset);
    const float left = mirrored ? box.left : box.left + inset;
    const float right = mirrored ? box.right - inset : box.right;
    if (right > left) {
        context.canvas().fill_rect({left, box.bottom - context.scaled(1), right, box.bottom}, color);
    }
}

void draw_header_corner(PaintContext& context, const Rect& table, const Rect& header, float bar) {
    if (bar <= 0) {
        return;
    }
    // The header starts after the strip when it leaves it on the leading side.
    const float x = header.x > table.x ? table.x : header.x + header.width;
    const TableColors colors = table_colors(context);
    const CanvasRect box = context.to_canvas({x, header.y, bar, header.height});
    context.canvas().fill_rect(box, colors.header);
    context.canvas().fill_rect({box.left, box.bottom - context.scaled(1), box.right, box.bottom}, colors.grid_line);
}

TableHeaderCell::TableHeaderCell(const TableColumn& column, SortFunction on_sort, ResizeFunction on_resize,
                                 TextStyle style)
    : Widget(WidgetRole::button, {0, header_height}),
      column_id_(column.id),
      alignment_(column.alignment),
      sortable_(column.sortable),
      resizable_(column.resizable),
      on_sort_(std::move(on_sort)),
      on_resize_(std::move(on_resize)),
      ascending_text_(ascending_builtin),
      descending_text_(descending_builtin) {
    set_text(column.title);
    set_text_style(style);
    set_clickable(sortable_);
    set_focusable(sortable_);
    set_padding({title_padding, 0, title_padding, 0});
}

void TableHeaderCell::set_grip(bool active) {
    grip_ = active;
    if (!active) {
        resizing_ = false;
    }
}

void TableHeaderCell::set_direction(TableSortDirection direction) {
    if (direction == direction_) {
        return;
    }
    direction_ = direction;
    invalidate();
    notify_semantics_changed();
}

Size TableHeaderCell::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    float width = unmeasured_width;
    if (context.text_measurer != nullptr) {
        if (const std::optional<Size> measured =
                context.text_measurer->measure(text(), static_cast<std::uint32_t>(text_style()) + 1)) {
            width = measured->width + (sortable_ ? arrow_room : 0.0f);
        }
    }
    return constraints.constrain({width, header_height});
}

bool TableHeaderCell::is_hit_testable() const {
    return is_enabled() && (sortable_ || grip_);
}

TableHeader* TableHeaderCell::header() const noexcept {
    return dynamic_cast<TableHeader*>(parent());
}

bool TableHeaderCell::is_tab_stop() const {
    const TableHeader* const owner = header();
    return owner == nullptr || owner->tab_stop_cell() == this;
}

void TableHeaderCell::on_state_changed(DrawableState previous, DrawableState current) {
    Widget::on_state_changed(previous, current);
    TableHeader* const owner = header();
    if (owner != nullptr &&
        ui::graphics::drawable_state::gained(ui::graphics::drawable_state::focused, previous, current)) {
        owner->cell_focused(*this);
    }
}

bool TableHeaderCell::in_grip(float local_x) const noexcept {
    return is_mirrored() ? local_x <= grip_width : local_x >= bounds().width - grip_width;
}

CursorKind TableHeaderCell::cursor_at(Point position) const {
    if (!is_enabled()) {
        return CursorKind::arrow;
    }
    const Point local = to_local(position);
    const float width = bounds().width;
    if (grip_ && local.y >= 0 && local.y < bounds().height) {
        const bool on_grip =
            is_mirrored() ? local.x >= 0 && local.x <= grip_width : local.x >= width - grip_width && local.x < width;
        if (on_grip) {
            return CursorKind::column_resize;
        }
    }
    return sortable_ ? CursorKind::hand : CursorKind::arrow;
}

bool TableHeaderCell::on_pointer(PointerEvent& event) {
    if (!is_enabled() || !(sortable_ || resizable_)) {
        return false;
    }
    if (resizing_) {
        if (event.action == PointerAction::move) {
            const float travel = event.position.x - drag_start_x_;
            if (on_resize_) {
                on_resize_(column_id_, drag_start_width_ + (is_mirrored() ? -travel : travel));
            }
        } else if (event.action == PointerAction::up || event.action == PointerAction::cancel) {
            resizing_ = false;
        }
        return true;
    }
    if (event.action == PointerAction::down) {
        if (grip_ && in_grip(event.local_position.x)) {
            resizing_ = true;
            drag_start_x_ = event.position.x;
            drag_start_width_ = bounds().width;
            return true;
        }
        if (!sortable_) {
            return false;
        }
        pressed_pointer_ = event.pointer_id;
        pressing_ = true;
        set_pressed(true);
        request_focus(FocusOrigin::pointer);
        return true;
    }
    if (!pressing_ || event.pointer_id != pressed_pointer_) {
        return false;
    }
    if (event.action == PointerAction::up || event.action == PointerAction::cancel) {
        pressing_ = false;
        set_pressed(false);
        const Point local = event.local_position;
        const bool inside = local.x >= 0 && local.x < bounds().width && local.y >= 0 && local.y < bounds().height;
        if (event.action == PointerAction::up && inside && on_sort_) {
            on_sort_(column_id_);
        }
    }
    return true;
}

bool TableHeaderCell::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || !is_enabled() || !sortable_) {
        return false;
    }
    if ((event.key == Key::left || event.key == Key::right) && event.modifiers == 0) {
        if (TableHeader* const owner = header()) {
            owner->focus_neighbour(*this, event.key == Key::left ? -1 : 1);
        }
        return true;  // also at either end: the focus stays in the header
    }
    if (event.key != Key::enter && event.key != Key::space) {
        return false;
    }
    if (on_sort_ && !is_auto_repeat(event)) {
        on_sort_(column_id_);
    }
    return true;
}

void TableHeaderCell::describe_semantics(Semantics& semantics) const {
    Widget::describe_semantics(semantics);
    semantics.role = SemanticsRole::table_column_header;
    semantics.included = true;
    semantics.focusable = sortable_;
    if (sortable_) {
        semantics.add_actions(semantics_action::invoke);
    }
    if (direction_ == TableSortDirection::ascending) {
        semantics.help_text = ascending_text_;
    } else if (direction_ == TableSortDirection::descending) {
        semantics.help_text = descending_text_;
    }
}

void TableHeaderCell::relocalize(const LocalizationContext& context) {
    Widget::relocalize(context);
    std::wstring ascending = bundle_text(context, ascending_key, ascending_builtin);
    std::wstring descending = bundle_text(context, descending_key, descending_builtin);
    if (ascending == ascending_text_ && descending == descending_text_) {
        return;
    }
    ascending_text_ = std::move(ascending);
    descending_text_ = std::move(descending);
    if (direction_ != TableSortDirection::none) {
        notify_semantics_changed();
    }
}

bool TableHeaderCell::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action == semantics_action::invoke && sortable_ && on_sort_) {
        on_sort_(column_id_);
        return true;
    }
    return Widget::perform_semantics_action(request);
}

void TableHeaderCell::draw_overlay(PaintContext& context) {
    Widget::draw_overlay(context);
    draw_inset_focus_ring(context, *this);
}

void TableHeaderCell::draw_content(PaintContext& context) {
    CanvasRect text_rect = context.content_rect();
    const CanvasRect content = text_rect;
    ui::graphics::Canvas& canvas = context.canvas();
    if (sortable_ && context.is_hovered(*this)) {
        canvas.fill_rect(content, context.color(PaletteColor::surface_hover));
    }
    const bool mirrored = context.is_right_to_left();
    if (direction_ != TableSortDirection::none) {
        (mirrored ? text_rect.left : text_rect.right) += context.scaled(mirrored ? arrow_reserve : -arrow_reserve);
    }

    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(text_style()));
    style.color = context.color(is_enabled() ? PaletteColor::text : PaletteColor::text_disabled);
    style.horizontal_alignment = alignment_ == layout::Alignment::center ? ui::graphics::HorizontalAlignment::centre
                                 : alignment_ == layout::Alignment::end  ? ui::graphics::HorizontalAlignment::trailing
                                                                         : ui::graphics::HorizontalAlignment::leading;
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.single_line = true;
    style.end_ellipsis = true;
    canvas.draw_text(text(), text_rect, context.with_direction(style));

    if (direction_ == TableSortDirection::none) {
        return;
    }
    const float cx =
        mirrored ? content.left + context.scaled(arrow_inset) : content.right - context.scaled(arrow_inset);
    const float cy = (content.top + content.bottom) / 2;
    const float h = context.scaled(arrow_half);
    const float tip = direction_ == TableSortDirection::ascending ? -h : h;
    const float base = -tip * arrow_back;
    canvas.fill_triangle({cx, cy + tip}, {cx + h, cy + base}, {cx - h, cy + base},
                         context.color(PaletteColor::text_secondary));
}

TableHeader::TableHeader() {
    set_clip_to_bounds(true);
}

void TableHeader::rebuild(const std::vector<TableColumn>& columns, const SortFunction& on_sort,
                          const ResizeFunction& on_resize, TextStyle style) {
    clear_children();
    resizable_.clear();
    for (const TableColumn& column : columns) {
        resizable_.push_back(column.resizable);
        add_child(std::make_unique<TableHeaderCell>(column, on_sort, on_resize, style));
    }
    update_resize_grips();
}

TableHeaderCell* TableHeader::cell(std::size_t column) const noexcept {
    return static_cast<TableHeaderCell*>(child_at(column));
}

std::optional<std::size_t> TableHeader::position_of(const TableHeaderCell& wanted) const {
    for (std::size_t i = 0; i < child_count(); ++i) {
        if (cell(i) == &wanted) {
            return i;
        }
    }
    return std::nullopt;
}

TableHeaderCell* TableHeader::tab_stop_cell() const {
    TableHeaderCell* sorted = nullptr;
    TableHeaderCell* first = nullptr;
    for (std::size_t i = 0; i < child_count(); ++i) {
        TableHeaderCell* const candidate = cell(i);
        if (!candidate->is_focusable()) {
            continue;
        }
        if (candidate->is_focused()) {
            return candidate;
        }
        if (sorted == nullptr && candidate->direction() != TableSortDirection::none) {
            sorted = candidate;
        }
        first = first != nullptr ? first : candidate;
    }
    return sorted != nullptr ? sorted : first;
}

bool TableHeader::focus_neighbour(const TableHeaderCell& from, int side) {
    const std::optional<std::size_t> start = position_of(from);
    if (!start || side == 0) {
        return false;
    }
    // Right to left, the columns run from the right edge: the screen's left is further on.
    const std::ptrdiff_t along = (side < 0) != (flow_direction() == layout::FlowDirection::right_to_left) ? -1 : 1;
    for (auto at = static_cast<std::ptrdiff_t>(*start) + along;
         at >= 0 && at < static_cast<std::ptrdiff_t>(child_count()); at += along) {
        TableHeaderCell* const candidate = cell(static_cast<std::size_t>(at));
        if (candidate->is_focusable()) {
            return candidate->request_focus(FocusOrigin::keyboard);
        }
    }
    return false;
}

void TableHeader::cell_focused(const TableHeaderCell& focused) {
    if (const std::optional<std::size_t> position = position_of(focused); position && reveal_) {
        reveal_(*position);
    }
}

void TableHeader::update_resize_grips() {
    for (std::size_t i = 0; i < child_count(); ++i) {
        cell(i)->set_grip(i < resizable_.size() && resizable_[i]);
    }
}

void TableHeader::set_sort_indicator(std::optional<std::uint64_t> column, TableSortDirection direction) {
    for (std::size_t i = 0; i < child_count(); ++i) {
        const bool sorted = column && geometry_ != nullptr && i < geometry_->columns.size() &&
                            geometry_->columns[i].column_id == *column;
        cell(i)->set_direction(sorted ? direction : TableSortDirection::none);
    }
}

void TableHeader::set_text_style(TextStyle style) {
    for (std::size_t i = 0; i < child_count(); ++i) {
        cell(i)->set_text_style(style);
    }
}

std::optional<float> TableHeader::natural_width(std::size_t column, float height,
                                                const layout::LayoutContext& context) {
    TableHeaderCell* const header_cell = cell(column);
    if (header_cell == nullptr) {
        return std::nullopt;
    }
    return header_cell->measure({0, 0, infinity, height}, context).width;
}

Size TableHeader::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    return constraints.constrain(
        {constraints.max_width, measure_cells(*this, columns_of(geometry_), constraints.max_width, context)});
}

void TableHeader::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    if (geometry_ != nullptr) {
        arrange_cells(*this, geometry_->columns, content, geometry_->shift(), context);
    }
}

void TableHeader::draw_content(PaintContext& context) {
    const TableColors colors = table_colors(context);
    context.canvas().fill_rect(context.bounds_rect(), colors.header);
    draw_bottom_rule(context, colors.grid_line);
}

void TableHeader::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::group;
    semantics.included = false;
}

}  // namespace win32_ui::modern::detail
