// Coloured texts, application cells and network badges.
#include "Vantrel.App/cell_views.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/semantics.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::PaintContext;
using win32_ui::modern::TextStyle;
using win32_ui::ui::graphics::CanvasRect;
using win32_ui::ui::graphics::HorizontalAlignment;
using win32_ui::ui::graphics::Image;
using win32_ui::ui::graphics::PaletteColor;
using win32_ui::ui::graphics::TextDrawStyle;
using win32_ui::ui::graphics::VerticalAlignment;

constexpr float cell_height = 32;          // DIPs
constexpr float icon_size = 24;            // DIPs
constexpr float icon_gap = 8;              // DIPs after the icon
constexpr float badge_gap = 8;             // DIPs before the badge
constexpr float badge_minimum_room = 125;  // DIPs the cell needs after its icon to show a badge
constexpr float badge_width = 128;         // DIPs
constexpr float blocked_badge_width = 74;  // DIPs: "Blocked" is shorter
constexpr float badge_height = 22;         // DIPs
constexpr float wrapping_height = 44;      // DIPs: a body text this high wraps

// Light and dark colour of each kind, by value.
constexpr std::array<std::array<Color, 2>, 16> kind_colors = {{
    {Color{0, 0, 0}, Color{0, 0, 0}},
    {Color{92, 92, 92}, Color{179, 179, 179}},
    {Color{37, 99, 184}, Color{102, 169, 255}},
    {Color{8, 126, 106}, Color{85, 214, 181}},
    {Color{76, 111, 151}, Color{145, 185, 231}},
    {Color{77, 117, 110}, Color{140, 190, 178}},
    {Color{23, 105, 170}, Color{117, 191, 255}},
    {Color{107, 111, 118}, Color{168, 173, 181}},
    {Color{147, 96, 0}, Color{242, 198, 109}},
    {Color{180, 35, 24}, Color{242, 112, 112}},
    {Color{81, 70, 165}, Color{170, 162, 255}},
    {Color{123, 75, 162}, Color{208, 160, 242}},
    {Color{62, 111, 143}, Color{141, 197, 229}},
    {Color{8, 126, 106}, Color{102, 212, 185}},
    {Color{54, 95, 173}, Color{145, 177, 255}},
    {Color{123, 75, 162}, Color{208, 160, 242}},
}};

TextDrawStyle draw_style(const PaintContext& context, TextStyle style, Color color, HorizontalAlignment alignment) {
    TextDrawStyle draw;
    draw.font = context.font(static_cast<std::uint32_t>(style));
    draw.color = color;
    draw.horizontal_alignment = alignment;
    draw.vertical_alignment = VerticalAlignment::centre;
    draw.single_line = true;
    draw.end_ellipsis = true;
    return context.with_direction(draw);
}

// Draws the rounded badge of `state` at the trailing edge of `area` (its leading edge right
// to left) and answers its width in canvas units.
float draw_badge(PaintContext& context, const CanvasRect& area, NetworkBlockState state, std::wstring_view text,
                 TextStyle style) {
    const float width = context.scaled(state == NetworkBlockState::blocked ? blocked_badge_width : badge_width);
    const float height = context.scaled(badge_height);
    const float left = context.is_right_to_left() ? area.left : area.right - width;
    const float top = (area.top + area.bottom - height) / 2;
    const CanvasRect badge{left, top, left + width, top + height};
    const bool high_contrast = context.is_high_contrast();
    const Color fill =
        high_contrast ? context.color(PaletteColor::surface) : badge_fill_color(state, context.is_dark());
    const Color outline =
        high_contrast ? context.color(PaletteColor::text) : badge_stroke_color(state, context.is_dark());
    context.canvas().fill_rounded_rect(badge, height / 2, fill);
    context.canvas().stroke_rounded_rect(badge, height / 2, outline, context.scaled(1));
    context.canvas().draw_text(text, badge, draw_style(context, style, outline, HorizontalAlignment::centre));
    return width;
}

}  // namespace

Color semantic_color(SemanticKind kind, bool dark) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < kind_colors.size() ? kind_colors[index][dark ? 1 : 0] : Color{0, 0, 0};
}

Color badge_fill_color(NetworkBlockState state, bool dark) noexcept {
    if (state == NetworkBlockState::blocked) {
        return dark ? Color{69, 37, 42} : Color{255, 224, 224};
    }
    return dark ? Color{65, 52, 31} : Color{255, 239, 204};
}

Color badge_stroke_color(NetworkBlockState state, bool dark) noexcept {
    if (state == NetworkBlockState::blocked) {
        return dark ? Color{255, 155, 155} : Color{151, 32, 32};
    }
    return dark ? Color{245, 204, 126} : Color{133, 78, 0};
}

