// The button's measure, colours and painting, and the icon cache.
#include "win32_ui/modern/button.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::Image;
using ui::graphics::PaletteColor;
using ui::graphics::Size;
namespace drawable_state = ui::graphics::drawable_state;

namespace {

constexpr float minimum_width = 72;         // DIPs
constexpr float badge_room = 112;           // DIPs the badge takes from the label
constexpr float badge_minimum_width = 192;  // DIPs: narrower buttons draw no badge
constexpr float badge_width = 88;           // DIPs
constexpr float badge_trailing_gap = 10;    // DIPs between the badge and the trailing edge
constexpr float badge_vertical_gap = 7;     // DIPs above and below the badge
constexpr float badge_radius = 7;           // DIPs
constexpr float focus_inset = 3;            // DIPs
constexpr float focus_radius = 6;           // DIPs
constexpr float flat_outline_strength = 0.7f;

// Where the icon and the label start, by look.
struct IconPlacement {
    float inset;       // DIPs from the leading edge to the icon
    float glyph_edge;  // DIPs: the side of a glyph
};
constexpr IconPlacement flat_icon{8, 20};
constexpr IconPlacement solid_icon{18, 22};
constexpr float solid_label_inset = 50;       // DIPs from the leading edge to the label beside an icon
constexpr float flat_glyph_label_inset = 34;  // DIPs, beside a glyph
constexpr float flat_image_label_gap = 12;    // DIPs beyond a bitmap icon

float luminance(Color color) noexcept {
    return 299.0f * color.red + 587.0f * color.green + 114.0f * color.blue;
}

}  // namespace

const Image& ScaledIconCache::fit(const Image& source, std::uint32_t width, std::uint32_t height) {
    if (width != width_ || height != height_) {
        scaled_ = {};
        width_ = width;
        height_ = height;
        if (source.width() > width || source.height() > height) {
            // On failure scaled_ stays empty and the canvas stretches the source instead.
            (void)Image::scaled(source, width, height, scaled_);
        }
    }
    return scaled_.valid() ? scaled_ : source;
}

void ScaledIconCache::clear() noexcept {
    scaled_ = {};
    width_ = 0;
    height_ = 0;
}

Button::Button(std::uint32_t command_id, std::wstring text, IconGlyph glyph)
    : Interactive(WidgetRole::button, InteractionKind::invoke, {0, 44}), glyph_(glyph) {
    set_command_id(command_id);
    set_plain_text(std::move(text));
    set_text_style(TextStyle::strong);
}

Button& Button::on_invoked(std::function<void()> handler) {
    add_event_handler(EventKind::invoked, [handler = std::move(handler)](Event&) { handler(); });
    return *this;
}

Button& Button::set_icons(Image icon, Image dark_icon) {
    icon_ = std::move(icon);
    dark_icon_ = std::move(dark_icon);
    icon_cache_.clear();
    dark_icon_cache_.clear();
    invalidate_layout();
    invalidate();
    return *this;
}

Button& Button::set_icon_size(float size) {
    if (std::isfinite(size) && size > 0 && size != icon_size_) {
        icon_size_ = size;
        invalidate_layout();
        invalidate();
    }
    return *this;
}

Button& Button::set_glyph(IconGlyph glyph) {
    if (glyph != glyph_) {
        glyph_ = glyph;
        invalidate_layout();
        invalidate();
    }
    return *this;
}

Button& Button::set_flat(bool flat) {
    if (flat != flat_) {
        flat_ = flat;
        invalidate_layout();
        invalidate();
    }
    return *this;
}

Button& Button::set_framed(bool framed) {
    if (framed != framed_) {
        framed_ = framed;
        invalidate();
    }
    return *this;
}

Button& Button::set_default(bool is_default) {
    if (is_default != default_) {
        default_ = is_default;
        invalidate();
    }
    return *this;
}

Button& Button::set_text_alignment(std::uint32_t alignment) {
    if (alignment != text_alignment_) {
        text_alignment_ = alignment;
        invalidate();
    }
    return *this;
}

Button& Button::set_description(std::wstring description) {
    if (description != description_) {
        description_ = std::move(description);
        invalidate_layout();
    }
    return *this;
}

