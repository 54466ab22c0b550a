// The arithmetic of the themed edit and combo box, kept apart from their drawing: integer
// metrics turned into pixels, the style records' metrics at a UI scale, the face geometry of
// the combo box, the edit's client inset, and which palette colour each part takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "win32_ui/graphics/gdi_arithmetic.h"
#include "win32_ui/graphics/palette.h"

namespace win32_ui::platform {

// An integer DIP metric in pixels at a DPI: (dpi × value + 48) / 96 in integer arithmetic.
std::int32_t control_pixels(std::uint32_t dpi, std::int32_t value) noexcept;

// A copy for the hosted controls: colour 0 (around the rounded outline) becomes the surface
// colour, and each metric m becomes max(0, round(m × scale)), the third one at least 1.
ui::graphics::Palette scale_palette(const ui::graphics::Palette& palette, float scale) noexcept;

// DIPs already multiplied by the host's UI scale.
struct ComboMetrics {
    std::int32_t text_inset = 8;
    std::int32_t arrow_inset = 8;
    std::int32_t arrow_zone_width = 28;
    std::int32_t corner_radius = 6;
    std::int32_t list_item_height = 34;
    std::int32_t list_text_inset = 12;
};

struct EditMetrics {
    std::int32_t left_margin = 8;
    std::int32_t right_margin = 8;
    std::int32_t corner_radius = 6;
    bool centre = true;  // a single line of text centred vertically
};

// The defaults above, each max(0, round(value × scale)).
ComboMetrics scaled_combo_metrics(float scale) noexcept;
EditMetrics scaled_edit_metrics(float scale) noexcept;

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The closed combo box in client pixels.
struct ComboFaceGeometry {
    std::int32_t corner_diameter = 2;  // of the outline
    std::int32_t arrow_half_width = 3;
    std::int32_t arrow_unit = 2;  // the arrow's height unit
    std::array<PixelPoint, 3> arrow{};
    ui::graphics::PixelRect text;
};
ComboFaceGeometry combo_face_geometry(const ui::graphics::PixelRect& client, std::uint32_t dpi,
                                      const ComboMetrics& metrics) noexcept;

// CB_SETITEMHEIGHT values: the selection field from the control height (the palette's first
// metric), and the list items when their metric is above 0; each at least px(16).
struct ComboItemHeights {
    std::int32_t selection_field = 0;
    std::optional<std::int32_t> list_item;
};
ComboItemHeights combo_item_heights(std::uint32_t dpi, std::int32_t control_height,
                                    std::int32_t list_item_height) noexcept;

// COLORREFs of the closed face.
struct ComboColors {
    std::uint32_t fill = 0;
    std::uint32_t border = 0;
    std::uint32_t text = 0;
    std::uint32_t arrow = 0;
    friend bool operator==(const ComboColors&, const ComboColors&) = default;
};
struct ComboState {
    bool enabled = true;
    bool focused = false;
    bool hovered = false;
    bool pressed = false;
    bool dropped = false;
};
// A dark high-contrast scheme inverts an enabled box that is hovered, pressed or dropped.
ComboColors combo_colors(const ui::graphics::Palette& palette, const ComboState& state) noexcept;

struct ItemColors {
    std::uint32_t background = 0;
    std::uint32_t text = 0;
    friend bool operator==(const ItemColors&, const ItemColors&) = default;
};
ItemColors combo_item_colors(const ui::graphics::Palette& palette, bool selected, bool disabled) noexcept;

std::uint32_t edit_border_color(const ui::graphics::Palette& palette, bool enabled, bool focused) noexcept;

// The client rectangle an edit keeps inside its proposed one (WM_NCCALCSIZE): a 2-DIP frame
// on every side where the size allows, and with `centre` a band of the font's height centred
// vertically.
ui::graphics::PixelRect edit_client_rect(const ui::graphics::PixelRect& proposed, std::uint32_t dpi, bool centre,
                                         std::int32_t font_height) noexcept;

}  // namespace win32_ui::platform