SemanticWidget::SemanticWidget(win32_ui::ui::graphics::Size size_hint)
    : Widget(win32_ui::modern::WidgetRole::text, size_hint) {}

void SemanticWidget::set_kind(SemanticKind kind) {
    if (kind != kind_) {
        kind_ = kind;
        invalidate();
    }
}

void SemanticWidget::set_kind_and_text(SemanticKind kind, std::wstring text) {
    if (kind == kind_ && text == this->text()) {
        return;
    }
    kind_ = kind;
    set_plain_text(std::move(text));
    invalidate();
}

Color SemanticWidget::text_color(const PaintContext& context) const {
    if (!is_enabled()) {
        return context.color(PaletteColor::text_disabled);
    }
    if (kind_ == SemanticKind::plain || context.is_high_contrast() ||
        (parent() != nullptr && parent()->is_selected())) {
        return context.color(PaletteColor::text);
    }
    return semantic_color(kind_, context.is_dark());
}

SemanticText::SemanticText(std::wstring text, SemanticKind kind, TextStyle style) : SemanticWidget({0, cell_height}) {
    set_plain_text(std::move(text));
    set_kind(kind);
    set_text_style(style);
}

void SemanticText::draw_content(PaintContext& context) {
    TextDrawStyle style = draw_style(context, text_style(), text_color(context), HorizontalAlignment::leading);
    style.single_line = !(text_style() == TextStyle::body && content_bounds().height >= wrapping_height);
    context.canvas().draw_text(text(), context.content_rect(), style);
}

ApplicationCell::ApplicationCell() : SemanticWidget({0, cell_height}) {
    set_text_style(TextStyle::body);
}

void ApplicationCell::set_icon(const Image& icon) {
    if (icon.pixels().data() == icon_.pixels().data()) {
        return;
    }
    icon_ = icon;
    scaled_icon_ = {};
    scaled_size_ = 0;
    invalidate();
}

void ApplicationCell::set_badge(NetworkBlockState state, std::wstring text) {
    if (state == badge_state_ && text == badge_text_) {
        return;
    }
    badge_state_ = state;
    badge_text_ = std::move(text);
    invalidate();
}

void ApplicationCell::draw_content(PaintContext& context) {
    CanvasRect area = context.content_rect();
    const bool right_to_left = context.is_right_to_left();
    if (icon_.valid()) {
        const float size = context.scaled(icon_size);
        const float x = std::round(right_to_left ? area.right - size : area.left);
        const float y = std::round((area.top + area.bottom - size) / 2);
        const std::int32_t pixels = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::round(size)));
        if (pixels != scaled_size_) {
            scaled_icon_ = {};
            scaled_size_ = pixels;
            const auto side = static_cast<std::uint32_t>(pixels);
            if (side < icon_.width() || side < icon_.height()) {
                // A failed scaling leaves the copy empty: the icon itself is drawn instead.
                (void)Image::scaled(icon_, side, side, scaled_icon_);
            }
        }
        const Image& image = scaled_icon_.valid() ? scaled_icon_ : icon_;
        const auto side = static_cast<float>(pixels);
        context.canvas().draw_image(image, {x, y, x + side, y + side}, 1.0f, true);
        const float used = size + context.scaled(icon_gap);
        (right_to_left ? area.right : area.left) += right_to_left ? -used : used;
    }
    if (badge_state_ != NetworkBlockState::none && !badge_text_.empty() &&
        area.right - area.left > context.scaled(badge_minimum_room)) {
        const float used =
            draw_badge(context, area, badge_state_, badge_text_, TextStyle::caption) + context.scaled(badge_gap);
        (right_to_left ? area.left : area.right) += right_to_left ? used : -used;
    }
    context.canvas().draw_text(text(), area,
                               draw_style(context, text_style(), text_color(context), HorizontalAlignment::leading));
}

void ApplicationCell::describe_semantics(win32_ui::modern::Semantics& semantics) const {
    SemanticWidget::describe_semantics(semantics);
    if (badge_state_ != NetworkBlockState::none && !badge_text_.empty()) {
        semantics.name += L" \u00B7 ";
        semantics.name += badge_text_;
    }
}

NetworkBadge::NetworkBadge() : Widget(win32_ui::modern::WidgetRole::text, {132, cell_height}) {
    set_text_style(TextStyle::caption);
}

void NetworkBadge::set_state_and_text(NetworkBlockState state, std::wstring text) {
    if (state == state_ && text == this->text()) {
        return;
    }
    state_ = state;
    set_plain_text(std::move(text));
    invalidate();
}

void NetworkBadge::draw_content(PaintContext& context) {
    if (state_ == NetworkBlockState::none || text().empty()) {
        return;
    }
    draw_badge(context, context.content_rect(), state_, text(), text_style());
}

}  // namespace vantrel::ui
