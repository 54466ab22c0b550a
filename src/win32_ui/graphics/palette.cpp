// The light, dark and high-contrast palettes, their accent-derived slots, and the conversion
// into the RGB form a paint pass reads.
#include "win32_ui/graphics/palette.h"

namespace win32_ui::ui::graphics {
namespace {

constexpr std::array<std::int32_t, palette_metric_count> metrics{28, 6, 1, 12, 6, 3, 32, 7};
constexpr Color black{0, 0, 0};
constexpr Color white{255, 255, 255};
constexpr std::uint32_t dark_surface = 0x002A2522;  // RGB 34, 37, 42

// The fixed slots of a palette; the accent slots are filled in by accent_palette.
struct FixedColors {
    std::uint32_t window, surface, surface_hover, surface_pressed, border, border_strong, text, text_secondary,
        text_disabled, danger, danger_hover, danger_pressed;
};

// The weights of the three derived accent slots: each is mix(accent w, other 255 − w).
struct AccentDerivation {
    std::uint8_t hover_weight;
    Color hover_other;
    std::uint8_t pressed_weight;
    Color pressed_other;
    std::uint8_t subtle_weight;
    Color subtle_other;
};

std::uint32_t mixed(std::uint32_t accent, std::uint8_t weight, Color other) {
    return to_colorref(mix(color_from_colorref(accent), weight, other));
}

Palette accent_palette(const FixedColors& fixed, std::uint32_t accent, const AccentDerivation& derived, bool dark) {
    Palette palette;
    auto set = [&palette](PaletteColor slot, std::uint32_t value) {
        palette.colors[static_cast<std::size_t>(slot)] = value;
    };
    set(PaletteColor::window, fixed.window);
    set(PaletteColor::surface, fixed.surface);
    set(PaletteColor::surface_hover, fixed.surface_hover);
    set(PaletteColor::surface_pressed, fixed.surface_pressed);
    set(PaletteColor::border, fixed.border);
    set(PaletteColor::border_strong, fixed.border_strong);
    set(PaletteColor::text, fixed.text);
    set(PaletteColor::text_secondary, fixed.text_secondary);
    set(PaletteColor::text_disabled, fixed.text_disabled);
    set(PaletteColor::accent, accent);
    set(PaletteColor::accent_hover, mixed(accent, derived.hover_weight, derived.hover_other));
    set(PaletteColor::accent_pressed, mixed(accent, derived.pressed_weight, derived.pressed_other));
    set(PaletteColor::accent_subtle, mixed(accent, derived.subtle_weight, derived.subtle_other));
    set(PaletteColor::on_accent, 0x00FFFFFF);
    set(PaletteColor::danger, fixed.danger);
    set(PaletteColor::danger_hover, fixed.danger_hover);
    set(PaletteColor::danger_pressed, fixed.danger_pressed);
    set(PaletteColor::on_danger, 0x00FFFFFF);
    set(PaletteColor::focus, accent);
    palette.metrics = metrics;
    palette.dark = dark;
    return palette;
}

// 299 × red + 587 × green + 114 × blue: compared, never scaled down.
std::uint32_t luma(std::uint32_t colorref) {
    const Color color = color_from_colorref(colorref);
    return 299u * color.red + 587u * color.green + 114u * color.blue;
}

}  // namespace

Palette light_palette(std::uint32_t accent) {
    constexpr FixedColors fixed{0x00FAF8F7, 0x00FFFFFF, 0x00FAF7F5, 0x00F4EFEB, 0x00DBD3CD, 0x00AA9E94,
                                0x0026201C, 0x006E635B, 0x00A89F99, 0x003830CB, 0x002F27B4, 0x00271F9E};
    return accent_palette(fixed, accent, {227, black, 203, black, 28, white}, false);
}

Palette dark_palette(std::uint32_t accent) {
    constexpr FixedColors fixed{0x001E1A18, dark_surface, 0x0037312D, 0x00433C37, 0x00574E48, 0x008C8076,
                                0x00F8F4F1, 0x00C2B8B1,   0x007F766F, 0x005850E0, 0x006962EF, 0x00453DC1};
    return accent_palette(fixed, accent, {231, white, 211, black, 52, color_from_colorref(dark_surface)}, true);
}

Palette high_contrast_palette(const SystemTheme& system) {
    const std::uint32_t window = system.system_color(SystemColor::window);
    const std::uint32_t window_text = system.system_color(SystemColor::window_text);
    const std::uint32_t highlight = system.system_color(SystemColor::highlight);
    const std::uint32_t highlight_text = system.system_color(SystemColor::highlight_text);
    const std::uint32_t button_face = system.system_color(SystemColor::button_face);

    Palette palette;
    palette.colors = {window,
                      button_face,
                      system.system_color(SystemColor::light_3d),
                      button_face,
                      system.system_color(SystemColor::button_shadow),
                      window_text,
                      window_text,
                      window_text,
                      system.system_color(SystemColor::gray_text),
                      highlight,
                      highlight,
                      highlight,
                      window,
                      highlight_text,
                      highlight,
                      highlight,
                      highlight,
                      highlight_text,
                      highlight};
    palette.metrics = metrics;
    palette.dark = luma(window) < luma(window_text);
    palette.high_contrast = true;
    return palette;
}

Color focus_ring_color(const RenderPalette& palette) noexcept {
    const Color focus = palette.color(PaletteColor::focus);
    if (palette.high_contrast) {
        return focus;
    }
    const auto stands_out = [&palette](Color ring) {
        for (const PaletteColor background : {PaletteColor::window, PaletteColor::surface, PaletteColor::surface_hover,
                                              PaletteColor::surface_pressed, PaletteColor::accent_subtle}) {
            if (contrast_ratio(ring, palette.color(background)) < minimum_focus_ring_contrast) {
                return false;
            }
        }
        return true;
    };
    constexpr int steps = 8;  // of 32 towards the text colour
    for (int step = 0; step < steps; ++step) {
        const Color ring = mix(focus, static_cast<std::uint8_t>(255 - 32 * step), palette.color(PaletteColor::text));
        if (stands_out(ring)) {
            return ring;
        }
    }
    return palette.color(PaletteColor::text);
}

RenderPalette make_render_palette(const Palette& palette, const SystemTheme& system) {
    RenderPalette render;
    for (std::size_t i = 0; i < palette_color_count; ++i) {
        render.colors[i] = color_from_colorref(palette.colors[i]);
    }
    render.dark = palette.dark;
    render.high_contrast = palette.high_contrast || system.high_contrast_active();
    return render;
}

}  // namespace win32_ui::ui::graphics
