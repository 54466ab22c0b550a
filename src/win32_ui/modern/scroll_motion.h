// The scrolling input of the lazy views: the smooth-scroll driver, with which one scroll request
// becomes a 150 ms ease-out animation on the host's clock whose steps are handed to the owner as
// small distances, and the tracker of a touch or pen drag over their content.
#pragma once

#include <cstdint>
#include <functional>

#include "win32_ui/animation/animation_clock.h"
#include "win32_ui/modern/view_events.h"

namespace win32_ui::modern {
class View;
}

namespace win32_ui::modern::detail {

// Owned by the view it scrolls (by unique ownership), which cancels it on presses, keyboard
// and programmatic scrolls, data changes that do not keep the position and in its destructor,
// always with the host's current clock. UI thread only.
class ViewportScrollMotion {
public:
    // `scroll_by` applies a distance to the owner and answers whether it moved.
    ViewportScrollMotion(View& owner, std::function<bool(float)> scroll_by);
    ViewportScrollMotion(const ViewportScrollMotion&) = delete;
    ViewportScrollMotion& operator=(const ViewportScrollMotion&) = delete;

    // Adds the distance still to go of a running animation to `delta` and animates the sum
    // over 150 ms. Without a clock, with animations off or a time scale of 0 it scrolls at
    // once and drops what a running animation had left. False for a zero or non-finite delta.
    bool request(float delta, ui::animation::AnimationClock* clock);
    // Stops the animation when it runs on `clock`; the motion is idle afterwards either way.
    void cancel(ui::animation::AnimationClock* clock);
    bool is_running() const noexcept { return animation_id_ != 0; }

    static constexpr std::uint64_t property_key = 0x766965775363726F;  // "viewScro"

private:
    void reset() noexcept;
    bool scroll_now(float delta);

    View* owner_;  // not owned; the animation's owner on the clock
    std::function<bool(float)> scroll_by_;
    ui::animation::AnimationClock* clock_ = nullptr;  // not owned; the clock of the last request
    std::uint64_t animation_id_ = 0;                  // 0: idle
    float total_ = 0;                                 // DIPs of the running animation
    float applied_ = 0;                               // DIPs of it handed to scroll_by
    // Changes whenever the motion goes idle, so that an animation it let go of (one left running
    // on a previous clock) neither scrolls the owner nor resets a later animation.
    std::uint64_t generation_ = 0;
};

// Follows the touch or pen pointer that drags a lazy view's content; the mouse is the owner's
// business. Owned by the view it scrolls; UI thread only.
class TouchDrag {
public:
    static constexpr float slop = 8;  // DIPs a drag travels over a child before the view takes it over

    // A touch or pen event that reached the view itself: a press starts following the pointer
    // (handled); a move of it scrolls at once by how far it went up; up or cancel stop following.
    // Answers whether the event was handled.
    bool follow(const PointerEvent& event, const std::function<void(float)>& scroll);
    // The same events on their way to a child: a press starts following the pointer, and a
    // move of it more than `slop` away vertically from the press takes the gesture over.
    bool takes_over(const PointerEvent& event);

private:
    void start(const PointerEvent& event) noexcept;  // follows the pointer from its press

    std::uint32_t pointer_id_ = 0;
    bool tracking_ = false;
    float start_y_ = 0;  // root DIPs of the press
    float last_y_ = 0;   // root DIPs of the last move
};

}  // namespace win32_ui::modern::detail
