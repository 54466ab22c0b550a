// The scene of the surface demo and the frame benchmark: a column of rows 44 DIPs high, each a
// text and a button "Row N", the first row's text with a tooltip.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "win32_ui/modern/button.h"
#include "win32_ui/modern/text.h"
#include "win32_ui/modern/view.h"

namespace vantrel::testing {

inline constexpr float row_list_row_height = 44;  // DIPs

struct RowList {
    std::unique_ptr<win32_ui::modern::View> content;  // hand it to a surface
    std::vector<win32_ui::modern::Button*> buttons;   // "Row 1" first; owned by the content
    std::vector<win32_ui::modern::Text*> texts;
    std::size_t view_count = 0;  // every view of the content, the column included
};

RowList make_row_list(std::size_t rows);

}  // namespace vantrel::testing
