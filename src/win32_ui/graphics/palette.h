// The theme palette: nineteen colour slots, eight metrics and the dark and high-contrast
// flags; the light, dark and high-contrast palettes; and the RGB form a paint pass reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/palette_fwd.h"
#include "win32_ui/graphics/system_theme.h"

namespace win32_ui::ui::graphics {

// Drawing code names colours only by these slots, so dark and high contrast follow for free.
enum class PaletteColor : std::uint32_t {
    window = 0,  // window and caption background
    surface = 1,
    surface_hover = 2,
    surface_pressed = 3,
    border = 4,
    border_strong = 5,
    text = 6,
    text_secondary = 7,
    text_disabled = 8,
    accent = 9,
    accent_hover = 10,
    accent_pressed = 11,
    accent_subtle = 12,  // selection and highlight background
    on_accent = 13,
    danger = 14,
    danger_hover = 15,
    danger_pressed = 16,
    on_danger = 17,
    focus = 18,
};

inline constexpr std::size_t palette_color_count = 19;
inline constexpr std::size_t palette_metric_count = 8;

// The accent the desktop application passes, and the palettes of surfaces that have not yet
// received the application's palette use.
inline constexpr std::uint32_t default_accent = 0x00D77800;  // RGB 0, 120, 215

// Copied by value into every window surface; UI thread only.
struct Palette {
    std::array<std::uint32_t, palette_color_count> colors{};   // COLORREF (0x00BBGGRR)
    std::array<std::int32_t, palette_metric_count> metrics{};  // the same in every palette; no drawing reads them
    bool dark = false;
    bool high_contrast = false;  // built from the system's high-contrast colours

    std::uint32_t color(PaletteColor slot) const noexcept { return colors[static_cast<std::size_t>(slot)]; }
    friend bool operator==(const Palette&, const Palette&) = default;
};

// What one paint pass sees: the palette's colours as RGB.
struct RenderPalette {
    std::array<Color, palette_color_count> colors{};
    bool dark = false;
    bool high_contrast = false;

    Color color(PaletteColor slot) const noexcept { return colors[static_cast<std::size_t>(slot)]; }
    friend bool operator==(const RenderPalette&, const RenderPalette&) = default;
};

Palette light_palette(std::uint32_t accent);
Palette dark_palette(std::uint32_t accent);
// The system's colours (GetSysColor); dark when the window colour is darker than its text.
Palette high_contrast_palette(const SystemTheme& system = win32_system_theme());

// The least contrast (contrast_ratio) a focus ring keeps with every background it is drawn on.
inline constexpr double minimum_focus_ring_contrast = 3;

// The colour of the keyboard's focus ring: the `focus` slot where it stands out from every
// background a ring is drawn on (the window, the surfaces at rest, under the pointer and pressed,
// a selected row) by minimum_focus_ring_contrast, else that slot moved towards `text`, which
// stands out from them by design, just far enough. High contrast keeps the system's colour.
Color focus_ring_color(const RenderPalette& palette) noexcept;

// high_contrast is set when the palette says so or, failing that, when the system is in high
// contrast at the moment of the call.
RenderPalette make_render_palette(const Palette& palette, const SystemTheme& system = win32_system_theme());

}  // namespace win32_ui::ui::graphics
