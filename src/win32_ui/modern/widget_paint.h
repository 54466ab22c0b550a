// The rules every widget painter shares: the style tokens widgets read, the emphasis of an
// interaction state, the colour mix, outline widths and the focus ring.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/drawable_state.h"
#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern {

class View;

// The style tokens widgets ask the style scopes for; each falls back to the default its
// reader names. The values only have to differ from every other token.
namespace style_token {
inline constexpr std::uint64_t button_corner_radius = 0x5749'4447'0001;  // DIPs; 8
inline constexpr std::uint64_t card_corner_radius = 0x5749'4447'0002;    // DIPs; 10
inline constexpr std::uint64_t outline_width = 0x5749'4447'0003;         // DIPs; 1
inline constexpr std::uint64_t button_border_color = 0x5749'4447'0004;
inline constexpr std::uint64_t card_border_color = 0x5749'4447'0005;
}  // namespace style_token

// How strongly an interaction state shows, 0..1, for the hovered, pressed, checked or
// selected bit. In high contrast the state snaps; otherwise it follows the view's fade, and a
// state the paint context names but the view's own state lacks (the host's hover) shows fully.
float state_emphasis(const PaintContext& context, const View& view, ui::graphics::DrawableState bit);
// An emphasis that shows at all.
inline bool shows(float emphasis) noexcept {
    return emphasis > 0.001f;
}

// a towards b by t (clamped to 0..1; NaN counts as 0).
ui::graphics::Color mix_color(ui::graphics::Color a, ui::graphics::Color b, float t) noexcept;
ButtonColors blend_button_colors(const ButtonColors& from, const ButtonColors& to, float t) noexcept;

// A metric token in canvas units: the current view's override or the default, made
// non-negative (NaN counts as 0), then scaled.
float token_length(const PaintContext& context, std::uint64_t token, float default_dips);
// The scaled outline width token, never below one canvas pixel.
float outline_width(const PaintContext& context);
// A stroke of `dips`, never below one canvas pixel.
float stroke_width(const PaintContext& context, float dips) noexcept;

// The rectangle moved in by `inset` on every side (out for a negative inset).
ui::graphics::CanvasRect inset(const ui::graphics::CanvasRect& rect, float inset) noexcept;

// The focus ring of a row of a lazy table or tree, or of a table's column header: the view's
// bounds inset by 1 DIP with corners of 5 DIP, when the context shows the ring for the view and
// the view has a size.
void draw_inset_focus_ring(PaintContext& context, const View& view);

}  // namespace win32_ui::modern
