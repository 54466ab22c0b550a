// The columns of every table page, and which of them a window's column choice leaves.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/page_request.h"
#include "win32_ui/modern/table_columns.h"

namespace vantrel::ui {

// Ids are the 1-based positions; every column is fixed-width, at least 64 DIPs, resizable and
// sortable but for the adapters page's address list. Page 5's IP-information column exists
// only with GeoIP data. Pages without a table (1 and 9) have none.
std::vector<win32_ui::modern::TableColumn> page_columns(PageKind page, bool ip_information_available);

// The processes tree's six columns, ids 1 to 6: fixed widths of at least 48 DIPs, neither
// sortable nor resizable, their titles resolved through `text` now (the tree is rebuilt when
// the language changes).
std::vector<win32_ui::modern::TableColumn> process_tree_columns(const TextProvider& text);

// Drops column id c where c - 1 lies inside `visible` and that entry is clear; an empty vector
// keeps every column. The others keep their order and ids.
std::vector<win32_ui::modern::TableColumn> without_hidden_columns(std::vector<win32_ui::modern::TableColumn> columns,
                                                                  const std::vector<bool>& visible);

// The column dialog's working copy of a page's choice: the stored one, every column of the
// page shown where it says nothing (an empty choice, or a column it predates).
std::vector<bool> column_choice_to_edit(std::vector<bool> stored, std::size_t column_count);

// The choice the dialog's result keeps: the edited one after Save (6) with at least one column
// shown; nothing for Cancel, the close box or every column cleared.
std::optional<std::vector<bool>> saved_column_choice(int dialog_result, std::vector<bool> edited);

// The column dialog's client height in DIPs: a 40-DIP row per column below its heading and
// buttons, at least 280.
float column_dialog_height(std::size_t column_count);

}  // namespace vantrel::ui
