// The columns of every table page, and which of them a window's column choice leaves.
#pragma once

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

}  // namespace vantrel::ui
