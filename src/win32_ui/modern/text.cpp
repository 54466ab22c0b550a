// The label widget: its measure and its single-line or wrapping text.
#include "win32_ui/modern/text.h"

#include <algorithm>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern {

using ui::graphics::PaletteColor;
using ui::graphics::Size;

namespace {

constexpr float wrapping_height = 44;  // DIPs: a body text box this high holds more than one line

}  // namespace

Text::Text(LocalizedText text, TextStyle style, Size size_hint) : Widget(WidgetRole::text, size_hint) {
    set_text(std::move(text));
    set_text_style(style);
}

Text::Text(std::wstring text, TextStyle style, Size size_hint)
    : Text(LocalizedText::literal(std::move(text)), style, size_hint) {}

Size Text::measure_override(const ui::graphics::SizeConstraints& constraints, const layout::LayoutContext& context) {
    const Size line = estimate_text_size(text(), text_style(), context);
    const Size hint = size_hint();
    return constraints.constrain({std::max({hint.width, 0.0f, line.width}), std::max(line.height, hint.height)});
}

void Text::draw_content(PaintContext& context) {
    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(text_style()));
    style.color = context.color(is_enabled() ? PaletteColor::text : PaletteColor::text_disabled);
    style.horizontal_alignment = ui::graphics::HorizontalAlignment::leading;
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.end_ellipsis = true;
    style.single_line = !(text_style() == TextStyle::body && content_bounds().height >= wrapping_height);
    context.canvas().draw_text(text(), context.content_rect(), context.with_direction(style));
}

}  // namespace win32_ui::modern
