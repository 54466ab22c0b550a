// The three readings of the system's appearance that the theme depends on, behind a small
// interface: the Win32 one by default, a fake in tests (Wine cannot switch high contrast on).
#pragma once

#include <cstdint>

namespace win32_ui::ui::graphics {

// The system colours the high-contrast palette is made of (GetSysColor indices).
enum class SystemColor : std::uint32_t {
    window,
    window_text,
    highlight,
    highlight_text,
    button_face,
    light_3d,
    button_shadow,
    gray_text,
};

// Reads the system state each time it is asked; nothing is cached. UI thread.
class SystemTheme {
public:
    virtual ~SystemTheme() = default;
    // SPI_GETHIGHCONTRAST with HCF_HIGHCONTRASTON set; a failed query means no.
    virtual bool high_contrast_active() const = 0;
    // True only when the user's "AppsUseLightTheme" reads as the DWORD 0; a missing value, a
    // value of another type or any error means light.
    virtual bool apps_use_dark_theme() const = 0;
    virtual std::uint32_t system_color(SystemColor color) const = 0;  // COLORREF
};

// The real system, through SystemParametersInfoW, the registry and GetSysColor. Stateless;
// lives for the whole process.
const SystemTheme& win32_system_theme();

// Answers the system's high-contrast switch (the Win32 reading).
bool high_contrast_active();

}  // namespace win32_ui::ui::graphics
