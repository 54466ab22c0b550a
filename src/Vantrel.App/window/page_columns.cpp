// The column sets of the table pages.
#include "Vantrel.App/window/page_columns.h"

#include <algorithm>
#include <utility>

namespace vantrel::ui {
namespace {

using win32_ui::modern::ColumnWidth;
using win32_ui::modern::LocalizedText;
using win32_ui::modern::TableColumn;

struct ColumnSpec {
    const wchar_t* title_key;
    float width;
    bool sortable = true;
};

std::vector<TableColumn> make_columns(std::initializer_list<ColumnSpec> specs) {
    std::vector<TableColumn> columns;
    for (const ColumnSpec& spec : specs) {
        TableColumn column;
        column.id = columns.size() + 1;
        column.title = LocalizedText::key(spec.title_key);
        column.width = ColumnWidth::fixed(spec.width);
        column.min_width = 64;
        column.alignment = win32_ui::layout::Alignment::start;
        column.sortable = spec.sortable;
        column.resizable = true;
        columns.push_back(std::move(column));
    }
    return columns;
}

}  // namespace

std::vector<TableColumn> page_columns(PageKind page, bool ip_information_available) {
    switch (page) {
    case PageKind::applications:
        return make_columns({{L"column.application", 330},
                             {L"column.publisher", 200},
                             {L"column.download_rate", 130},
                             {L"column.upload_rate", 130},
                             {L"column.uploaded", 130},
                             {L"column.downloaded", 130},
                             {L"column.targets", 90},
                             {L"column.connections", 105},
                             {L"column.recent", 175},
                             {L"column.first", 175},
                             {L"column.activity", 125}});
    case PageKind::recent:
        return make_columns({{L"column.application", 330},
                             {L"column.publisher", 190},
                             {L"column.started", 170},
                             {L"column.ended", 170},
                             {L"column.uploaded", 120},
                             {L"column.downloaded", 120},
                             {L"column.targets", 90},
                             {L"column.connections", 90},
                             {L"column.status", 110}});
    case PageKind::adapters:
        return make_columns({{L"column.name", 250},
                             {L"column.type", 110},
                             {L"column.status", 110},
                             {L"column.download_rate", 130},
                             {L"column.upload_rate", 130},
                             {L"column.received", 130},
                             {L"column.sent", 130},
                             {L"column.link_speed", 125},
                             {L"column.addresses", 320, false}});
    case PageKind::policies:
        return make_columns({{L"column.name", 300},
                             {L"column.status", 115},
                             {L"column.scope", 110},
                             {L"column.target", 180},
                             {L"column.path", 280},
                             {L"column.added", 170},
                             {L"column.result", 220}});
    case PageKind::details: {
        std::vector<TableColumn> columns = make_columns({{L"column.ip", 310},
                                                         {L"column.domain", 190},
                                                         {L"column.ip_information", 340},
                                                         {L"column.address_type", 130},
                                                         {L"column.protocol", 100},
                                                         {L"column.download_rate", 120},
                                                         {L"column.upload_rate", 120},
                                                         {L"column.downloaded", 120},
                                                         {L"column.uploaded", 120},
                                                         {L"column.connections", 110},
                                                         {L"column.recent", 175}});
        if (!ip_information_available) {
            // The columns after it move up, ids included: ids are positions.
            columns.erase(columns.begin() + 2);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                columns[i].id = i + 1;
            }
        }
        return columns;
    }
    case PageKind::target:
        return make_columns({{L"column.local", 310},
                             {L"column.remote", 210},
                             {L"column.protocol", 90},
                             {L"column.pid", 85},
                             {L"column.download_rate", 120},
                             {L"column.upload_rate", 120},
                             {L"column.downloaded", 120},
                             {L"column.uploaded", 120},
                             {L"column.started", 175},
                             {L"column.status", 110}});
    case PageKind::history:
        return make_columns({{L"column.started", 175},
                             {L"column.ended", 175},
                             {L"column.local", 210},
                             {L"column.remote", 210},
                             {L"column.protocol", 90},
                             {L"column.pid", 80},
                             {L"column.uploaded", 120},
                             {L"column.downloaded", 120},
                             {L"column.activity", 120}});
    case PageKind::modules:
        return make_columns(
            {{L"column.module", 260}, {L"column.path", 390}, {L"column.base", 125}, {L"column.size", 110}});
    case PageKind::processes:
    case PageKind::settings: break;
    }
    return {};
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
