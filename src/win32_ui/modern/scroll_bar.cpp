// The horizontal scroll bar: its extent, thumb geometry, pointer and key input, semantics
// and drawing.
#include "win32_ui/modern/scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_colors.h"

namespace win32_ui::modern::detail {

using ui::graphics::CanvasRect;
using ui::graphics::Rect;
using ui::graphics::Size;

namespace {

constexpr float overflow_tolerance = 0.01f;  // DIPs of overflow too small to scroll
constexpr float track_inset = 4;             // DIPs between the bar's edges and its track
constexpr float track_thickness = 6;
constexpr float minimum_thumb = 28;
constexpr float corner_radius = 3;
constexpr float offset_tolerance = 0.001f;
constexpr float key_step_fraction = 0.1f;  // of the viewport per Left or Right
constexpr float minimum_key_step = 16;

}  // namespace

HorizontalScrollBar::HorizontalScrollBar() {
    set_focusable(false);
    set_clip_to_bounds(true);
}

float HorizontalScrollBar::range() const noexcept {
    return scrollable_ ? std::max(content_width_ - viewport_width_, 0.0f) : 0.0f;
}

void HorizontalScrollBar::update(float viewport_width, float content_width, float offset,
                                 layout::FlowDirection direction, bool scrollable) {
    const bool was_shown = shown_;
    const float old_viewport = viewport_width_;
    const float old_content = content_width_;
    const float old_offset = offset_;
    const layout::FlowDirection old_direction = flow_direction_;
    const bool was_scrollable = scrollable_;

    viewport_width_ = finite_length(viewport_width);
    content_width_ = std::max(finite_length(content_width), viewport_width_);
    flow_direction_ = direction;
    scrollable_ = scrollable;
    offset_ = std::min(finite_length(offset), range());

    const bool overflow = scrollable_ && content_width_ - viewport_width_ > overflow_tolerance;
    shown_ = policy_ == ScrollBarPolicy::always || (policy_ == ScrollBarPolicy::automatic && overflow);
    if (focusable_flag() != (shown_ && overflow)) {
        set_focusable(shown_ && overflow);
    }
    if (!shown_ || !overflow) {
        end_drag();
    }
    if (shown_ != was_shown) {
        invalidate_layout();
    }
    if (shown_ != was_shown || viewport_width_ != old_viewport || content_width_ != old_content ||
        offset_ != old_offset || flow_direction_ != old_direction || scrollable_ != was_scrollable) {
        invalidate();
        notify_semantics_changed();
    }
}

void HorizontalScrollBar::set_policy(ScrollBarPolicy policy) {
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

void HorizontalScrollBar::set_offset(float offset) {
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

float HorizontalScrollBar::track_length() const noexcept {
    return std::max(bounds().width - 2 * track_inset, 0.0f);
}

Rect HorizontalScrollBar::thumb_rect() const noexcept {
    const float track = track_length();
    if (track == 0) {
        return {track_inset, track_inset, 0, track_thickness};
    }
    const float ratio = content_width_ > 0 ? std::clamp(viewport_width_ / content_width_, 0.0f, 1.0f) : 1.0f;
    const float length = std::min(std::max(track * ratio, minimum_thumb), track);
    const float scroll_range = range();
    const float t = scroll_range > 0 ? offset_ / scroll_range : 0.0f;
    const float x = track_inset + std::max(track - length, 0.0f) * (is_mirrored() ? 1 - t : t);
    return {x, track_inset, length, track_thickness};
}

float HorizontalScrollBar::offset_at(float x) const noexcept {
    const float free = std::max(track_length() - thumb_rect().width, 0.0f);
    if (free == 0) {
        return 0;
    }
    const float t = std::clamp((x - track_inset) / free, 0.0f, 1.0f);
    return range() * (is_mirrored() ? 1 - t : t);
}

void HorizontalScrollBar::end_drag() {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    set_pressed(false);
    invalidate();
}

CursorKind HorizontalScrollBar::cursor_at(ui::graphics::Point) const {
    return is_enabled() && scrollable_ && range() > 0 ? CursorKind::hand : CursorKind::arrow;
}

bool HorizontalScrollBar::is_hit_testable() const {
    return is_enabled() && shown_;
}

Size HorizontalScrollBar::measure_override(const ui::graphics::SizeConstraints& constraints,
                                           const layout::LayoutContext&) {
    return constraints.constrain({viewport_width_, thickness()});
}

bool HorizontalScrollBar::on_pointer(PointerEvent& event) {
    if (!shown_) {
        return false;
    }
    const float x = event.local_position.x;
    if (event.action == PointerAction::down) {
        if (!scrollable_ || range() == 0) {
            return true;
        }
        Rect thumb = thumb_rect();
        const float y = event.local_position.y;
        if (!(x >= thumb.x && x < thumb.x + thumb.width && y >= thumb.y && y < thumb.y + thumb.height)) {
            set_offset(offset_at(x - thumb.width * 0.5f));
            thumb = thumb_rect();
        }
        dragging_ = true;
        drag_pointer_id_ = event.pointer_id;
        drag_start_thumb_x_ = thumb.x;
        drag_start_x_ = x;
        set_pressed(true);
        request_focus(FocusOrigin::pointer);
        return true;
    }
    if (!dragging_ || event.pointer_id != drag_pointer_id_) {
        return false;
    }
    if (event.action == PointerAction::move) {
        set_offset(offset_at(drag_start_thumb_x_ + x - drag_start_x_));
    } else if (event.action == PointerAction::up || event.action == PointerAction::cancel) {
        end_drag();
    }
    return true;
}

bool HorizontalScrollBar::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || !shown_ || !scrollable_ || range() <= 0) {
        return false;
    }
    if (event.key != Key::left && event.key != Key::right) {
        return false;
    }
    const float step = std::max(viewport_width_ * key_step_fraction, minimum_key_step);
    const bool forward = (event.key == Key::right) != is_mirrored();
    set_offset(offset_ + (forward ? step : -step));
    return true;
}

void HorizontalScrollBar::describe_semantics(Semantics& semantics) const {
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

bool HorizontalScrollBar::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action != semantics_action::set_range_value || !scrollable_ || range() <= 0) {
        return false;
    }
    set_offset(static_cast<float>(request.value));
    return true;
}

void HorizontalScrollBar::draw_content(PaintContext& context) {
    if (!shown_) {
        return;
    }
    const TableColors colors = table_colors(context);
    const CanvasRect box = context.bounds_rect();
    ui::graphics::Canvas& canvas = context.canvas();
    canvas.fill_rect(box, colors.bar_background);
    const float inset = context.scaled(track_inset);
    const float bottom = box.top + context.scaled(track_inset + track_thickness);
    canvas.fill_rounded_rect(
        {box.left + inset, box.top + inset, box.left + context.scaled(track_length()) + inset, bottom},
        context.scaled(corner_radius), colors.bar_track);
    const Rect thumb = thumb_rect();
    canvas.fill_rounded_rect(
        {box.left + context.scaled(thumb.x), box.top + inset, box.left + context.scaled(thumb.x + thumb.width), bottom},
        context.scaled(corner_radius), dragging_ ? colors.bar_thumb_dragging : colors.bar_thumb);
}

}  // namespace win32_ui::modern::detail
