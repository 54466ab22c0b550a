// The table colours of each kind of palette.
#include "win32_ui/modern/table_colors.h"

#include <algorithm>
#include <cstdint>

#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern {

using ui::graphics::Color;
using ui::graphics::PaletteColor;

namespace {

// The colour darkened by `amount` on every channel, floored at 0.
Color darker(Color color, int amount) noexcept {
    const auto channel = [amount](std::uint8_t value) {
        return static_cast<std::uint8_t>(std::max(value - amount, 0));
    };
    return {channel(color.red), channel(color.green), channel(color.blue)};
}

}  // namespace

TableColors table_colors(const PaintContext& context) {
    const auto color = [&context](PaletteColor slot) { return context.color(slot); };
    TableColors colors{
        color(PaletteColor::surface),       color(PaletteColor::window),         color(PaletteColor::surface_hover),
        color(PaletteColor::accent_subtle), color(PaletteColor::border),         color(PaletteColor::surface),
        color(PaletteColor::border),        color(PaletteColor::text_secondary), color(PaletteColor::accent)};
    if (context.is_high_contrast()) {
        return colors;
    }
    if (context.is_dark()) {
        const Color window = color(PaletteColor::window);
        colors.grid_line = darker(window, 10);
        colors.bar_background = window;
        colors.bar_track = darker(window, 6);
        colors.bar_thumb = color(PaletteColor::surface_hover);
        colors.bar_thumb_dragging = color(PaletteColor::border);
    } else {
        colors.bar_background = color(PaletteColor::surface_pressed);
        colors.bar_thumb = color(PaletteColor::surface);
        colors.bar_thumb_dragging = color(PaletteColor::surface_hover);
    }
    return colors;
}

}  // namespace win32_ui::modern
