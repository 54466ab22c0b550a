// The overlay panel's measure and arrange passes.
#include "win32_ui/modern/overlay_panel.h"

#include <algorithm>
#include <memory>

namespace win32_ui::modern {

OverlayPanel::OverlayPanel(const ui::graphics::Thickness& padding) {
    set_padding(padding);
}

ui::graphics::Size OverlayPanel::measure_override(const ui::graphics::SizeConstraints& constraints,
                                                  const layout::LayoutContext& context) {
    ui::graphics::Size largest;
    for (const std::unique_ptr<View>& child : children()) {
        const ui::graphics::Size desired = child->measure(constraints, context);
        largest = {std::max(largest.width, desired.width), std::max(largest.height, desired.height)};
    }
    return largest;
}

void OverlayPanel::arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) {
    for (const std::unique_ptr<View>& child : children()) {
        child->arrange(content, context);
    }
}

}  // namespace win32_ui::modern
