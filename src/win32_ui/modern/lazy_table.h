// The virtualised table: a header of sortable, resizable column headers above a lazy list of
// row views, with a horizontal scroll bar when the columns are wider than the viewport. It
// lays the columns out once per width, keeps one selected row by index and key, and hands
// sorting to its adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "win32_ui/modern/lazy_list_view.h"
#include "win32_ui/modern/scroll_bar.h"
#include "win32_ui/modern/table_columns.h"
#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

class LazyTable;
class TableRowView;

namespace detail {
class TableHeader;
}

// The rows of a LazyTable, implemented by the application; the table holds it by shared
// ownership and calls it on the UI thread only. A row's key is a stable identity of the row,
// compared for equality and never dereferenced; null stands for no row.
class LazyTableAdapter {
public:
    virtual ~LazyTableAdapter() = default;

    virtual std::size_t row_count() = 0;
    virtual const void* row_key(std::size_t row) = 0;  // null past the end
    // Rows of one type are interchangeable: the table recycles their views per type.
    virtual std::uint32_t row_view_type(std::size_t row) = 0;
    virtual std::unique_ptr<TableRowView> create_row_view(std::uint32_t view_type) = 0;  // with its cells
    virtual void bind_row(TableRowView& row, std::size_t index) = 0;  // fills the row's cells; index < row_count
    // Reorders the rows, then reports the change with LazyTable::notify_data_changed.
    virtual void sort(std::uint64_t column_id, TableSortDirection direction) = 0;
    virtual bool can_load_more_rows(std::size_t row_count) = 0;
    virtual void load_more_rows() = 0;  // appends rows, reported like a sort
    virtual std::optional<std::size_t> index_of_key(const void* key) = 0;
};

// Presents a table's adapter to its body list and completes every binding with the table's
// geometry, the row's index and key and its selected state. Created by the table when its
// adapter is installed and shared with the body; UI thread only.
class LazyTableAdapterBridge final : public LazyListAdapter {
public:
    explicit LazyTableAdapterBridge(LazyTable& table) : table_(&table) {}

    std::size_t item_count() override;
    const void* item_key(std::size_t index) override;  // remembered for the binding that follows
    std::uint32_t item_view_type(std::size_t index) override;
    // Throws std::invalid_argument "LazyTableAdapter returned null TableRowView".
    std::unique_ptr<View> create_item_view(std::uint32_t view_type) override;
    void bind_item_view(View& view, std::size_t index) override;
    bool can_load_more(std::size_t item_count) override;
    void load_more() override;
    std::optional<std::size_t> index_of_key(const void* key) override;
    std::optional<std::size_t> chosen_index() override;  // the table's selected row

    // Every row view handed to the list; the list owns them and never destroys one while it lives.
    const std::vector<TableRowView*>& created_rows() const noexcept { return created_rows_; }
    void forget_cached_key() noexcept { cache_valid_ = false; }

private:
    LazyTable* table_;  // not owned; outlives the bridge's use
    std::vector<TableRowView*> created_rows_;
    std::size_t cached_index_ = 0;
    const void* cached_key_ = nullptr;
    bool cache_valid_ = false;
};

// Rows are bound only in and near the viewport, so a table of a million rows costs what its
// viewport costs. The selection follows its row's key through data changes. Owned by its
// parent group; UI thread only.
class LazyTable : public ViewGroup {
public:
    using SelectionChanged = std::function<void(std::optional<std::size_t> row, std::optional<const void*> key)>;
    using RowActivated = std::function<void(std::size_t row, const void* key)>;
    using ColumnResized = std::function<void(std::uint64_t column_id, float width)>;

    static constexpr float header_height = 44;  // DIPs

    explicit LazyTable(float height);  // the height used when the constraints give none
    ~LazyTable() override;

    // Throws std::invalid_argument "LazyTable column IDs must be unique" and keeps the previous
    // columns. The sort survives when its column does.
    void set_columns(std::vector<TableColumn> columns);
    // Throws std::invalid_argument "LazyTable Adapter is installed once and cannot be cleared"
    // for a second adapter or null.
    void set_adapter(std::shared_ptr<LazyTableAdapter> adapter);
    // Fixes the column's width, clamped to its limits (NaN gives its minimum); false for an
    // unknown id or an unchanged fixed width.
    bool set_column_width(std::uint64_t column_id, float width);
    // A header drag: first every other column is fixed at its laid-out width.
    bool resize_column(std::uint64_t column_id, float width);
    // A header click: ascending first, then toggling; only for sortable columns.
    void sort_by_column(std::uint64_t column_id);

