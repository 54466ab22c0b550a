// The system theme as Windows reports it: the high-contrast switch, the user's light or dark
// application setting and the system colours.
#include <windows.h>

#include "win32_ui/graphics/system_theme.h"

namespace win32_ui::ui::graphics {
namespace {

int system_color_index(SystemColor color) noexcept {
    switch (color) {
    case SystemColor::window: return COLOR_WINDOW;
    case SystemColor::window_text: return COLOR_WINDOWTEXT;
    case SystemColor::highlight: return COLOR_HIGHLIGHT;
    case SystemColor::highlight_text: return COLOR_HIGHLIGHTTEXT;
    case SystemColor::button_face: return COLOR_BTNFACE;
    case SystemColor::light_3d: return COLOR_3DLIGHT;
    case SystemColor::button_shadow: return COLOR_BTNSHADOW;
    case SystemColor::gray_text: return COLOR_GRAYTEXT;
    }
    return COLOR_WINDOW;
}

class Win32SystemTheme final : public SystemTheme {
public:
    bool high_contrast_active() const override {
        HIGHCONTRASTW settings{};
        settings.cbSize = sizeof(settings);
        return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(settings), &settings, 0) &&
               (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
    }

    bool apps_use_dark_theme() const override {
        DWORD light = 1;
        DWORD size = sizeof(light);
        const LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                         L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
        return status == ERROR_SUCCESS && light == 0;
    }

    std::uint32_t system_color(SystemColor color) const override { return GetSysColor(system_color_index(color)); }
};

}  // namespace

const SystemTheme& win32_system_theme() {
    static const Win32SystemTheme theme;
    return theme;
}

bool high_contrast_active() {
    return win32_system_theme().high_contrast_active();
}

}  // namespace win32_ui::ui::graphics
