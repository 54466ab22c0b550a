// The check box's measure and painting.
#include "win32_ui/modern/check_box.h"

#include <algorithm>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::Point;
using ui::graphics::Size;
namespace drawable_state = ui::graphics::drawable_state;

namespace {

constexpr float box_side = 20;       // DIPs
constexpr float box_radius = 4;      // DIPs
constexpr float label_gap = 8;       // DIPs between the box and the label
constexpr float box_and_gap = 28;    // DIPs the box takes from the measured width
constexpr float focus_outset = 3;    // DIPs
constexpr float focus_radius = 11;   // DIPs
constexpr float hover_tint = 0.12f;  // how far hovering shades the box

}  // namespace

CheckBox::CheckBox(std::uint32_t command_id, std::wstring text, bool checked)
    : Interactive(WidgetRole::check_box, InteractionKind::toggle, {0, 32}) {
    set_command_id(command_id);
    set_plain_text(std::move(text));
    set_checked(checked);
}

CheckBox& CheckBox::on_checked_changed(std::function<void(bool checked)> handler) {
    add_event_handler(EventKind::toggled, [handler = std::move(handler)](Event& event) { handler(event.checked); });
    return *this;
}

Size CheckBox::measure_override(const ui::graphics::SizeConstraints& constraints,
                                const layout::LayoutContext& context) {
    const Size label = estimate_text_size(text(), text_style(), context);
    const Size hint = size_hint();
    return constraints.constrain(
        {std::max({hint.width, box_and_gap, label.width + box_and_gap}), std::max(label.height, hint.height)});
}

void CheckBox::draw_content(PaintContext& context) {
    ui::graphics::Canvas& canvas = context.canvas();
    const CanvasRect content = context.content_rect();
    const float side = context.scaled(box_side);
    const float top = (content.top + content.bottom - side) / 2;
    const float left = context.is_right_to_left() ? content.right - side : content.left;
    const CanvasRect box{left, top, left + side, top + side};
    const float width = stroke_width(context, 1);

    const float checked = state_emphasis(context, *this, drawable_state::checked);
    Color fill = mix_color(context.color(PaletteColor::surface), context.color(PaletteColor::accent), checked);
    if (can_activate() && !context.is_high_contrast()) {
        fill = mix_color(fill, context.color(PaletteColor::surface_hover),
                         hover_tint * state_emphasis(context, *this, drawable_state::hovered));
    }
    const float radius = context.scaled(box_radius);
    canvas.fill_rounded_rect(box, radius, fill);
    canvas.stroke_rounded_rect(
        inset(box, width / 2), radius,
        mix_color(context.color(PaletteColor::border_strong), context.color(PaletteColor::accent), checked), width);

    if (checked > 0.5f) {
        // The mark reads the same either way round, so it is not mirrored.
        const auto at = [&](float x, float y) {
            return Point{box.left + context.scaled(x), box.top + context.scaled(y)};
        };
        const Color mark = context.color(PaletteColor::on_accent);
        const float mark_width = context.scaled(2);
        canvas.draw_line(at(5, 10), at(9, 14), mark, mark_width);
        canvas.draw_line(at(9, 14), at(16, 6), mark, mark_width);
    }

    CanvasRect label = content;
    if (context.is_right_to_left()) {
        label.right = box.left - context.scaled(label_gap);
    } else {
        label.left = box.right + context.scaled(label_gap);
    }
    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(TextStyle::body));
    style.color = context.color(can_activate() ? PaletteColor::text : PaletteColor::text_disabled);
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.end_ellipsis = true;
    canvas.draw_text(text(), label, context.with_direction(style));

    if (context.shows_focus_ring(*this)) {
        canvas.stroke_rounded_rect(inset(context.bounds_rect(), -context.scaled(focus_outset)),
                                   context.scaled(focus_radius), context.focus_ring_color(),
                                   context.focus_ring_width());
    }
}

}  // namespace win32_ui::modern