    // A row at or past the end selects nothing.
    void set_selection(std::optional<std::size_t> row);
    // Selects the row only while it still holds `key`, so a click on a row that moved selects nothing.
    void select_row(std::size_t row, const void* key);
    // Selects the row as select_row does, then reports it activated even when it was selected.
    void activate_row(std::size_t row, const void* key);
    // The row that holds the key now: `row` while it still does, else wherever a change of the
    // rows put the key; none once it is gone.
    std::optional<std::size_t> find_row(std::size_t row, const void* key) const;
    // Moves the selection by the step from the selected row, or from the first row in view when
    // nothing is selected, loading the rows it needs through the adapter, brings the row
    // wholly into view and focuses its view. Up on the first row and Down on the last move
    // nothing. False, doing nothing, without rows.
    bool move_selection(RowStep step);

    // The rows changed: the selection moves to its key's new index or, when the key is gone,
    // becomes none. The rows' position is kept as the body list keeps it.
    void notify_data_changed(bool keep_position, const ItemSetChange& change = {});
    void notify_rows_changed(std::size_t first, std::size_t count);

    void on_selection_changed(SelectionChanged callback) { on_selection_changed_ = std::move(callback); }
    void on_row_activated(RowActivated callback) { on_row_activated_ = std::move(callback); }
    void on_column_resized(ColumnResized callback) { on_column_resized_ = std::move(callback); }

    void set_header_text_style(TextStyle style);
    void set_scroll_bar_policy(ScrollBarPolicy policy);
    // The body's bar beside the rows; automatic at first.
    void set_vertical_scroll_bar_policy(ScrollBarPolicy policy);
    void set_horizontal_offset(float offset);

    const std::vector<TableColumn>& columns() const noexcept { return columns_; }
    const TableGeometry& geometry() const noexcept { return geometry_; }
    std::optional<std::size_t> selected_row() const noexcept { return selected_row_; }
    std::optional<const void*> selected_key() const noexcept { return selected_key_; }
    std::optional<std::uint64_t> sort_column() const noexcept { return sort_column_; }
    TableSortDirection sort_direction() const noexcept { return sort_direction_; }
    LazyTableAdapter* adapter() const noexcept { return adapter_.get(); }
    detail::TableHeader& header() const noexcept { return *header_; }
    LazyListView& body() const noexcept { return *body_; }
    detail::HorizontalScrollBar& scroll_bar() const noexcept { return *scroll_bar_; }
    // The view the last layout pass laid out for the row, while it is still bound to it; else null.
    TableRowView* shown_row(std::size_t row) const noexcept;

    bool is_hit_testable() const override;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;  // the header's strip above the vertical bar
    bool on_pointer(PointerEvent& event) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    friend class LazyTableAdapterBridge;

    void layout_columns(float width, const layout::LayoutContext& context);
    float vertical_bar_thickness() const noexcept { return body_->vertical_scroll_bar().thickness(); }
    void update_scroll_bar();
    TableColumn* find_column(std::uint64_t column_id);
    void mark_bound_rows_stale();
    void report_selection();

    std::vector<TableColumn> columns_;  // normalised
    TableGeometry geometry_;
    std::shared_ptr<LazyTableAdapter> adapter_;
    std::shared_ptr<LazyTableAdapterBridge> bridge_;
    detail::TableHeader* header_;              // child 0
    LazyListView* body_;                       // child 1
    detail::HorizontalScrollBar* scroll_bar_;  // child 2
    float height_hint_;                        // DIPs, at least 1
    TextStyle header_text_style_ = TextStyle::strong;
    std::optional<std::size_t> selected_row_;
    std::optional<const void*> selected_key_;
    std::optional<std::uint64_t> sort_column_;
    TableSortDirection sort_direction_ = TableSortDirection::none;
    // DIPs: the offset last asked for. A measure on the way to the arranged width (a panel's
    // first guess, the rows' bar not shown yet) clamps only the geometry's copy, so that the
    // arrangement still shows what was asked for.
    float wanted_offset_ = 0;
    float cached_width_ = -1;  // of the last column layout
    layout::LayoutContext cached_context_;
    bool layout_valid_ = false;
    SelectionChanged on_selection_changed_;
    RowActivated on_row_activated_;
    ColumnResized on_column_resized_;
};

}  // namespace win32_ui::modern
