// The frame the lazy list and the lazy tree share: the group of pooled row views with the
// horizontal scroll bar below it and the vertical one beside it, smooth wheel scrolling on the
// host's clock by the user's wheel setting, touch and pen drags, the horizontal offset of rows
// wider than the viewport, and the keyboard's one Tab stop among the rows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/scroll_bar.h"
#include "win32_ui/modern/scroll_motion.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

// How a key moves the keyboard through the rows of a lazy collection.
enum class RowStep : std::uint32_t {
    previous,   // Up
    next,       // Down
    page_up,    // Page Up: a viewport's rows up
    page_down,  // Page Down: a viewport's rows down
    first,      // Home
    last,       // End
};

// The step of a key-down of Up, Down, Page Up, Page Down, Home or End without Ctrl, Alt or the
// Windows key; none for anything else.
std::optional<RowStep> row_step_of(const KeyEvent& event) noexcept;

// The row a step leads to from `row` among `count` rows, `page` rows making a viewport (at
// least 1); the row itself when the step leads nowhere (Up on the first row).
std::size_t row_after_step(std::size_t row, std::size_t count, RowStep step, std::size_t page) noexcept;

namespace detail {

class RecycleContainer;

// Its children are the container of the pooled row views (child 0), which the derived view
// fills and whose views it arranges, the horizontal scroll bar (child 1) and the vertical one
// (child 2). Owned by its parent group; UI thread only.
class LazyViewport : public ViewGroup {
public:
    static constexpr float overscan = 96;    // DIPs laid out beyond each edge of the viewport
    static constexpr float wheel_step = 48;  // DIPs per Up and Down key of a collection without rows to focus
    static constexpr float line_step = WheelScroll::line_dips;  // per line or character of a wheel notch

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
    VerticalScrollBar& vertical_scroll_bar() const noexcept { return *vertical_bar_; }
    // Automatic at first: shown while the rows do not all fit.
    void set_vertical_scroll_bar_policy(ScrollBarPolicy policy);

    // The pooled row view Tab stops at: the one that holds the focus, else the one the keyboard
    // last worked on while it is in view, else the first row wholly in view (the first partly
    // in view when none is). Null when the viewport itself holds the focus, shows no row, or
    // the row the keyboard worked on lives out of view: the viewport is then the stop, and its
    // focus_return_target the row the keyboard lands on.
    View* tab_stop_item() const;
    // Whether `view` is, or lies inside, a row the last pass laid out at least partly inside
    // the viewport (not in the overscan beyond its edges).
    bool shows_in_view(const View& view) const;
    // Whether Tab reaches a pooled row view of a lazy viewport; true for any other view.
    static bool admits_tab_stop(const View& item);
    // Called by a pooled row view that took the focus, with what moved it there.
    static void item_focus_gained(View& item, FocusOrigin origin);
    // The row that now shows what the user chose, brought into view; else the Tab stop among
    // the rows as they are now; else the view itself.
    View* focus_return_target() override;

    bool is_tab_stop() const override;
    bool is_hit_testable() const override;

protected:
    // `height` is the height used when the constraints give none; `container` becomes child 0.
    LazyViewport(float height, std::unique_ptr<RecycleContainer> container);

    // A row laid out by the last pass: its view, with its top and height in DIPs from the
    // viewport top.
    struct LaidOutRow {
        View* view = nullptr;
        float top = 0;
        float height = 0;
    };
    // Visits the rows of the last pass top first until `visit` answers false.
    virtual void visit_laid_out_rows(const std::function<bool(const LaidOutRow&)>& visit) const = 0;
    // The row view of the item the keyboard works on, when the last pass laid it out; else null.
    virtual View* current_item_view() const = 0;
    // Whether the item the keyboard last worked on still lives, laid out or not.
    virtual bool has_keyboard_item() const = 0;
    // A pooled row view took the focus: it is brought fully into view, and it becomes the item
    // the keyboard works on unless the focus was only given back there.
    virtual void item_focused(View& item, FocusOrigin origin) = 0;
    // The row view of the item the user chose (a table's selected row, a tree's current node),
    // brought wholly into view and laid out; null when nothing is chosen or it is gone.
    virtual View* chosen_item_view() = 0;
    // The vertical bar's drag: shows the rows from `rows` (fractional) on.
    virtual void scroll_to_row_position(float rows) = 0;

    // The layout pass over the rows, at the row width and the viewport's height.
    virtual void layout_items(float width, float height, const layout::LayoutContext& context) = 0;
    // Whether measuring must run a pass for a viewport `height` DIPs high.
    virtual bool needs_layout_pass(float height, const layout::LayoutContext& context) const = 0;
    // Whether the last pass ran at this row width and viewport height.
    virtual bool laid_out_at(float width, float height) const noexcept = 0;
    // What the vertical bar shows, in rows.
    struct RowExtent {
        float viewport = 0;  // rows the viewport holds
        float content = 0;   // rows there are
        float offset = 0;    // rows above the viewport top
    };
    // The extent of the last pass, and whether its rows do not all fit.
    virtual RowExtent row_extent() = 0;
    // The extent of a last pass `height` DIPs high over `rows` rows, whose anchor, the row
    // number `anchor_row`, has `offset` DIPs of its view `anchor` above the top. At the end the
    // thumb ends with the track, whatever the rows' heights.
    RowExtent extent_of(float rows, float anchor_row, const View* anchor, float offset, bool at_end,
                        float height) const;
    virtual bool overflows() = 0;
    // The narrowest the rows may be, however narrow the viewport.
    virtual float least_row_width() const { return 0; }
    // Visits the pooled row views the last pass did not lay out.
    virtual void visit_idle_rows(const std::function<void(View&)>& visit) const = 0;

