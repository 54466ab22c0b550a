// The paint context: canvas rectangles and transforms of the views being painted, culling,
// interaction tests and the colours derived from the palette.
#include "win32_ui/modern/paint_context.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Transform;

namespace {

constexpr float smallest_scale = 0.0001f;
constexpr float cull_slack = 4;  // DIPs around a view that still count as the view

bool is_finite(const CanvasRect& rect) noexcept {
    return std::isfinite(rect.left) && std::isfinite(rect.top) && std::isfinite(rect.right) &&
           std::isfinite(rect.bottom);
}

bool overlaps(const CanvasRect& area, const CanvasRect& dirty) noexcept {
    return area.right > dirty.left && area.left < dirty.right && area.bottom > dirty.top && area.top < dirty.bottom;
}

}  // namespace

PaintContext::PaintContext(ui::graphics::Canvas& canvas, const ui::graphics::RenderPalette& palette, float scale,
                           float scroll_offset, const View* hovered, const View* pressed, const View* focused,
                           bool focus_rings_enabled, bool focus_visible, bool right_to_left, std::optional<Rect> dirty)
    : canvas_(&canvas),
      palette_(&palette),
      scale_(scale > smallest_scale ? scale : smallest_scale),
      scroll_offset_(scroll_offset),
      hovered_(hovered),
      pressed_(pressed),
      focused_(focused),
      focus_rings_enabled_(focus_rings_enabled),
      focus_visible_(focus_visible),
      right_to_left_(right_to_left) {
    if (!dirty || !std::isfinite(dirty->x) || !std::isfinite(dirty->y) || !std::isfinite(dirty->width) ||
        !std::isfinite(dirty->height) || !(dirty->width > 0) || !(dirty->height > 0)) {
        return;
    }
    const CanvasRect area = to_canvas(*dirty);
    if (is_finite(area) && area.left < area.right && area.top < area.bottom) {
        dirty_ = area;
    }
}

ui::graphics::TextDrawStyle PaintContext::with_direction(ui::graphics::TextDrawStyle style) const noexcept {
    style.direction =
        right_to_left_ ? ui::graphics::TextDirection::right_to_left : ui::graphics::TextDirection::left_to_right;
    return style;
}

CanvasRect PaintContext::to_canvas(const Rect& rect) const noexcept {
    return {rect.x * scale_, (rect.y - scroll_offset_) * scale_, (rect.x + rect.width) * scale_,
            (rect.y + rect.height - scroll_offset_) * scale_};
}

CanvasRect PaintContext::bounds_rect() const noexcept {
    return current_ != nullptr ? to_canvas(current_->bounds()) : CanvasRect{};
}

CanvasRect PaintContext::content_rect() const noexcept {
    return current_ != nullptr ? to_canvas(current_->content_bounds()) : CanvasRect{};
}

Transform PaintContext::canvas_transform_of(const View& view) const {
    const float scale = std::isfinite(scale_) && scale_ > 0 ? scale_ : 1.0f;
    Transform render = view.transform();
    render.dx *= scale;
    render.dy *= scale;
    const Rect& box = view.bounds();
    const Point origin = view.transform_origin();
    const float origin_x = std::isfinite(origin.x) ? origin.x : 0.5f;
    const float origin_y = std::isfinite(origin.y) ? origin.y : 0.5f;
    const float pivot_x = box.x * scale + box.width * scale * origin_x;
    const float pivot_y = (box.y - scroll_offset_) * scale + box.height * scale * origin_y;
    return Transform::multiply(Transform::multiply(Transform::translation(-pivot_x, -pivot_y), render),
                               Transform::translation(pivot_x, pivot_y));
}

bool PaintContext::intersects_dirty(const View& view) const {
    if (!dirty_) {
        return true;
    }
    const Rect& box = view.bounds();
    // A view that clips to its bounds draws nothing beyond them, so one that only touches the
    // dirty area is left out rather than drawn within clips that do not meet (which Wine's
    // Direct2D does not always honour: rows below a table's header then covered it).
    const float slack = view.clips_to_bounds() ? 0.0f : cull_slack;
    const CanvasRect area = to_canvas({box.x - slack, box.y - slack, box.width + 2 * slack, box.height + 2 * slack});
    const Transform mapping = view.transform() == Transform::identity()
                                  ? transform_
                                  : Transform::multiply(canvas_transform_of(view), transform_);
    if (mapping == Transform::identity()) {
        return overlaps(area, *dirty_);
    }
    CanvasRect mapped;
    if (mapping.m12 != 0 || mapping.m21 != 0) {
        const std::array<Point, 4> corners{mapping.apply({area.left, area.top}), mapping.apply({area.right, area.top}),
                                           mapping.apply({area.left, area.bottom}),
                                           mapping.apply({area.right, area.bottom})};
        mapped = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
        for (const Point& corner : corners) {
            if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) {
                return true;
            }
            mapped = {std::min(mapped.left, corner.x), std::min(mapped.top, corner.y), std::max(mapped.right, corner.x),
                      std::max(mapped.bottom, corner.y)};
        }
    } else {
        const float left = area.left * mapping.m11 + mapping.dx;
        const float right = area.right * mapping.m11 + mapping.dx;
        const float top = area.top * mapping.m22 + mapping.dy;
        const float bottom = area.bottom * mapping.m22 + mapping.dy;
        mapped = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
        if (!is_finite(mapped)) {
            return true;
        }
    }
    return overlaps(mapped, *dirty_);
}

