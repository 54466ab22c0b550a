// The panel that lines its children up along one axis with a fixed spacing.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

enum class Orientation : std::uint32_t {
    horizontal = 0,  // always left to right; the flow direction only aligns each child in its slot
    vertical = 1,
};

// Children keep their desired length along the axis and take the full cross extent; when they
// do not fit they shrink in proportion, and they never grow. Collapsed children take neither
// room nor spacing. UI thread only.
class StackPanel : public ViewGroup {
public:
    // A negative spacing counts as 0.
    StackPanel(Orientation orientation, float spacing, const ui::graphics::Thickness& padding = {});

    Orientation orientation() const noexcept { return orientation_; }
    float spacing() const noexcept { return spacing_; }

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;

private:
    bool is_vertical() const noexcept { return orientation_ == Orientation::vertical; }

    Orientation orientation_;
    float spacing_;  // DIPs between two neighbours
};

}  // namespace win32_ui::modern
