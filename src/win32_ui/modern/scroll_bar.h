// The thin horizontal scroll bar at the bottom of the lazy list, table and tree: it shows
// where a wide content is scrolled and reports the offsets the user picks on it.
#pragma once

#include <cstdint>
#include <functional>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

// Any other value behaves as never.
enum class ScrollBarPolicy : std::uint32_t {
    never = 0,
    automatic = 1,  // shown while the content is more than 0.01 DIP wider than the viewport
    always = 2,
};

namespace detail {

// Scrolls nothing itself: the owner tells it the viewport, the content and the offset in every
// measure and arrange, and hears through on_scroll of every offset chosen on it (drag, click on
// the track, Left and Right, the accessibility slider). Created hidden with policy never.
// Owned by its lazy collection; UI thread only.
class HorizontalScrollBar : public View {
public:
    static constexpr float shown_thickness = 14;  // DIPs

    HorizontalScrollBar();

    // Non-finite or negative lengths count as 0; the content is at least the viewport and the
    // offset is clamped into the range.
    void update(float viewport_width, float content_width, float offset, layout::FlowDirection direction,
                bool scrollable);
    // Takes effect at the owner's next update; the policy never ends a drag at once.
    void set_policy(ScrollBarPolicy policy);
    ScrollBarPolicy policy() const noexcept { return policy_; }
    void on_scroll(std::function<void(float)> callback) { on_scroll_ = std::move(callback); }
    // An offset chosen on the bar, clamped into the range; a change of at most 0.001 DIP does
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
    bool on_key(KeyEvent& event) override;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
    bool on_pointer(PointerEvent& event) override;
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;

private:
    float track_length() const noexcept;
    // The offset that puts the thumb's leading edge at local x.
    float offset_at(float x) const noexcept;
    bool is_mirrored() const noexcept { return flow_direction_ == layout::FlowDirection::right_to_left; }
    void end_drag();

    ScrollBarPolicy policy_ = ScrollBarPolicy::never;
    float viewport_width_ = 0;  // DIPs
    float content_width_ = 0;   // DIPs, at least the viewport
    float offset_ = 0;          // DIPs from the leading edge of the content
    layout::FlowDirection flow_direction_ = layout::FlowDirection::left_to_right;
    bool scrollable_ = true;
    bool shown_ = false;
    bool dragging_ = false;
    std::uint32_t drag_pointer_id_ = 0;
    float drag_start_x_ = 0;        // the pointer's local x at the press
    float drag_start_thumb_x_ = 0;  // the thumb's x at the press
    std::function<void(float)> on_scroll_;
};

}  // namespace detail
}  // namespace win32_ui::modern
