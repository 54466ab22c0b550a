// The frame the lazy list and the lazy tree share: the group of pooled row views with the
// horizontal scroll bar below it, smooth wheel scrolling on the host's clock, touch and pen
// drags, and the horizontal offset of rows wider than the viewport.
#pragma once

#include <memory>

#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/scroll_bar.h"
#include "win32_ui/modern/scroll_motion.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern::detail {

// Its children are the container of the pooled row views (child 0), which the derived view
// fills and whose views it arranges, and the scroll bar (child 1). Owned by its parent group;
// UI thread only.
class LazyViewport : public ViewGroup {
public:
    static constexpr float overscan = 96;    // DIPs laid out beyond each edge of the viewport
    static constexpr float wheel_step = 48;  // DIPs per wheel notch, Up and Down

    ~LazyViewport() override;  // stops the scroll motion first

    // Queues a vertical scroll of `delta` DIP (positive towards later rows) for the next layout
    // pass; false when there is nothing to scroll that way.
    virtual bool scroll_by(float delta) = 0;
    // Stops a running smooth scroll first.
    bool scroll_immediately(float delta);
    // Clamped into 0 .. row width - viewport width; a change lays the rows out again.
    void set_horizontal_offset(float offset);
    float horizontal_offset() const noexcept { return horizontal_offset_; }
    float row_width() const noexcept { return row_width_; }  // every row is measured and arranged this wide
    bool is_scroll_animating() const noexcept { return motion_->is_running(); }
    HorizontalScrollBar& scroll_bar() const noexcept { return *scroll_bar_; }

    bool is_hit_testable() const override;

protected:
    explicit LazyViewport(float height);  // the height used when the constraints give none

    // What measure answers: the maximum width (the minimum when unbounded) by the maximum
    // height (the height hint when unbounded), within the constraints.
    ui::graphics::Size frame_size(const ui::graphics::SizeConstraints& constraints) const;
    // Rows as wide as a viewport `width` DIPs wide, but at least `least_row_width`; clamps the
    // offset and updates the scroll bar.
    void update_horizontal_extent(float width, float least_row_width, layout::FlowDirection direction);
    // The height left to the rows in `height` DIPs beside the scroll bar.
    float viewport_height_in(float height) const noexcept;
    void measure_frame(ui::graphics::Size size, const layout::LayoutContext& context);
    void arrange_frame(const ui::graphics::Rect& content, const layout::LayoutContext& context);
    // How far the rows move left: the offset, mirrored in right-to-left flow.
    float shift() const noexcept;
    float viewport_width() const noexcept { return viewport_width_; }
    layout::FlowDirection flow_direction() const noexcept { return flow_direction_; }
    ViewGroup& container() const noexcept { return *container_; }
    void cancel_motion();

    // Whether a wheel notch of `delta` DIP (positive: down) may scroll; `idle` when no smooth
    // scroll runs.
    virtual bool accepts_wheel(float delta, bool idle) = 0;
    // A mouse press that reached the view itself; the motion is already stopped.
    virtual void on_mouse_press() {}

    // The wheel scrolls (sideways at once, vertically smoothly), the mouse stops a smooth scroll,
    // and a touch or pen drag scrolls at once.
    bool on_pointer(PointerEvent& event) override;
    // Takes over a touch or pen drag over a row once it moved more than 8 DIP.
    bool intercept_pointer(PointerEvent& event) override;

private:
    float height_hint_;  // DIPs, >= 1
    float row_width_ = 0;
    float viewport_width_ = 0;
    float horizontal_offset_ = 0;  // DIPs from the leading edge of the rows
    layout::FlowDirection flow_direction_ = layout::FlowDirection::left_to_right;  // of the last layout
    ViewGroup* container_;                                                         // child 0
    HorizontalScrollBar* scroll_bar_;                                              // child 1
    std::unique_ptr<ViewportScrollMotion> motion_;
    TouchDrag touch_drag_;
};

}  // namespace win32_ui::modern::detail
