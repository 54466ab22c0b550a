// A system theme whose readings the test sets: high contrast on or off, the user's light or
// dark choice, and the system colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "win32_ui/graphics/system_theme.h"

namespace win32_ui::ui::graphics {

class FakeSystemTheme final : public SystemTheme {
public:
    bool high_contrast_active() const override { return high_contrast; }
    bool apps_use_dark_theme() const override { return dark_apps; }
    std::uint32_t system_color(SystemColor color) const override { return colors[static_cast<std::size_t>(color)]; }

    // The "High Contrast White" scheme: black text on white.
    void use_black_on_white() {
        high_contrast = true;
        colors = {0x00FFFFFF, 0x00000000, 0x00800080, 0x00FFFFFF, 0x00F0F0F0, 0x00E3E3E3, 0x00A0A0A0, 0x0000FF60};
    }
    // The "High Contrast Black" scheme: white text on black.
    void use_white_on_black() {
        high_contrast = true;
        colors = {0x00000000, 0x00FFFFFF, 0x00FFFF1A, 0x00000000, 0x00101010, 0x00303030, 0x00808080, 0x0000FF3F};
    }

    bool high_contrast = false;
    bool dark_apps = false;
    // Indexed by SystemColor: window, window text, highlight, highlight text, button face,
    // 3D light, button shadow, grey text.
    std::array<std::uint32_t, 8> colors{};
};

}  // namespace win32_ui::ui::graphics
