// Resolution of a theme mode and accent into a palette.
#include "win32_ui/graphics/theme.h"

namespace win32_ui::ui::graphics {

Palette resolve_palette(ThemeMode mode, std::uint32_t accent, const SystemTheme& system) {
    if (system.high_contrast_active()) {
        return high_contrast_palette(system);
    }
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && system.apps_use_dark_theme());
    return dark ? dark_palette(accent) : light_palette(accent);
}

Theme::Theme(ThemeMode mode, std::uint32_t accent, const SystemTheme& system)
    : mode_(mode), accent_(accent), palette_(resolve_palette(mode, accent, system)), system_(&system) {}

bool Theme::set_mode(ThemeMode mode) {
    mode_ = mode;
    return refresh_palette();
}

bool Theme::refresh_palette() {
    Palette resolved = resolve_palette(mode_, accent_, *system_);
    if (resolved == palette_) {
        return false;
    }
    palette_ = resolved;
    return true;
}

}  // namespace win32_ui::ui::graphics
