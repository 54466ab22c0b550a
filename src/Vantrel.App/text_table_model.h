// The row source behind every table page: the window's current text rows, bound into row
// views of application cells, with the change set that tells the table which rows to
// rebind, double-click activation and context requests by row key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Vantrel.App/application_icon_cache.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/text_row.h"
#include "base/position_table.h"
#include "base/wait_clock.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/table_columns.h"

namespace vantrel::ui {

// What a set_rows changed: the whole structure (keys or count), or runs of changed rows.
struct RowChangeSet {
    using Run = win32_ui::modern::ItemRange;
    bool structure_changed = false;
    std::vector<Run> changed_runs;  // empty when the structure changed
    // When the structure changed: the rows whose keys came, by their new places, and those
    // whose keys went, by their old ones; the table keeps its position by them.
    win32_ui::modern::ItemSetChange keys;
};

// The table's key of a row. Rows are keyed by any 64-bit value, 0 included (raw ids, a LUID),
// but the table reads a null key as "no row": 0 travels as the all-ones value instead, which
// the model maps back by the row. (A row keyed all-ones shares that token; the model still
// reports its own key.)
const void* row_key_token(std::uint64_t key) noexcept;

// Shared by the window and its LazyTable; UI thread only.
class TextTableModel final : public win32_ui::modern::LazyTableAdapter {
public:
    using SortCallback = std::function<void(std::uint64_t column_id, win32_ui::modern::TableSortDirection)>;
    using ActivateCallback = std::function<void(std::uint64_t row_key)>;
    using ContextCallback = std::function<void(std::uint64_t row_key, std::size_t row, win32_ui::ui::graphics::Point)>;

    // Every row view gets `column_count` cells. Without an icon cache no cell shows an icon
    // or a badge. The clock times double clicks; it is not owned and must outlive the model.
    TextTableModel(std::size_t column_count, std::shared_ptr<ApplicationIconCache> icons,
                   WaitClock& clock = steady_wait_clock());
    TextTableModel(const TextTableModel&) = delete;  // its index points at its own rows
    TextTableModel& operator=(const TextTableModel&) = delete;

    void on_sort(SortCallback callback) { sort_callback_ = std::move(callback); }
    void on_activate(ActivateCallback callback) { activate_callback_ = std::move(callback); }
    void on_context_menu(ContextCallback callback) { context_callback_ = std::move(callback); }
    void set_text_provider(TextProvider provider) { text_ = std::move(provider); }

    RowChangeSet set_rows(std::vector<TextRow> rows);
    const std::vector<TextRow>& rows() const noexcept { return rows_; }
    // The key of the row the table reports by index and token; empty when they disagree.
    std::optional<std::uint64_t> key_of(std::size_t row, const void* token) const noexcept;

    std::size_t row_count() override { return rows_.size(); }
    const void* row_key(std::size_t row) override;  // never null below row_count
    std::uint32_t row_view_type(std::size_t) override { return 0; }
    std::unique_ptr<win32_ui::modern::TableRowView> create_row_view(std::uint32_t view_type) override;
    void bind_row(win32_ui::modern::TableRowView& row, std::size_t index) override;
    void sort(std::uint64_t column_id, win32_ui::modern::TableSortDirection direction) override;
    bool can_load_more_rows(std::size_t) override { return false; }
    void load_more_rows() override {}
    std::optional<std::size_t> index_of_key(const void* key) override;

private:
    // The slot hash of the key of one of the model's rows.
    struct HashOfRow {
        const std::vector<TextRow>* rows;  // not owned: the model's own
        std::uint64_t operator()(std::uint32_t position) const noexcept;
    };

    std::wstring badge_text(NetworkBlockState state) const;
    // The keys that came and went between the model's rows and `rows`.
    win32_ui::modern::ItemSetChange key_changes(const std::vector<TextRow>& rows);

    std::size_t column_count_;
    std::vector<TextRow> rows_;
    PositionTable<HashOfRow> old_keys_{0, HashOfRow{&rows_}};  // rows_ by key, built afresh by key_changes
    SortCallback sort_callback_;
    ActivateCallback activate_callback_;
    ContextCallback context_callback_;
    TextProvider text_;
    std::shared_ptr<ApplicationIconCache> icons_;
    WaitClock* clock_;  // not owned
};

}  // namespace vantrel::ui
