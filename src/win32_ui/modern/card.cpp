// The card's rounded fill and outline.
#include "win32_ui/modern/card.h"

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::Color;
using ui::graphics::PaletteColor;

Card::Card() : Widget(WidgetRole::group, {}) {}

void Card::draw_content(PaintContext& context) {
    const float radius = token_length(context, style_token::card_corner_radius, 10);
    const float width = outline_width(context);
    const ui::graphics::CanvasRect box = context.content_rect();
    // A quiet border: most of the border colour, the rest the surface behind it.
    const Color surface = context.color(PaletteColor::surface);
    const Color default_border =
        ui::graphics::mix(context.color(PaletteColor::border), context.is_dark() ? 160 : 142, surface);
    const Color border = context.token_color(style_token::card_border_color, default_border);
    const float selected = state_emphasis(context, *this, ui::graphics::drawable_state::selected);

    ui::graphics::Canvas& canvas = context.canvas();
    canvas.fill_rounded_rect(box, radius, mix_color(surface, context.color(PaletteColor::accent_subtle), selected));
    const Color base = context.is_high_contrast() ? context.color(PaletteColor::border) : border;
    canvas.stroke_rounded_rect(inset(box, width / 2), radius,
                               mix_color(base, context.color(PaletteColor::accent), selected), width);
}

}  // namespace win32_ui::modern