PaintSave PaintContext::enter(const View& view) {
    const PaintSave saved{current_, transform_, opacity_};
    current_ = &view;
    if (view.transform() != Transform::identity()) {
        transform_ = Transform::multiply(canvas_transform_of(view), transform_);
    }
    const float opacity = view.opacity() * saved.opacity;
    opacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
    canvas_->set_transform(transform_);
    canvas_->set_opacity(opacity_);
    if (view.clips_to_bounds()) {
        canvas_->clip_rect(to_canvas(view.bounds()));
    }
    return saved;
}

void PaintContext::leave(const PaintSave& saved) noexcept {
    current_ = saved.view;
    transform_ = saved.transform;
    opacity_ = saved.opacity;
}

bool PaintContext::is_hovered(const View& view) const noexcept {
    return &view == hovered_ || view.is_hovered();
}

bool PaintContext::is_pressed(const View& view) const noexcept {
    return &view == pressed_ || view.is_pressed();
}

bool PaintContext::is_focused(const View& view) const noexcept {
    return &view == focused_ || view.is_focused();
}

bool PaintContext::shows_focus_ring(const View& view) const noexcept {
    return focus_rings_enabled_ && focus_visible_ && is_focused(view);
}

Color PaintContext::focus_ring_color() const noexcept {
    return ui::graphics::focus_ring_color(*palette_);
}

float PaintContext::focus_ring_width() const noexcept {
    // Two DIPs, as the system's focus visuals, so the ring reads at a glance beside a one-DIP
    // border. Never below a pixel: a thinner ring between two pixel centres covers none of
    // them, and a renderer that does not anti-alias (Direct2D under Wine) then draws only its
    // corners.
    constexpr float ring_width = 2;  // DIPs
    return std::max(scale_ * ring_width, 1.0f);
}

ButtonColors PaintContext::button_colors(ButtonVariant variant, InteractionState state, bool selected) const noexcept {
    if (variant > ButtonVariant::toggle) {
        variant = ButtonVariant::standard;
    }
    const bool pressed = state == InteractionState::pressed;
    const bool hovered = state == InteractionState::hovered;
    const auto pick = [&](PaletteColor on_press, PaletteColor on_hover, PaletteColor at_rest) {
        return color(pressed ? on_press : hovered ? on_hover : at_rest);
    };
    if (state == InteractionState::disabled) {
        return {color(PaletteColor::surface_pressed), color(PaletteColor::border), color(PaletteColor::text_disabled)};
    }
    const bool plain = variant == ButtonVariant::standard || variant == ButtonVariant::toggle;
    if (palette_->high_contrast && palette_->dark && (pressed || hovered) && plain) {
        return {color(PaletteColor::accent), color(PaletteColor::accent), color(PaletteColor::on_accent)};
    }
    if (variant == ButtonVariant::accent) {
        const Color fill = pick(PaletteColor::accent_pressed, PaletteColor::accent_hover, PaletteColor::accent);
        return {fill, fill, color(PaletteColor::on_accent)};
    }
    if (variant == ButtonVariant::danger) {
        const Color fill = pick(PaletteColor::danger_pressed, PaletteColor::danger_hover, PaletteColor::danger);
        return {fill, fill, color(PaletteColor::on_danger)};
    }
    if (variant == ButtonVariant::toggle && selected) {
        return {color(pressed ? PaletteColor::accent_pressed : PaletteColor::accent_subtle),
                color(PaletteColor::accent), color(pressed ? PaletteColor::on_accent : PaletteColor::text)};
    }
    return {pick(PaletteColor::surface_pressed, PaletteColor::surface_hover, PaletteColor::surface),
            color(selected ? PaletteColor::accent : PaletteColor::border), color(PaletteColor::text)};
}

Color PaintContext::token_color(std::uint64_t token, Color fallback) const {
    return current_ != nullptr ? current_->find_color_override(token).value_or(fallback) : fallback;
}

float PaintContext::token_metric(std::uint64_t token, float fallback) const {
    return current_ != nullptr ? current_->find_metric_override(token).value_or(fallback) : fallback;
}

}  // namespace win32_ui::modern
