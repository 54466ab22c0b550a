// The user's mouse-wheel setting as the views get it: how many lines a notch scrolls, or a
// page, and how many characters a sideways notch scrolls.
#pragma once

#include "win32_ui/modern/view_events.h"

namespace win32_ui::platform {

// Read from the system at every call (SPI_GETWHEELSCROLLLINES, with WHEEL_PAGESCROLL as a page,
// and SPI_GETWHEELSCROLLCHARS), so that a change in the settings counts from the next notch; a
// value the system does not give stays at its default of 3.
modern::WheelScroll system_wheel_scroll() noexcept;

}  // namespace win32_ui::platform
