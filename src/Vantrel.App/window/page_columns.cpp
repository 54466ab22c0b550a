// The column sets of the table pages.
#include "Vantrel.App/window/page_columns.h"

#include <algorithm>
#include <utility>

#include "Vantrel.App/window/page_traits.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::ColumnWidth;
using win32_ui::modern::LocalizedText;
using win32_ui::modern::TableColumn;

TableColumn make_column(const ColumnSpec& spec, std::size_t id) {
    TableColumn column;
    column.id = id;
    column.title = LocalizedText::key(spec.title_key);
    // Raised to what the header measures for the title and the sort arrow, so that no sorted
    // title is cut in either language; a width the user drags stays as dragged.
    column.width = ColumnWidth::at_least_header(spec.width);
    column.min_width = 64;
    column.alignment = win32_ui::layout::Alignment::start;
    column.sortable = spec.sortable;
    column.resizable = true;
    return column;
}

}  // namespace

std::vector<TableColumn> page_columns(PageKind page, bool ip_information_available) {
    std::vector<TableColumn> columns;
    for (const ColumnSpec& spec : page_traits(page).columns) {
        // Ids are positions: the columns after a missing one move up, ids included.
        if (!spec.needs_ip_information || ip_information_available) {
            columns.push_back(make_column(spec, columns.size() + 1));
        }
    }
    return columns;
}

std::vector<TableColumn> process_tree_columns(const TextProvider& text) {
    const ColumnSpec specs[] = {{L"column.process", 380},    {L"column.pid", 80},       {L"column.user", 170},
                                {L"column.downloaded", 120}, {L"column.uploaded", 120}, {L"column.status", 120}};
    std::vector<TableColumn> columns;
    for (const ColumnSpec& spec : specs) {
        TableColumn column;
        column.id = columns.size() + 1;
        column.title = LocalizedText::literal(text(spec.title_key));
        column.width = ColumnWidth::fixed(spec.width);
        column.min_width = 48;
        columns.push_back(std::move(column));
    }
    return columns;
}

std::vector<TableColumn> without_hidden_columns(std::vector<TableColumn> columns, const std::vector<bool>& visible) {
    std::erase_if(columns, [&](const TableColumn& column) {
        return column.id >= 1 && column.id - 1 < visible.size() && !visible[column.id - 1];
    });
    return columns;
}

std::vector<bool> column_choice_to_edit(std::vector<bool> stored, std::size_t column_count) {
    stored.resize(column_count, true);
    return stored;
}

std::optional<std::vector<bool>> saved_column_choice(int dialog_result, std::vector<bool> edited) {
    constexpr int save_result = 6;
    if (dialog_result != save_result || std::find(edited.begin(), edited.end(), true) == edited.end()) {
        return std::nullopt;
    }
    return edited;
}

float column_dialog_height(std::size_t column_count) {
    return std::max(280.0f, 40.0f * static_cast<float>(column_count) + 110.0f);
}

}  // namespace vantrel::ui
