// The scroll bars: their extent, thumb geometry, pointer and key input, semantics and drawing.
#include "win32_ui/modern/scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_colors.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern::detail {

using ui::graphics::CanvasRect;
using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Size;

namespace {

constexpr float overflow_tolerance = 0.01f;  // of overflow too small to scroll
constexpr float track_inset = 4;             // DIPs between the bar's edges and its track
constexpr float track_thickness = 6;
constexpr float minimum_thumb = 28;
constexpr float corner_radius = 3;
constexpr float offset_tolerance = 0.001f;
constexpr float key_step_fraction = 0.1f;  // of the viewport per Left or Right
constexpr float minimum_key_step = 16;

}  // namespace

ScrollBar::ScrollBar(ScrollAxis axis, bool keyboard_focusable) : axis_(axis), keyboard_focusable_(keyboard_focusable) {
    set_focusable(false);
    set_clip_to_bounds(true);
}

float ScrollBar::range() const noexcept {
    return scrollable_ ? std::max(content_ - viewport_, 0.0f) : 0.0f;
}

void ScrollBar::update(float viewport, float content, float offset, layout::FlowDirection direction, bool scrollable) {
    const bool was_shown = shown_;
    const float old_viewport = viewport_;
    const float old_content = content_;
    const float old_offset = offset_;
    const layout::FlowDirection old_direction = flow_direction_;
    const bool was_scrollable = scrollable_;

    viewport_ = finite_length(viewport);
    content_ = std::max(finite_length(content), viewport_);
    flow_direction_ = direction;
    scrollable_ = scrollable;
    offset_ = std::min(finite_length(offset), range());

    const bool overflow = scrollable_ && content_ - viewport_ > overflow_tolerance;
    shown_ = policy_ == ScrollBarPolicy::always || (policy_ == ScrollBarPolicy::automatic && overflow);
    const bool focusable = keyboard_focusable_ && shown_ && overflow;
    if (focusable_flag() != focusable) {
        set_focusable(focusable);
    }
    if (!shown_ || !overflow) {
        end_drag();
    }
    if (shown_ != was_shown) {
        invalidate_layout();
    }
    if (shown_ != was_shown || viewport_ != old_viewport || content_ != old_content || offset_ != old_offset ||
        flow_direction_ != old_direction || scrollable_ != was_scrollable) {
        invalidate();
        notify_semantics_changed();
    }
}

void ScrollBar::set_policy(ScrollBarPolicy policy) {
    if (policy == policy_) {
        return;
    }
    policy_ = policy;
    if (policy_ == ScrollBarPolicy::never) {
        end_drag();
    }
    invalidate_layout();
    invalidate();
    notify_semantics_changed();
}

void ScrollBar::set_offset(float offset) {
    const float clamped = std::min(finite_length(offset), range());
    if (std::abs(clamped - offset_) <= offset_tolerance) {
        return;
    }
    offset_ = clamped;
    invalidate();
    notify_semantics_changed();
    if (on_scroll_) {
        on_scroll_(clamped);
    }
}

float ScrollBar::track_length() const noexcept {
    const float length = axis_ == ScrollAxis::horizontal ? bounds().width : bounds().height;
    return std::max(length - 2 * track_inset, 0.0f);
}

float ScrollBar::along(Point local) const noexcept {
    return axis_ == ScrollAxis::horizontal ? local.x : local.y;
}

ScrollBar::ThumbSpan ScrollBar::thumb_span() const noexcept {
    const float track = track_length();
    if (track == 0) {
        return {track_inset, 0};
    }
    const float ratio = content_ > 0 ? std::clamp(viewport_ / content_, 0.0f, 1.0f) : 1.0f;
    const float length = std::min(std::max(track * ratio, minimum_thumb), track);
    const float scroll_range = range();
    const float t = scroll_range > 0 ? offset_ / scroll_range : 0.0f;
    return {track_inset + std::max(track - length, 0.0f) * (is_mirrored() ? 1 - t : t), length};
}

Rect ScrollBar::thumb_rect() const noexcept {
    const ThumbSpan span = thumb_span();
    if (axis_ == ScrollAxis::horizontal) {
        return {span.start, track_inset, span.length, track_thickness};
    }
    return {track_inset, span.start, track_thickness, span.length};
}

float ScrollBar::offset_at(float position) const noexcept {
    const float free = std::max(track_length() - thumb_span().length, 0.0f);
    if (free == 0) {
        return 0;
    }
    const float t = std::clamp((position - track_inset) / free, 0.0f, 1.0f);
    return range() * (is_mirrored() ? 1 - t : t);
}

void ScrollBar::end_drag() {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    set_pressed(false);
    invalidate();
}

