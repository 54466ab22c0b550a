// The header row of a lazy table: one cell per column with its title and sort arrow, that
// sorts on a click or key press and resizes its column by a drag of its trailing grip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32_ui/modern/table_columns.h"
#include "win32_ui/modern/view_group.h"
#include "win32_ui/modern/widget.h"

namespace win32_ui::modern::detail {

using SortFunction = std::function<void(std::uint64_t column_id)>;
using ResizeFunction = std::function<void(std::uint64_t column_id, float width)>;
// Brings the column at that position in column order into view.
using RevealFunction = std::function<void(std::size_t column)>;

class TableHeader;

// The header of one column. Sortable cells are clickable and focusable, and the header is one
// Tab stop among them; a resizable cell turns a drag that starts within 6 DIP of its trailing
// edge into absolute widths, which the table clamps and applies at its next layout pass. Owned
// by its header; UI thread only.
class TableHeaderCell : public Widget {
public:
    static constexpr float grip_width = 6;  // DIPs at the trailing edge

    TableHeaderCell(const TableColumn& column, SortFunction on_sort, ResizeFunction on_resize, TextStyle style);

    std::uint64_t column_id() const noexcept { return column_id_; }
    void set_grip(bool active);  // off also ends a drag
    bool has_grip() const noexcept { return grip_; }
    bool is_resizing() const noexcept { return resizing_; }
    void set_direction(TableSortDirection direction);  // repaints and reports a semantics change
    TableSortDirection direction() const noexcept { return direction_; }

    bool is_hit_testable() const override;
    // Only the header's chosen cell (see TableHeader::tab_stop_cell).
    bool is_tab_stop() const override;
    CursorKind cursor_at(ui::graphics::Point position) const override;
    // Enter and Space sort (not again while held); Left and Right move the focus to the
    // neighbouring sortable cell on that side of the screen.
    bool on_key(KeyEvent& event) override;
    // The title, and the sort directions in the window's language.
    void relocalize(const LocalizationContext& context) override;

protected:
    // The title's width (+ 18 DIP for the arrow when sortable) by 44 DIP; 64 wide when the
    // title cannot be measured. The padding comes on top.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    bool on_pointer(PointerEvent& event) override;
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;
    void draw_content(PaintContext& context) override;
    // The focus ring, so that Tab shows where it stopped among the headers.
    void draw_overlay(PaintContext& context) override;
    // A cell that gains the focus is brought into view.
    void on_state_changed(DrawableState previous, DrawableState current) override;

private:
    TableHeader* header() const noexcept;
    bool in_grip(float local_x) const noexcept;  // where a press starts a resize
    bool is_mirrored() const noexcept { return flow_direction() == layout::FlowDirection::right_to_left; }

    std::uint64_t column_id_;
    layout::Alignment alignment_;
    bool sortable_;
    bool resizable_;
    bool grip_ = true;
    bool resizing_ = false;
    TableSortDirection direction_ = TableSortDirection::none;  // shown by the arrow
    float drag_start_x_ = 0;                                   // the pointer's root x at the grip press
    float drag_start_width_ = 0;                               // the cell's width at the grip press
    std::uint32_t pressed_pointer_ = 0;
    bool pressing_ = false;
    SortFunction on_sort_;
    ResizeFunction on_resize_;
    std::wstring ascending_text_;  // announced with the direction
    std::wstring descending_text_;
};

// The header row: its cells follow the table's geometry, shifted with the rows. Owned by its
// table; UI thread only.
class TableHeader : public ViewGroup {
public:
    TableHeader();

    // Called with the position of a cell that gained the focus.
    void on_reveal(RevealFunction reveal) { reveal_ = std::move(reveal); }
    // The cell Tab stops at: the one that holds the focus, else the sorted column's, else the
    // first that can take the focus; null when none can.
    TableHeaderCell* tab_stop_cell() const;
    // Focuses, by the keyboard, the nearest cell that can take the focus on that side of `from`
    // on the screen (-1: the left, 1: the right); false when there is none that way.
    bool focus_neighbour(const TableHeaderCell& from, int side);
    // The cell gained the focus: its column is revealed.
    void cell_focused(const TableHeaderCell& cell);

    // Replaces every cell; each gets its own copy of both functions.
    void rebuild(const std::vector<TableColumn>& columns, const SortFunction& on_sort, const ResizeFunction& on_resize,
                 TextStyle style);
    void update_resize_grips();
    // Cell i shows the direction when column i of the geometry has the given id, else none.
    void set_sort_indicator(std::optional<std::uint64_t> column, TableSortDirection direction);
    void set_geometry(const TableGeometry* geometry) noexcept { geometry_ = geometry; }
    void set_text_style(TextStyle style);
    // Cell i's width measured without a limit at `height`, or empty when there is no cell i.
    std::optional<float> natural_width(std::size_t column, float height, const layout::LayoutContext& context);
    TableHeaderCell* cell(std::size_t column) const noexcept;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    std::optional<std::size_t> position_of(const TableHeaderCell& cell) const;

    const TableGeometry* geometry_ = nullptr;  // not owned; the table's
    std::vector<bool> resizable_;              // per column, in column order
    RevealFunction reveal_;
};

// The laid-out columns of the geometry; none without one.
std::span<const ColumnGeometry> columns_of(const TableGeometry* geometry) noexcept;
// Measures each child i at the width of column i (`fallback_width` when there is none) and any
// height; answers the tallest. Headers and rows place their cells alike.
float measure_cells(const ViewGroup& group, std::span<const ColumnGeometry> columns, float fallback_width,
                    const layout::LayoutContext& context);
// Places child i at column i moved left by `shift`, at the full height; children beyond the
// columns collapse to an empty rectangle at the origin.
void arrange_cells(const ViewGroup& group, std::span<const ColumnGeometry> columns, const ui::graphics::Rect& content,
                   float shift, const layout::LayoutContext& context);
// The 1 DIP rule in `color` along the bottom of the current view, leaving `leading_inset` DIPs
// out at its leading edge: the left one, or the right one when mirrored.
void draw_bottom_rule(PaintContext& context, ui::graphics::Color color, float leading_inset = 0, bool mirrored = false);
// A header's background with its bottom rule over the strip `bar` DIPs wide that a table's
// header leaves beside it, above the rows' vertical scroll bar; nothing for no bar.
void draw_header_corner(PaintContext& context, const ui::graphics::Rect& table, const ui::graphics::Rect& header,
                        float bar);

}  // namespace win32_ui::modern::detail
