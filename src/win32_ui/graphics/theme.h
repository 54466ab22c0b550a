// A theme mode and accent resolved into a palette, following the user's light or dark setting
// and the system's high-contrast colours.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/palette.h"
#include "win32_ui/graphics/system_theme.h"

namespace win32_ui::ui::graphics {

// Any value other than system and dark resolves like light.
enum class ThemeMode : std::uint32_t {
    system = 0,  // follows the user's application light or dark setting
    light = 1,
    dark = 2,
};

// High contrast wins over mode and accent; otherwise dark for ThemeMode::dark, or for
// ThemeMode::system while the user's setting reads dark; light for everything else.
Palette resolve_palette(ThemeMode mode, std::uint32_t accent, const SystemTheme& system = win32_system_theme());

// The palette of one mode and accent, resolved again when the system's state may have changed.
// Owned by the application object and by each window host; UI thread only.
class Theme {
public:
    // `system` must outlive the theme.
    Theme(ThemeMode mode, std::uint32_t accent, const SystemTheme& system = win32_system_theme());

    // Stores the mode and answers refresh_palette().
    bool set_mode(ThemeMode mode);
    // Resolves the palette again; true when any field of it changed.
    bool refresh_palette();

    ThemeMode mode() const noexcept { return mode_; }
    std::uint32_t accent() const noexcept { return accent_; }
    const Palette& palette() const noexcept { return palette_; }

private:
    ThemeMode mode_;
    std::uint32_t accent_;  // COLORREF
    Palette palette_;
    const SystemTheme* system_;  // not owned
};

}  // namespace win32_ui::ui::graphics
