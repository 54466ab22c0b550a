// Themed control arithmetic.
#include "win32_ui/platform/themed_control_values.h"

#include <algorithm>
#include <cmath>

namespace win32_ui::platform {
namespace {

using ui::graphics::Palette;
using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;

std::int32_t scaled_metric(std::int32_t value, float scale) noexcept {
    return std::max(0, ui::graphics::to_device_pixels(static_cast<float>(value) * scale));
}

}  // namespace

std::int32_t control_pixels(std::uint32_t dpi, std::int32_t value) noexcept {
    const std::int64_t pixels = (static_cast<std::int64_t>(dpi) * value + 48) / 96;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, INT32_MIN, INT32_MAX));
}

Palette scale_palette(const Palette& palette, float scale) noexcept {
    Palette scaled = palette;
    scaled.colors[static_cast<std::size_t>(PaletteColor::window)] = palette.color(PaletteColor::surface);
    for (std::int32_t& metric : scaled.metrics) {
        metric = scaled_metric(metric, scale);
    }
    scaled.metrics[2] = std::max(1, scaled.metrics[2]);
    return scaled;
}

ComboMetrics scaled_combo_metrics(float scale) noexcept {
    const ComboMetrics base;
    return {scaled_metric(base.text_inset, scale),       scaled_metric(base.arrow_inset, scale),
            scaled_metric(base.arrow_zone_width, scale), scaled_metric(base.corner_radius, scale),
            scaled_metric(base.list_item_height, scale), scaled_metric(base.list_text_inset, scale)};
}

EditMetrics scaled_edit_metrics(float scale) noexcept {
    const EditMetrics base;
    return {scaled_metric(base.left_margin, scale), scaled_metric(base.right_margin, scale),
            scaled_metric(base.corner_radius, scale), true};
}

ComboFaceGeometry combo_face_geometry(const PixelRect& client, std::uint32_t dpi,
                                      const ComboMetrics& metrics) noexcept {
    ComboFaceGeometry face;
    face.corner_diameter = std::max(2, control_pixels(dpi, 2 * metrics.corner_radius));
    face.arrow_half_width = std::max(3, control_pixels(dpi, 3));
    face.arrow_unit = std::max(2, control_pixels(dpi, 2));
    const std::int32_t centre_x = client.right - control_pixels(dpi, metrics.arrow_zone_width) / 2;
    const std::int32_t centre_y = (client.top + client.bottom) / 2;
    const std::int32_t m = face.arrow_half_width;
    const std::int32_t o = face.arrow_unit;
    face.arrow = {PixelPoint{centre_x - m, centre_y - o / 2}, PixelPoint{centre_x + m + 1, centre_y - o / 2},
                  PixelPoint{centre_x, centre_y + o}};
    face.text = client;
    face.text.left += control_pixels(dpi, metrics.text_inset);
    face.text.right -= control_pixels(dpi, metrics.arrow_inset + metrics.arrow_zone_width);
    return face;
}

ComboItemHeights combo_item_heights(std::uint32_t dpi, std::int32_t control_height,
                                    std::int32_t list_item_height) noexcept {
    const std::int32_t floor = control_pixels(dpi, 16);
    ComboItemHeights heights;
    heights.selection_field = std::max(floor, control_pixels(dpi, control_height) - control_pixels(dpi, 3));
    if (list_item_height > 0) {
        heights.list_item = std::max(floor, control_pixels(dpi, list_item_height));
    }
    return heights;
}

ComboColors combo_colors(const Palette& palette, const ComboState& state) noexcept {
    const auto color = [&palette](PaletteColor slot) { return palette.color(slot); };
    if (!state.enabled) {
        return {color(PaletteColor::surface_pressed), color(PaletteColor::border), color(PaletteColor::text_disabled),
                color(PaletteColor::text_disabled)};
    }
    const bool active = state.hovered || state.pressed || state.dropped;
    if (palette.high_contrast && palette.dark && active) {
        return {color(PaletteColor::accent), color(PaletteColor::accent), color(PaletteColor::on_accent),
                color(PaletteColor::on_accent)};
    }
    const PaletteColor fill = state.pressed || state.dropped ? PaletteColor::surface_pressed
                              : state.hovered                ? PaletteColor::surface_hover
                                                             : PaletteColor::surface;
    return {color(fill), color(state.focused ? PaletteColor::focus : PaletteColor::border_strong),
            color(PaletteColor::text), color(PaletteColor::text_secondary)};
}

ItemColors combo_item_colors(const Palette& palette, bool selected, bool disabled) noexcept {
    const auto color = [&palette](PaletteColor slot) { return palette.color(slot); };
    if (selected) {
        return disabled ? ItemColors{color(PaletteColor::surface), color(PaletteColor::text_disabled)}
                        : ItemColors{color(PaletteColor::accent), color(PaletteColor::on_accent)};
    }
    return {color(PaletteColor::surface), color(disabled ? PaletteColor::text_disabled : PaletteColor::text)};
}

std::uint32_t edit_border_color(const Palette& palette, bool enabled, bool focused) noexcept {
    if (!enabled) {
        return palette.color(PaletteColor::border);
    }
    return palette.color(focused ? PaletteColor::accent : PaletteColor::border_strong);
}

PixelRect edit_client_rect(const PixelRect& proposed, std::uint32_t dpi, bool centre,
                           std::int32_t font_height) noexcept {
    PixelRect rect = proposed;
    const std::int32_t frame = std::max(1, control_pixels(dpi, 2));
    const std::int32_t horizontal = std::min(frame, std::max(0, (rect.right - rect.left - 1) / 2));
    const std::int32_t vertical = std::min(frame, std::max(0, (rect.bottom - rect.top - 1) / 2));
    rect.left += horizontal;
    rect.right -= horizontal;
    rect.top += vertical;
    rect.bottom -= vertical;
    if (centre && !rect.empty()) {
        const std::int32_t height = rect.bottom - rect.top;
        const std::int32_t line = std::clamp(font_height, 1, height);
        rect.top += std::max(0, (height - line + 1) / 2);
        rect.bottom = rect.top + line;
    }
    return rect;
}

}  // namespace win32_ui::platform
