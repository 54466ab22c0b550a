// The shared widget painting rules: emphasis, colour mixing, token lengths and the focus ring
// of table rows, tree items and column headers.
#include "win32_ui/modern/widget_paint.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::DrawableState;
namespace drawable_state = ui::graphics::drawable_state;

namespace {

bool state_flag(const PaintContext& context, const View& view, DrawableState bit) noexcept {
    switch (bit) {
    case drawable_state::hovered: return context.is_hovered(view);
    case drawable_state::pressed: return context.is_pressed(view);
    case drawable_state::checked: return view.is_checked();
    case drawable_state::selected: return view.is_selected();
    default: return false;
    }
}

}  // namespace

float state_emphasis(const PaintContext& context, const View& view, DrawableState bit) {
    const bool on = state_flag(context, view, bit);
    if (context.is_high_contrast()) {
        return on ? 1.0f : 0.0f;
    }
    const float step = on && (view.drawable_state() & bit) == 0 ? 1.0f : 0.0f;
    return std::max(view.interaction_progress(bit), step);
}

Color mix_color(Color a, Color b, float t) noexcept {
    const float clamped = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    const long toward_b = std::min(std::lround(clamped * 255.0f), 255L);
    return ui::graphics::mix(a, static_cast<std::uint8_t>(255 - toward_b), b);
}

ButtonColors blend_button_colors(const ButtonColors& from, const ButtonColors& to, float t) noexcept {
    return {mix_color(from.fill, to.fill, t), mix_color(from.border, to.border, t), mix_color(from.text, to.text, t)};
}

float token_length(const PaintContext& context, std::uint64_t token, float default_dips) {
    const float dips = context.token_metric(token, default_dips);
    return context.scaled(dips > 0 ? dips : 0.0f);
}

float outline_width(const PaintContext& context) {
    return std::max(token_length(context, style_token::outline_width, 1), 1.0f);
}

float stroke_width(const PaintContext& context, float dips) noexcept {
    return std::max(context.scaled(dips), 1.0f);
}

CanvasRect inset(const CanvasRect& rect, float inset) noexcept {
    return {rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset};
}

void draw_inset_focus_ring(PaintContext& context, const View& view) {
    constexpr float ring_inset = 1;   // DIPs between the row's edge and its ring
    constexpr float ring_radius = 5;  // DIPs
    const CanvasRect box = context.bounds_rect();
    if (!context.shows_focus_ring(view) || box.right <= box.left || box.bottom <= box.top) {
        return;
    }
    context.canvas().stroke_rounded_rect(inset(box, context.scaled(ring_inset)), context.scaled(ring_radius),
                                         context.focus_ring_color(), context.focus_ring_width());
}

}  // namespace win32_ui::modern