    // Lays the rows out again at once with the rectangle and context of the last arrangement,
    // so that rows just scrolled to have views the keyboard can focus; false when the view was
    // never arranged.
    bool relayout_now();
    // How far the rows move left: the offset, mirrored in right-to-left flow.
    float shift() const noexcept;
    float viewport_width() const noexcept { return viewport_width_; }
    layout::FlowDirection flow_direction() const noexcept { return flow_direction_; }
    ViewGroup& container() const noexcept { return *container_; }
    void cancel_motion();
    // Rows of the last pass wholly in view, at least 1: how far Page Up and Page Down move.
    std::size_t rows_per_page() const;
    // The first row of the last pass wholly in view, else the first partly in view; null when
    // none is.
    View* first_row_in_view() const;
    // Whether the view or one of its descendants holds the focus.
    static bool holds_focus(const View& view);
    // For a pooled row view that holds the focus but that the last pass did not lay out: while
    // it still shows a live item (`still_shown`) it stays in the tree at no size, so that the
    // focus and the keyboard's place stay with it, and the answer is true; for an item that is
    // gone the viewport takes the focus, and the answer is false.
    bool keep_focus_of(View& item, bool still_shown);

    // Whether a wheel notch of `delta` DIP (positive: down) may scroll; `idle` when no smooth
    // scroll runs.
    virtual bool accepts_wheel(float delta, bool idle) = 0;
    // A mouse press that reached the view itself; the motion is already stopped.
    virtual void on_mouse_press() {}

    // Measure answers the maximum width (the minimum when unbounded) by the maximum height (the
    // height hint when unbounded), within the constraints, and runs a pass when the derived view
    // needs one; arrange runs one when the size changed, then places the rows of the last pass.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    // The wheel scrolls by the user's wheel setting (sideways at once, vertically smoothly), the
    // mouse stops a smooth scroll, and a touch or pen drag scrolls at once.
    bool on_pointer(PointerEvent& event) override;
    // Takes over a touch or pen drag over a row once it moved more than 8 DIP.
    bool intercept_pointer(PointerEvent& event) override;
    // The focus ring while the view itself holds the focus: it is the Tab stop when it shows
    // no row.
    void draw_overlay(PaintContext& context) override;

private:
    static LazyViewport* owner_of(const View& item) noexcept;

    // Rows as wide as the viewport beside the vertical bar in a view `width` DIPs wide, but at
    // least the least row width; clamps the offset and updates the horizontal bar.
    void update_horizontal_extent(float width, layout::FlowDirection direction);
    // The height left to the rows in `height` DIPs above the horizontal bar.
    float viewport_height_in(float height) const noexcept;
    // A pass when `pass` asks for one, and the vertical bar brought up to date with the rows;
    // when the bar appeared or went, a pass at the new row width. `width` is the whole view's.
    void lay_out(float width, float viewport_height, const layout::LayoutContext& context, bool pass);
    // Arranges the container, both bars and the rows of the last pass, and remembers the
    // rectangle and context for relayout_now.
    void place_rows(const ui::graphics::Rect& content, const layout::LayoutContext& context);
    // Gives the bar the extent of a pass that `overflows` (the rows do not all fit); true when
    // the bar appeared or went, so that the rows must be laid out again at their new width.
    bool update_vertical_bar(const RowExtent& extent, bool overflows);

    float height_hint_;  // DIPs, >= 1
    float row_width_ = 0;
    float viewport_width_ = 0;
    float horizontal_offset_ = 0;  // DIPs from the leading edge of the rows
    layout::FlowDirection flow_direction_ = layout::FlowDirection::left_to_right;  // of the last layout
    ViewGroup* container_;                                                         // child 0
    HorizontalScrollBar* scroll_bar_;                                              // child 1
    VerticalScrollBar* vertical_bar_;                                              // child 2
    std::unique_ptr<ViewportScrollMotion> motion_;
    TouchDrag touch_drag_;
    std::optional<ui::graphics::Rect> arranged_;  // the content rectangle of the last arrangement
    layout::LayoutContext arranged_context_;
};

// The distance a wheel notch of the event scrolls vertically (positive: down), with a page of
// `page` DIPs; 0 for no vertical notch.
float vertical_wheel_distance(const PointerEvent& event, float page) noexcept;
// The distance it scrolls sideways (positive: towards the right), for a horizontal wheel
// notch; 0 for none.
float horizontal_wheel_distance(const PointerEvent& event) noexcept;

}  // namespace detail
}  // namespace win32_ui::modern
