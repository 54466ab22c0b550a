// The user's mouse-wheel setting as the views get it: how many lines a notch scrolls, or a
// page, and how many characters a sideways notch scrolls; and where a surface reads it.
#pragma once

#include "win32_ui/modern/view_events.h"

namespace win32_ui::platform {

// Read from the system at every call (SPI_GETWHEELSCROLLLINES, with WHEEL_PAGESCROLL as a page,
// and SPI_GETWHEELSCROLLCHARS), so that a change in the settings counts from the next notch; a
// value the system does not give stays at its default of 3.
modern::WheelScroll system_wheel_scroll() noexcept;

// Where a surface reads the setting for each notch: the system, or a source of the tests' own.
// UI thread only.
class WheelSettingSource {
public:
    virtual ~WheelSettingSource() = default;
    virtual modern::WheelScroll read() = 0;
};

// system_wheel_scroll; lives for the whole process.
WheelSettingSource& system_wheel_setting();

}  // namespace win32_ui::platform
