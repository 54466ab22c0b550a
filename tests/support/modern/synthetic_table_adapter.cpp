// The synthetic table adapter: rows from their identity, reversible order and appended rows.
#include "support/modern/synthetic_table_adapter.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/modern/column_records.h"
#include "win32_ui/modern/text.h"

namespace vantrel::testing {

using win32_ui::modern::ColumnWidth;
using win32_ui::modern::TableColumn;
using win32_ui::modern::TableRowView;
using win32_ui::modern::TableSortDirection;

namespace {

constexpr float cell_padding = 12;  // DIPs above and below a cell's text together

// Eight cells of body text, each as high as the row allows.
std::unique_ptr<TableRowView> make_row(float row_height) {
    auto row = std::make_unique<TableRowView>(row_height);
    for (std::size_t column = 0; column < SyntheticTableAdapter::column_count; ++column) {
        auto text = std::make_unique<win32_ui::modern::Text>(std::wstring());
        win32_ui::layout::LayoutParams params = text->layout_params();
        params.fixed_height = row_height - cell_padding;
        text->set_layout_params(params);
        row->add_cell(std::move(text));
    }
    return row;
}

}  // namespace

SyntheticTableAdapter::SyntheticTableAdapter(std::size_t rows, float row_height)
    : count_(rows), row_height_(std::max(row_height, cell_padding + 1)) {}

std::vector<TableColumn> SyntheticTableAdapter::columns() {
    const auto column = [](std::uint64_t id, const wchar_t* title, ColumnWidth width, float min_width) {
        TableColumn made = titled_column(id, title, width, min_width);
        made.sortable = true;
        made.resizable = true;
        return made;
    };
    std::vector<TableColumn> made{
        column(1, L"Name", ColumnWidth::fixed(260), 0),
        column(2, L"PID", ColumnWidth::at_least_header(60), 0),
        column(3, L"Sent", ColumnWidth::weighted(1), 120),
        column(4, L"Received", ColumnWidth::weighted(3), 120),
        column(5, L"Remote address", ColumnWidth::at_least_header(200), 0),
        column(6, L"Port", ColumnWidth::fixed(80), 0),
        column(7, L"State", ColumnWidth::weighted(1), 100),
        column(8, L"Path", ColumnWidth::weighted(2), 232),
    };
    return made;
}

std::wstring SyntheticTableAdapter::cell_text(std::size_t id, std::size_t column) {
    static constexpr std::array<const wchar_t*, 3> states{L"Established", L"Listening", L"Closed"};
    switch (column) {
    case 0: return L"app" + std::to_wstring(id) + L".exe";
    case 1: return std::to_wstring(id % 100000 + 4);
    case 2: return std::to_wstring(id * 37 % 1000000) + L" B";
    case 3: return std::to_wstring(id * 53 % 1000000) + L" B";
    case 4:
        return L"10." + std::to_wstring(id >> 16 & 255) + L"." + std::to_wstring(id >> 8 & 255) + L"." +
               std::to_wstring(id & 255);
    case 5: return std::to_wstring(1024 + id % 60000);
    case 6: return states[id % states.size()];
    default: return L"C:\\Programs\\app" + std::to_wstring(id) + L".exe";
    }
}

std::size_t SyntheticTableAdapter::id_at(std::size_t index) const noexcept {
    return descending_ ? count_ - 1 - index : index;
}

const void* SyntheticTableAdapter::key_of(std::size_t id) noexcept {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id) + 1);
}

const void* SyntheticTableAdapter::row_key(std::size_t row) {
    ++counters_.keys_asked;
    return row < count_ ? key_of(id_at(row)) : nullptr;
}

std::optional<std::size_t> SyntheticTableAdapter::index_of_key(const void* key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    if (value == 0 || value - 1 >= count_) {
        return std::nullopt;
    }
    const std::size_t id = value - 1;
    return descending_ ? count_ - 1 - id : id;
}

std::unique_ptr<TableRowView> SyntheticTableAdapter::create_row_view(std::uint32_t) {
    ++counters_.rows_created;
    return make_row(row_height_);
}

void SyntheticTableAdapter::bind_row(TableRowView& row, std::size_t index) {
    ++counters_.rows_bound;
    const std::size_t id = id_at(index);
    for (std::size_t column = 0; column < column_count; ++column) {
        static_cast<win32_ui::modern::Text*>(row.cell_content(column))->set_plain_text(cell_text(id, column));
    }
}

void SyntheticTableAdapter::report_change() {
    if (table_ != nullptr) {
        table_->notify_data_changed(true);
    }
}

void SyntheticTableAdapter::sort(std::uint64_t column_id, TableSortDirection direction) {
    ++counters_.sorts;
    last_sort_column = column_id;
    last_sort_direction = direction;
    descending_ = direction == TableSortDirection::descending;
    report_change();
}

void SyntheticTableAdapter::reverse() {
    descending_ = !descending_;
    report_change();
}

void SyntheticTableAdapter::allow_loading(std::size_t limit, std::size_t step) {
    load_limit_ = limit;
    load_step_ = step;
}

void SyntheticTableAdapter::load_more_rows() {
    ++counters_.loads;
    count_ = std::min(count_ + load_step_, std::max(load_limit_, count_));
    report_change();
}

}  // namespace vantrel::testing