Size Button::measure_override(const ui::graphics::SizeConstraints& constraints, const layout::LayoutContext& context) {
    const Size label = estimate_text_size(text(), text_style(), context);
    float width = label.width + 32;
    if (glyph_ != IconGlyph::none || has_image()) {
        if (!flat_) {
            width = label.width + 68;
        } else {
            width = has_image() ? label.width + icon_size_ + 20 : label.width + 42;
        }
    }
    width = std::max({width, size_hint().width, minimum_width});
    float height = size_hint().height;
    if (!description_.empty()) {
        const Size badge = estimate_text_size(description_, TextStyle::caption, context);
        width = std::max({width + badge_room, badge_minimum_width, badge.width + 124});
        height = std::max(badge.height + 14, height);
    }
    return constraints.constrain({width, std::max(label.height, height)});
}

ButtonColors Button::colors(const PaintContext& context, float selected, float hovered, float pressed) const {
    const ButtonVariant variant = default_ ? ButtonVariant::accent : ButtonVariant::standard;
    const bool active = can_activate();
    InteractionState state = InteractionState::rest;
    if (!active) {
        state = InteractionState::disabled;
    } else if (context.is_pressed(*this)) {
        state = InteractionState::pressed;
    } else if (context.is_hovered(*this)) {
        state = InteractionState::hovered;
    }
    ButtonColors colors = context.button_colors(variant, state, is_selected());
    if (active && !context.is_high_contrast()) {
        // Fade between the looks of the states instead of snapping.
        colors = context.button_colors(variant, InteractionState::rest, false);
        colors = blend_button_colors(colors, context.button_colors(variant, InteractionState::rest, true), selected);
        colors = blend_button_colors(colors, context.button_colors(variant, InteractionState::hovered, is_selected()),
                                     hovered);
        colors = blend_button_colors(colors, context.button_colors(variant, InteractionState::pressed, is_selected()),
                                     pressed);
    }
    if (!framed_) {
        colors.text = context.color(active ? PaletteColor::text : PaletteColor::text_disabled);
    }
    return colors;
}

float Button::ButtonEmphasis::strongest() const noexcept {
    return std::max({selected, hovered, pressed});
}

bool Button::ButtonEmphasis::shown() const noexcept {
    return shows(selected) || shows(hovered) || shows(pressed);
}

void Button::draw_content(PaintContext& context) {
    const CanvasRect content = context.content_rect();
    const ButtonEmphasis emphasis{state_emphasis(context, *this, drawable_state::selected),
                                  state_emphasis(context, *this, drawable_state::hovered),
                                  state_emphasis(context, *this, drawable_state::pressed)};
    const ButtonColors colors = this->colors(context, emphasis.selected, emphasis.hovered, emphasis.pressed);
    draw_frame(context, content, colors, emphasis);

    const bool dark = context.is_high_contrast() ? luminance(colors.text) > 128000 : context.is_dark();
    const bool image_present = (dark ? dark_icon_ : icon_).valid();
    const bool has_icon = glyph_ != IconGlyph::none || image_present;
    if (has_icon) {
        draw_icon(context, content, dark, colors.text);
    }
    const bool badged = !description_.empty() && content.right - content.left >= context.scaled(badge_minimum_width);
    if (badged) {
        draw_badge(context, content, colors.text);
    }
    draw_label(context, label_rect(context, content, has_icon, image_present, badged), has_icon, colors.text);

    if (context.shows_focus_ring(*this)) {
        context.canvas().stroke_rounded_rect(inset(content, context.scaled(focus_inset)), context.scaled(focus_radius),
                                             context.focus_ring_color(), context.focus_ring_width());
    }
}

