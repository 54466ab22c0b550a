// A table adapter of made-up rows for the table suite, its benchmark and the render tool: any
// number of rows (up to 10^9) made from their identity, eight text columns, keys that survive
// reordering, a sort that reverses the order, rows appended on request, and counters of what
// the table asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/table_row_view.h"

namespace vantrel::testing {

// Rows are numbered by identity 0 .. count - 1 and shown in ascending or descending identity
// order; a row's key is its identity + 1, so no real row has a null key. Single thread.
class SyntheticTableAdapter final : public win32_ui::modern::LazyTableAdapter {
public:
    static constexpr std::size_t column_count = 8;

    // Rows exactly `row_height` DIPs high (at least 13: a text line in its cell padding).
    SyntheticTableAdapter(std::size_t rows, float row_height);

    // The eight columns, titled "Name", "PID", "Sent", "Received", "Remote address", "Port",
    // "State" and "Path" with ids 1 to 8: a fixed, a header-sized, two weighted (1 and 3), a
    // header-sized, a fixed and two weighted (1 and 2) column. Every column sorts and resizes.
    static std::vector<win32_ui::modern::TableColumn> columns();
    // The text of a cell of the row with that identity.
    static std::wstring cell_text(std::size_t id, std::size_t column);

    // Told of every change the adapter makes itself (sort, reverse, appended rows); not owned.
    void attach(win32_ui::modern::LazyTable* table) noexcept { table_ = table; }
    // Reverses the order and tells the table, keeping its position.
    void reverse();
    // load_more_rows appends `step` rows at a time while fewer than `limit` exist.
    void allow_loading(std::size_t limit, std::size_t step);
    void set_row_count(std::size_t rows) noexcept { count_ = rows; }  // tells no one
    bool is_descending() const noexcept { return descending_; }
    std::size_t id_at(std::size_t index) const noexcept;
    static const void* key_of(std::size_t id) noexcept;

    struct Counters {
        std::size_t rows_created = 0;
        std::size_t rows_bound = 0;
        std::size_t keys_asked = 0;
        std::size_t sorts = 0;
        std::size_t loads = 0;
    };
    const Counters& counters() const noexcept { return counters_; }
    std::optional<std::uint64_t> last_sort_column;
    win32_ui::modern::TableSortDirection last_sort_direction = win32_ui::modern::TableSortDirection::none;

    std::size_t row_count() override { return count_; }
    const void* row_key(std::size_t row) override;
    std::uint32_t row_view_type(std::size_t) override { return 0; }
    std::unique_ptr<win32_ui::modern::TableRowView> create_row_view(std::uint32_t view_type) override;
    void bind_row(win32_ui::modern::TableRowView& row, std::size_t index) override;
    void sort(std::uint64_t column_id, win32_ui::modern::TableSortDirection direction) override;
    bool can_load_more_rows(std::size_t row_count) override { return row_count < load_limit_; }
    void load_more_rows() override;
    std::optional<std::size_t> index_of_key(const void* key) override;

private:
    void report_change();

    std::size_t count_;
    float row_height_;  // DIPs
    bool descending_ = false;
    std::size_t load_limit_ = 0;
    std::size_t load_step_ = 0;
    win32_ui::modern::LazyTable* table_ = nullptr;  // not owned
    Counters counters_;
};

}  // namespace vantrel::testing
