// Building the rows of the list.
#include "support/platform/row_list.h"

#include <string>

#include "win32_ui/modern/stack_panel.h"

namespace vantrel::testing {

using namespace win32_ui::modern;

RowList make_row_list(std::size_t rows) {
    auto column = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
    RowList list;
    list.view_count = 1;
    for (std::size_t index = 1; index <= rows; ++index) {
        const std::wstring number = std::to_wstring(index);
        auto row = std::make_unique<StackPanel>(Orientation::horizontal, 12.0f,
                                                win32_ui::ui::graphics::Thickness{12, 4, 12, 4});
        win32_ui::layout::LayoutParams params = row->layout_params();  // keeps the padding
        params.fixed_height = row_list_row_height;
        row->set_layout_params(params);
        auto* const text = static_cast<Text*>(row->add_child(
            std::make_unique<Text>(L"Text of row " + number, TextStyle::body, win32_ui::ui::graphics::Size{240, 0})));
        if (index == 1) {
            text->set_tooltip(L"The first row's text");
        }
        list.texts.push_back(text);
        list.buttons.push_back(static_cast<Button*>(row->add_child(std::make_unique<Button>(0, L"Row " + number))));
        column->add_child(std::move(row));
        list.view_count += 3;
    }
    list.content = std::move(column);
    return list;
}

}  // namespace vantrel::testing
