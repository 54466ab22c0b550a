// Column records as the tests' tables and synthetic adapters describe them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "win32_ui/modern/table_columns.h"

namespace vantrel::testing {

// A column with a literal title, neither sortable nor resizable.
inline win32_ui::modern::TableColumn titled_column(std::uint64_t id, std::wstring title,
                                                   win32_ui::modern::ColumnWidth width, float min_width = 0,
                                                   float max_width = std::numeric_limits<float>::infinity()) {
    win32_ui::modern::TableColumn made;
    made.id = id;
    made.title = win32_ui::modern::LocalizedText::literal(std::move(title));
    made.width = width;
    made.min_width = min_width;
    made.max_width = max_width;
    return made;
}

}  // namespace vantrel::testing
