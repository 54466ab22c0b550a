// Exporting what a page's table shows as a tab-separated text file: the text built on the UI
// thread, the file written on the serial worker, and the save dialog that picks the file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vantrel.App/operations/background_worker.h"
#include "Vantrel.App/text_row.h"
#include "client/process_rows.h"

namespace vantrel::ui {

// A cell as one field of a line: TAB, CR and LF become spaces, and a text that a spreadsheet
// would read as a formula (beginning with =, +, - or @) gets a leading apostrophe.
std::wstring export_cell_text(std::wstring_view cell);

// The file's bytes: EF BB BF, the titles (unchanged) joined by TAB, then each row's cells,
// every line ended by CR LF, all in UTF-8.
std::string build_export_text(const std::vector<std::wstring>& titles, const std::vector<TextRow>& rows);

// The processes page's export rows, whatever columns its tree shows: name, id, user,
// received and sent bytes, of the rows the tree shows.
std::vector<TextRow> process_export_rows(const std::vector<client::ProcessTreeRow>& processes);

// Writes `content` to a temporary file in the target's folder and then moves it over the
// target, so a failed export leaves an existing file as it was. Empty on success, else
// `failure_text` (and the temporary file is gone).
std::wstring write_export_file(const std::wstring& path, std::string_view content, const std::wstring& failure_text);

SerialOperation export_operation(std::wstring path, std::string content, std::wstring failure_text);

// The save dialog of an export: "vantrel-export.tsv" offered, overwriting asked about.
// Empty when it was cancelled or failed.
std::optional<std::wstring> choose_export_path(HWND owner);

}  // namespace vantrel::ui
