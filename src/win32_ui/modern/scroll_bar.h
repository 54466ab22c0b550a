// The thin scroll bars of the lazy list, table and tree: a horizontal one at the bottom that
// shows where wide content is scrolled, and a vertical one beside the rows that shows which
// rows are in view; both report the positions the user picks on them.
#pragma once

#include <cstdint>
#include <functional>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

// Any other value behaves as never.
enum class ScrollBarPolicy : std::uint32_t {
    never = 0,
    automatic = 1,  // shown while the content is more than 0.01 units larger than the viewport
    always = 2,
};

namespace detail {

enum class ScrollAxis : std::uint32_t { horizontal, vertical };

// What both bars share. A bar scrolls nothing itself: its owner tells it the viewport, the
// content and the offset (in units of its own choosing: DIPs, rows) in every measure and
// arrange, and hears through on_scroll of every offset chosen on it (drag, click on the track,
// keys, the accessibility slider). Created hidden with policy never. Owned by its lazy
// collection; UI thread only.
class ScrollBar : public View {
public:
    static constexpr float shown_thickness = 14;  // DIPs

    // Non-finite or negative lengths count as 0; the content is at least the viewport and the
    // offset is clamped into the range. Only a horizontal bar mirrors in right-to-left flow.
    void update(float viewport, float content, float offset, layout::FlowDirection direction, bool scrollable);
    // Takes effect at the owner's next update; the policy never ends a drag at once.
    void set_policy(ScrollBarPolicy policy);
    ScrollBarPolicy policy() const noexcept { return policy_; }
    void on_scroll(std::function<void(float)> callback) { on_scroll_ = std::move(callback); }
    // An offset chosen on the bar, clamped into the range; a change of at most 0.001 does
    // nothing, otherwise the bar repaints and on_scroll hears of it.
    void set_offset(float offset);

    float thickness() const noexcept { return shown_ ? shown_thickness : 0.0f; }
    bool is_shown() const noexcept { return shown_; }
    bool is_dragging() const noexcept { return dragging_; }
    float offset() const noexcept { return offset_; }
    float range() const noexcept;                    // how far the content scrolls: 0 unless scrollable
    ui::graphics::Rect thumb_rect() const noexcept;  // local DIPs

    CursorKind cursor_at(ui::graphics::Point position) const override;
    bool is_hit_testable() const override;

protected:
    ScrollBar(ScrollAxis axis, bool keyboard_focusable);

    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
    // The focus ring, so that a bar Tab stopped at shows it.
    void draw_overlay(PaintContext& context) override;
    bool on_pointer(PointerEvent& event) override;
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;

    float viewport() const noexcept { return viewport_; }
    bool is_mirrored() const noexcept {
        return axis_ == ScrollAxis::horizontal && flow_direction_ == layout::FlowDirection::right_to_left;
    }
    // Shown, scrollable and with somewhere to scroll.
    bool can_scroll() const noexcept { return shown_ && scrollable_ && range() > 0; }

private:
    float track_length() const noexcept;
    float along(ui::graphics::Point local) const noexcept;  // the coordinate along the axis
    // Where the thumb starts along the axis and how long it is (local DIPs).
    struct ThumbSpan {
        float start = 0;
        float length = 0;
    };
    ThumbSpan thumb_span() const noexcept;
    // The offset that puts the thumb's leading edge at `position` along the axis.
    float offset_at(float position) const noexcept;
    void end_drag();

    ScrollAxis axis_;
    bool keyboard_focusable_;  // takes the focus while it can scroll
    ScrollBarPolicy policy_ = ScrollBarPolicy::never;
    float viewport_ = 0;
    float content_ = 0;  // at least the viewport
    float offset_ = 0;   // from the leading edge of the content
    layout::FlowDirection flow_direction_ = layout::FlowDirection::left_to_right;
    bool scrollable_ = true;
    bool shown_ = false;
    bool dragging_ = false;
    std::uint32_t drag_pointer_id_ = 0;
    float drag_start_ = 0;        // the pointer's local position along the axis at the press
    float drag_start_thumb_ = 0;  // the thumb's start at the press
    std::function<void(float)> on_scroll_;
};

// The bar at the bottom of a lazy collection, in DIPs of content width; it takes the focus
// while it can scroll, and Left and Right step it.
class HorizontalScrollBar final : public ScrollBar {
public:
    HorizontalScrollBar();

    bool on_key(KeyEvent& event) override;
};

// The bar beside the rows of a lazy collection, in rows; it never takes the focus (the rows'
// own keys scroll), but it drags and is announced as a slider.
class VerticalScrollBar final : public ScrollBar {
public:
    VerticalScrollBar();
};

}  // namespace detail
}  // namespace win32_ui::modern
