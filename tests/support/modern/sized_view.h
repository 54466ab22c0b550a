// A leaf view with a fixed content size that records how it was measured, for layout tests.
#pragma once

#include <vector>

#include "win32_ui/modern/view.h"

namespace vantrel::testing {

class SizedView : public win32_ui::modern::View {
public:
    explicit SizedView(win32_ui::ui::graphics::Size content = {}) : content_(content) {}

    int measure_calls = 0;
    std::vector<win32_ui::ui::graphics::SizeConstraints> constraints;  // as each measure received them

protected:
    win32_ui::ui::graphics::Size measure_override(const win32_ui::ui::graphics::SizeConstraints& given,
                                                  const win32_ui::layout::LayoutContext&) override {
        ++measure_calls;
        constraints.push_back(given);
        return content_;
    }

private:
    win32_ui::ui::graphics::Size content_;
};

}  // namespace vantrel::testing