void Button::draw_frame(PaintContext& context, const CanvasRect& content, const ButtonColors& colors,
                        const ButtonEmphasis& emphasis) {
    ui::graphics::Canvas& canvas = context.canvas();
    const bool emphasised = emphasis.shown();
    const float radius = token_length(context, style_token::button_corner_radius, 8);
    const float width = outline_width(context);
    const bool high_contrast = context.is_high_contrast();
    const Color window = context.color(PaletteColor::window);

    if (framed_ && (!flat_ || emphasised)) {
        Color fill = colors.fill;
        if (flat_ && !high_contrast) {
            fill = context.is_dark() ? mix_color(window, colors.fill, emphasis.strongest())
                                     : mix_color(mix_color(window, context.color(PaletteColor::surface_hover),
                                                           std::max(emphasis.selected, emphasis.hovered)),
                                                 context.color(PaletteColor::surface_pressed), emphasis.pressed);
        }
        canvas.fill_rounded_rect(content, radius, fill);
    }
    if (framed_ && !flat_) {
        Color border = colors.border;
        if (!default_ && !emphasised && !high_contrast) {
            border = context.token_color(style_token::button_border_color,
                                         ui::graphics::mix(colors.border, 185, colors.fill));
        }
        canvas.stroke_rounded_rect(inset(content, width / 2), radius, border, width);
    } else if (framed_ && !high_contrast && !context.is_dark() && emphasised) {
        const float strength = flat_outline_strength * emphasis.strongest();
        canvas.stroke_rounded_rect(inset(content, width / 2), radius,
                                   mix_color(window, context.color(PaletteColor::border), strength), width);
    }
}

CanvasRect Button::label_rect(const PaintContext& context, const CanvasRect& content, bool has_icon, bool image_present,
                              bool badged) const {
    const bool right_to_left = context.is_right_to_left();
    CanvasRect label = content;
    if (has_icon) {
        const float leading = context.scaled(!flat_          ? solid_label_inset
                                             : image_present ? icon_size_ + flat_image_label_gap
                                                             : flat_glyph_label_inset);
        if (right_to_left) {
            label.right -= leading;
        } else {
            label.left += leading;
        }
    }
    if (badged) {
        const float room = context.scaled(badge_room);
        if (right_to_left) {
            label.left += room;
        } else {
            label.right -= room;
        }
    }
    label.left = std::clamp(label.left, content.left, content.right);
    label.right = std::clamp(label.right, content.left, content.right);
    return label;
}

void Button::draw_label(PaintContext& context, const CanvasRect& label, bool has_icon, Color color) {
    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(text_style()));
    style.color = color;
    style.horizontal_alignment = has_icon
                                     ? ui::graphics::HorizontalAlignment::leading
                                     : static_cast<ui::graphics::HorizontalAlignment>(std::min(text_alignment_, 2u));
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.end_ellipsis = true;
    context.canvas().draw_text(text(), label, context.with_direction(style));
}

void Button::draw_icon(PaintContext& context, const CanvasRect& content, bool dark, Color color) {
    const Image& source = dark ? dark_icon_ : icon_;
    const IconPlacement placement = flat_ ? flat_icon : solid_icon;
    const float edge = context.scaled(source.valid() ? icon_size_ : placement.glyph_edge);
    const float inset = context.scaled(placement.inset);
    const float left = context.is_right_to_left() ? content.right - inset - edge : content.left + inset;
    const float top = (content.top + content.bottom - edge) / 2;
    if (!source.valid()) {
        draw_glyph(context, glyph_, {left, top, left + edge, top + edge}, color, 1.5f * outline_width(context));
        return;
    }
    const auto pixels = static_cast<std::uint32_t>(std::max(1L, std::lround(edge)));
    const Image& drawn = (dark ? dark_icon_cache_ : icon_cache_).fit(source, pixels, pixels);
    const float x = std::round(left);
    const float y = std::round(top);
    context.canvas().draw_image(drawn, {x, y, x + static_cast<float>(pixels), y + static_cast<float>(pixels)}, 1.0f,
                                true);
}

void Button::draw_badge(PaintContext& context, const CanvasRect& content, Color color) {
    const float left = context.is_right_to_left() ? content.left + context.scaled(badge_trailing_gap)
                                                  : content.right - context.scaled(badge_width + badge_trailing_gap);
    const CanvasRect badge{left, content.top + context.scaled(badge_vertical_gap), left + context.scaled(badge_width),
                           content.bottom - context.scaled(badge_vertical_gap)};
    context.canvas().stroke_rounded_rect(badge, context.scaled(badge_radius), color, outline_width(context));
    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(TextStyle::caption));
    style.color = color;
    style.horizontal_alignment = ui::graphics::HorizontalAlignment::centre;
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.end_ellipsis = true;
    context.canvas().draw_text(description_, badge, context.with_direction(style));
}

TextButton::TextButton(std::uint32_t command_id, std::wstring text) : Button(command_id, std::move(text)) {
    set_flat(true);
    set_text_style(TextStyle::body);
}

}  // namespace win32_ui::modern
