// DWM attributes of hosted windows.
#include "win32_ui/platform/window_attributes.h"

#include "compat/win32_compat.h"

namespace win32_ui::platform {
namespace {

using ui::graphics::PaletteColor;

class SystemDwm final : public DwmApi {
public:
    HRESULT set_attribute(HWND window, DWORD attribute, DWORD value) override {
        return DwmSetWindowAttribute(window, attribute, &value, sizeof(value));
    }
    HRESULT flush() override { return DwmFlush(); }
    HRESULT get_attribute(HWND window, DWORD attribute, DWORD& value) override {
        return DwmGetWindowAttribute(window, attribute, &value, sizeof(value));
    }
    bool default_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
        return DwmDefWindowProc(window, message, wparam, lparam, &result) != FALSE;
    }
};

}  // namespace

DwmApi& system_dwm() {
    static SystemDwm dwm;
    return dwm;
}

bool apply_window_attributes(HWND window, const ui::graphics::Palette& palette, bool reframe, DwmApi& dwm) {
    if (window == nullptr) {
        return false;
    }
    const DWORD dark = palette.dark ? TRUE : FALSE;
    bool any = SUCCEEDED(dwm.set_attribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, dark)) ||
               SUCCEEDED(dwm.set_attribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, dark));
    const struct {
        DWORD attribute;
        DWORD value;
    } attributes[] = {
        {DWMWA_CAPTION_COLOR, palette.color(PaletteColor::window)},
        {DWMWA_TEXT_COLOR, palette.color(PaletteColor::text)},
        {DWMWA_BORDER_COLOR, palette.color(PaletteColor::border)},
        {DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_ROUND},
    };
    for (const auto& entry : attributes) {
        any = SUCCEEDED(dwm.set_attribute(window, entry.attribute, entry.value)) || any;
    }
    if (!any) {
        return false;
    }
    if (reframe) {
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_INVALIDATE);
        dwm.flush();
    }
    return true;
}

}  // namespace win32_ui::platform
