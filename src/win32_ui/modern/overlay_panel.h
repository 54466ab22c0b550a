// The panel that lays its children on top of each other in the same rectangle.
#pragma once

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

// Measures as large as its largest child in each direction and gives every child the whole
// content rectangle, in child order (the last on top). UI thread only.
class OverlayPanel : public ViewGroup {
public:
    explicit OverlayPanel(const ui::graphics::Thickness& padding = {});

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
};

}  // namespace win32_ui::modern
