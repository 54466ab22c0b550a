// Where a popup (a drop-down or context menu) goes next to its anchor inside a monitor's work
// area: below the anchor, or above it when only there it fits, and never outside the area.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/gdi_arithmetic.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/platform/dpi_scale.h"

namespace win32_ui::platform {

struct PopupPlacement {
    ui::graphics::PixelRect rect;  // screen pixels
    bool above = false;            // put above the anchor
};

// The content size (DIPs, at least 1 × 1) becomes pixels rounded up, at most the work area's
// size; the popup keeps a 4-DIP gap from the anchor, starts at its left edge (or ends at its
// right edge when `align_right`), and is pushed inside the work area. A pixels-per-DIP factor
// that is not finite or not above 0 counts as 1.
PopupPlacement place_popup(const ui::graphics::PixelRect& anchor, const ui::graphics::PixelRect& work_area,
                           ui::graphics::Size content_size, float pixels_per_dip, bool align_right) noexcept;

// The pixel diameter of the popup's rounded corners (a 10-DIP radius), at least 2.
std::int32_t popup_corner_diameter(const DpiScale& scale) noexcept;

}  // namespace win32_ui::platform