CursorKind ScrollBar::cursor_at(Point) const {
    return is_enabled() && scrollable_ && range() > 0 ? CursorKind::hand : CursorKind::arrow;
}

bool ScrollBar::is_hit_testable() const {
    return is_enabled() && shown_;
}

Size ScrollBar::measure_override(const ui::graphics::SizeConstraints& constraints, const layout::LayoutContext&) {
    if (axis_ == ScrollAxis::horizontal) {
        return constraints.constrain({viewport_, thickness()});
    }
    return constraints.constrain({thickness(), std::isfinite(constraints.max_height) ? constraints.max_height : 0});
}

bool ScrollBar::on_pointer(PointerEvent& event) {
    if (!shown_) {
        return false;
    }
    const float position = along(event.local_position);
    if (event.action == PointerAction::down) {
        if (!scrollable_ || range() == 0) {
            return true;
        }
        ThumbSpan thumb = thumb_span();
        const Rect box = thumb_rect();
        const Point local = event.local_position;
        if (!(local.x >= box.x && local.x < box.x + box.width && local.y >= box.y && local.y < box.y + box.height)) {
            set_offset(offset_at(position - thumb.length * 0.5f));
            thumb = thumb_span();
        }
        dragging_ = true;
        drag_pointer_id_ = event.pointer_id;
        drag_start_thumb_ = thumb.start;
        drag_start_ = position;
        set_pressed(true);
        request_focus(FocusOrigin::pointer);
        return true;
    }
    if (!dragging_ || event.pointer_id != drag_pointer_id_) {
        return false;
    }
    if (event.action == PointerAction::move) {
        set_offset(offset_at(drag_start_thumb_ + position - drag_start_));
    } else if (event.action == PointerAction::up || event.action == PointerAction::cancel) {
        end_drag();
    }
    return true;
}

void ScrollBar::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::slider;
    semantics.included = shown_;
    semantics.focusable = shown_ && focusable_flag();
    semantics.has_range = true;
    semantics.range_minimum = 0;
    semantics.range_maximum = range();
    semantics.range_value = offset_;
    semantics.range_step = 1;
    if (range() > 0) {
        semantics.add_actions(semantics_action::set_range_value);
    }
}

bool ScrollBar::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action != semantics_action::set_range_value || !scrollable_ || range() <= 0) {
        return false;
    }
    set_offset(static_cast<float>(request.value));
    return true;
}

void ScrollBar::draw_content(PaintContext& context) {
    if (!shown_) {
        return;
    }
    const TableColors colors = table_colors(context);
    const CanvasRect box = context.bounds_rect();
    ui::graphics::Canvas& canvas = context.canvas();
    canvas.fill_rect(box, colors.bar_background);
    const float inset = context.scaled(track_inset);
    const float across = context.scaled(track_inset + track_thickness);
    const float radius = context.scaled(corner_radius);
    const ThumbSpan thumb = thumb_span();
    const ui::graphics::Color thumb_color = dragging_ ? colors.bar_thumb_dragging : colors.bar_thumb;
    if (axis_ == ScrollAxis::horizontal) {
        const float bottom = box.top + across;
        canvas.fill_rounded_rect(
            {box.left + inset, box.top + inset, box.left + context.scaled(track_length()) + inset, bottom}, radius,
            colors.bar_track);
        canvas.fill_rounded_rect({box.left + context.scaled(thumb.start), box.top + inset,
                                  box.left + context.scaled(thumb.start + thumb.length), bottom},
                                 radius, thumb_color);
        return;
    }
    const float right = box.left + across;
    canvas.fill_rounded_rect(
        {box.left + inset, box.top + inset, right, box.top + context.scaled(track_length()) + inset}, radius,
        colors.bar_track);
    canvas.fill_rounded_rect({box.left + inset, box.top + context.scaled(thumb.start), right,
                              box.top + context.scaled(thumb.start + thumb.length)},
                             radius, thumb_color);
}

void ScrollBar::draw_overlay(PaintContext& context) {
    View::draw_overlay(context);
    if (shown_) {
        draw_inset_focus_ring(context, *this);
    }
}

HorizontalScrollBar::HorizontalScrollBar() : ScrollBar(ScrollAxis::horizontal, true) {}

bool HorizontalScrollBar::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || !can_scroll()) {
        return false;
    }
    if (event.key != Key::left && event.key != Key::right) {
        return false;
    }
    const float step = std::max(viewport() * key_step_fraction, minimum_key_step);
    const bool forward = (event.key == Key::right) != is_mirrored();
    set_offset(offset() + (forward ? step : -step));
    return true;
}

VerticalScrollBar::VerticalScrollBar() : ScrollBar(ScrollAxis::vertical, false) {}

}  // namespace win32_ui::modern::detail
