// The export file's text, its safe replacement on disk, and the save dialog.
#include "Vantrel.App/operations/table_export.h"

#include <commdlg.h>

#include <array>
#include <filesystem>
#include <limits>
#include <utility>

#include "Vantrel.App/display_format.h"
#include "base/unique_handle.h"

namespace vantrel::ui {

namespace {

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";

void append_line(std::wstring& text, const std::vector<std::wstring>& fields, bool cells) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) {
            text += L'\t';
        }
        text += cells ? export_cell_text(fields[i]) : fields[i];
    }
    text += L"\r\n";
}

bool write_whole(HANDLE file, std::string_view content) {
    if (content.size() > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size() && FlushFileBuffers(file);
}

}  // namespace

std::wstring export_cell_text(std::wstring_view cell) {
    std::wstring text;
    text.reserve(cell.size() + 1);
    if (!cell.empty() && (cell[0] == L'=' || cell[0] == L'+' || cell[0] == L'-' || cell[0] == L'@')) {
        text += L'\'';
    }
    for (const wchar_t unit : cell) {
        text += unit == L'\t' || unit == L'\r' || unit == L'\n' ? L' ' : unit;
    }
    return text;
}

std::string build_export_text(const std::vector<std::wstring>& titles, const std::vector<TextRow>& rows) {
    std::wstring text;
    append_line(text, titles, false);
    for (const TextRow& row : rows) {
        append_line(text, row.cells, true);
    }
    return byte_order_mark + to_utf8(text);
}

std::vector<TextRow> process_export_rows(const std::vector<client::ProcessTreeRow>& processes) {
    std::vector<TextRow> rows;
    rows.reserve(processes.size());
    for (const client::ProcessTreeRow& process : processes) {
        TextRow& row = rows.emplace_back();
        row.key = row_key_hash(process.key);
        row.cells = {to_utf16(process.name), std::to_wstring(process.process_id), to_utf16(process.user_name),
                     format_bytes(process.bytes_received), format_bytes(process.bytes_sent)};
    }
    return rows;
}

std::wstring write_export_file(const std::wstring& path, std::string_view content, const std::wstring& failure_text) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = L".";
    }
    std::array<wchar_t, MAX_PATH> temporary{};
    if (GetTempFileNameW(folder.c_str(), L"vte", 0, temporary.data()) == 0) {
        return failure_text;
    }
    bool written = false;
    {
        const UniqueFileHandle file(
            CreateFileW(temporary.data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        written = file && write_whole(file.get(), content);
    }
    if (!written || !MoveFileExW(temporary.data(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.data());
        return failure_text;
    }
    return {};
}

SerialOperation export_operation(std::wstring path, std::string content, std::wstring failure_text) {
    return [path = std::move(path), content = std::move(content), failure_text = std::move(failure_text)] {
        return write_export_file(path, content, failure_text);
    };
}

std::optional<std::wstring> choose_export_path(HWND owner) {
    wchar_t file[MAX_PATH] = L"vantrel-export.tsv";
    static constexpr wchar_t filter[] = L"Tab-separated values (*.tsv)\0*.tsv\0All files (*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"tsv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameW(&dialog)) {
        return std::nullopt;
    }
    return std::wstring(file);
}

}  // namespace vantrel::ui
