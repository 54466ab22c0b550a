// Conversion of a layout rectangle in DIPs to the device pixels of a window with a given DPI,
// for placing native child windows.
#pragma once

#include <cstdint>

#include <windows.h>

#include "win32_ui/graphics/geometry.h"

namespace win32_ui::layout {

// Each edge is scaled by dpi / 96 and rounded half away from zero. A dpi of 0 is what a
// failed DPI query answers and counts as 96; 1 is taken as it is. Edges beyond the range
// of a LONG are held at its limits, and a NaN edge becomes 0.
RECT dip_rect_to_pixels(const ui::graphics::Rect& rect, std::uint32_t dpi) noexcept;

}  // namespace win32_ui::layout
