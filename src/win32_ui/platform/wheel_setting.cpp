// Reading the wheel setting from the system parameters.
#include "win32_ui/platform/wheel_setting.h"

#include <windows.h>

namespace win32_ui::platform {
namespace {

class SystemWheelSetting final : public WheelSettingSource {
public:
    modern::WheelScroll read() override { return system_wheel_scroll(); }
};

}  // namespace

static_assert(WHEEL_PAGESCROLL == modern::WheelScroll::page);

modern::WheelScroll system_wheel_scroll() noexcept {
    modern::WheelScroll scroll;
    UINT lines = 0;
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) {
        scroll.lines = lines;
    }
    UINT characters = 0;
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &characters, 0)) {
        scroll.characters = characters;
    }
    return scroll;
}

WheelSettingSource& system_wheel_setting() {
    static SystemWheelSetting setting;
    return setting;
}

}  // namespace win32_ui::platform
