// The compound view: one content view measured and arranged in the whole content rectangle.
#include "win32_ui/modern/compound_view.h"

#include <utility>

namespace win32_ui::modern {

CompoundView::CompoundView(std::unique_ptr<View> content) {
    if (content) {
        add_child(std::move(content));
    }
}

void CompoundView::set_content(std::unique_ptr<View> content) {
    clear_children();
    if (content) {
        add_child(std::move(content));
    }
}

ui::graphics::Size CompoundView::measure_override(const ui::graphics::SizeConstraints& constraints,
                                                  const layout::LayoutContext& context) {
    View* const first = content();
    return first != nullptr ? first->measure(constraints, context) : ui::graphics::Size{};
}

void CompoundView::arrange_override(const ui::graphics::Rect& content_rect, const layout::LayoutContext& context) {
    if (View* const first = content()) {
        first->arrange(content_rect, context);
    }
}

}  // namespace win32_ui::modern
