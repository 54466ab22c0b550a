// The row views of a lazy table: the base class of the rows an adapter creates, which places
// its cells by the table's geometry, paints its background by state and turns clicks and keys
// into selection and activation, and the padded cell around one cell's content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "win32_ui/modern/compound_view.h"
#include "win32_ui/modern/table_columns.h"

namespace win32_ui::modern {

class LazyTable;
class LazyTableAdapterBridge;

// The padded box (12, 6, 12, 6 DIP) around one cell's content; clips and draws nothing itself.
// It is announced by its content's text, and hides its content from accessibility unless
// something in it can be acted on (a button). Owned by its row; UI thread only.
class TableCellView : public CompoundView {
public:
    explicit TableCellView(std::unique_ptr<View> content);

protected:
    void describe_semantics(Semantics& semantics) const override;
};

namespace detail {

// What a screen reader hears of a view: its own name when it is a node of the accessibility
// tree, else the names under it joined by spaces.
std::wstring spoken_text(const View& view);
// The spoken text of the content of the row's first cell; empty without one.
std::wstring first_cell_text(const ViewGroup& row);

// Wraps the content in a new cell after the row's others, padded as given (else as a cell is),
// and answers the content. Throws std::invalid_argument with `refusal` for null content.
View* append_cell(ViewGroup& row, std::unique_ptr<View> content, const char* refusal,
                  std::optional<ui::graphics::Thickness> padding = std::nullopt);
// The content of the row's cell; null when there is no such cell.
View* cell_content_of(const ViewGroup& row, std::size_t column) noexcept;

}  // namespace detail

// Created by a LazyTableAdapter, owned by the table's body list and bound and rebound to rows
// by the table; its index, key, table and geometry are those of its last binding. Subclasses
// that handle pointers themselves call TableRowView::dispatch_pointer_event first. UI thread
// only.
class TableRowView : public ViewGroup {
public:
    explicit TableRowView(float min_height);  // DIPs; values not above 1 (NaN included) count as 1

    // Wraps the content in a new cell after the others and answers the content. Throws
    // std::invalid_argument "table cell content cannot be null".
    View* add_cell(std::unique_ptr<View> content);
    View* cell_content(std::size_t column) const noexcept;  // null when there is no such cell
    std::size_t row_index() const noexcept { return row_index_; }
    const void* row_key() const noexcept { return row_key_; }
    LazyTable* table() const noexcept { return table_; }

    bool is_hit_testable() const override;
    // One row of a lazy table is its Tab stop (see LazyViewport::tab_stop_item).
    bool in_tab_order() const override;
    // The group's own routing first; then a press focuses the row, and its release inside the
    // row selects the row, when the row still holds the same key.
    bool dispatch_pointer_event(PointerEvent& event) override;
    // Enter activates, Space selects (neither again while the key is held) the row that holds
    // the view's key wherever the rows put it since, brought into view; Up, Down, Page Up, Page
    // Down, Home and End move the table's selection; Left and Right leave the focus on the row.
    bool on_key(KeyEvent& event) override;
    // Shows the row that holds the view's key, wherever the rows put it since the binding.
    void bring_into_view() override;
    // The keyboard's row is the selected one, as the arrows leave it: Tab or Shift+Tab onto a
    // row selects it, so that commands on the selection act on the row with the ring. A press
    // selects on its release instead, as a click must end on the row, and a focus the program
    // gives back selects nothing.
    void on_focus_taken(FocusOrigin origin) override;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
    void draw_overlay(PaintContext& context) override;  // the focus ring
    // Named by its first cell's text unless the adapter gave it an accessible name.
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;

private:
    friend class LazyTableAdapterBridge;

    // Called by the table's bridge after the adapter filled the row.
    void bind(LazyTable& table, const TableGeometry& geometry, std::size_t index, const void* key, bool selected);

    const TableGeometry* geometry_ = nullptr;  // not owned; the table's
    LazyTable* table_ = nullptr;               // not owned
    std::size_t row_index_ = 0;
    const void* row_key_ = nullptr;
    float min_height_;  // DIPs, at least 1
    std::uint32_t pressed_pointer_ = 0;
    bool pressing_ = false;
};

}  // namespace win32_ui::modern
