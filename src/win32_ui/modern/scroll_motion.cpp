// The scroll motion, merging requests into one animation and feeding its steps to the owner,
// and the touch drag.
#include "win32_ui/modern/scroll_motion.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace win32_ui::modern::detail {

namespace {

constexpr std::chrono::milliseconds scroll_duration(150);
constexpr float smallest_distance = 0.01f;  // DIPs not worth animating
constexpr float smallest_step = 0.001f;     // DIPs not worth handing on

}  // namespace

ViewportScrollMotion::ViewportScrollMotion(View& owner, std::function<bool(float)> scroll_by)
    : owner_(&owner), scroll_by_(std::move(scroll_by)) {}

void ViewportScrollMotion::reset() noexcept {
    ++generation_;
    animation_id_ = 0;
    total_ = 0;
    applied_ = 0;
}

bool ViewportScrollMotion::scroll_now(float delta) {
    reset();
    return scroll_by_(delta);
}

bool ViewportScrollMotion::request(float delta, ui::animation::AnimationClock* clock) {
    if (!std::isfinite(delta) || delta == 0 || !scroll_by_) {
        return false;
    }
    if (clock != clock_) {
        clock_ = clock;
        reset();
    }
    const bool animated = clock != nullptr && clock->animations_enabled() && clock->time_scale() > 0;
    if (!animated) {
        cancel(clock_);
        return scroll_now(delta);
    }
    if (animation_id_ != 0) {
        delta += total_ - applied_;
        clock->cancel_animation(animation_id_);
    }
    reset();
    if (std::abs(delta) < smallest_distance) {
        return true;
    }
    try {
        const std::uint64_t generation = generation_;
        total_ = delta;
        const ui::animation::AnimationSpec spec{scroll_duration, std::chrono::nanoseconds(0),
                                                ui::animation::Easing::ease_out, false};
        animation_id_ = clock->animate_float_for(
            owner_, property_key, 0.0f, delta, spec,
            [this, generation](float value) {
                if (generation != generation_) {
                    return;
                }
                const float previous = applied_;
                applied_ = value;
                if (std::abs(value - previous) > smallest_step) {
                    scroll_by_(value - previous);  // runs to its end even when the owner stops moving
                }
            },
            [this, generation](ui::animation::CompletionStatus) {
                if (generation == generation_) {
                    reset();
                }
            },
            std::chrono::steady_clock::now());
    } catch (...) {
        return scroll_now(delta);
    }
    return true;
}

void ViewportScrollMotion::cancel(ui::animation::AnimationClock* clock) {
    if (animation_id_ != 0 && clock != nullptr && clock == clock_) {
        clock->cancel_animation(animation_id_);
    }
    reset();
}

void TouchDrag::start(const PointerEvent& event) noexcept {
    pointer_id_ = event.pointer_id;
    tracking_ = true;
    start_y_ = last_y_ = event.position.y;
}

bool TouchDrag::follow(const PointerEvent& event, const std::function<void(float)>& scroll) {
    const float y = event.position.y;
    switch (event.action) {
    case PointerAction::down: start(event); return true;
    case PointerAction::move: {
        if (!tracking_ || event.pointer_id != pointer_id_) {
            return false;
        }
        const float travel = last_y_ - y;
        last_y_ = y;
        scroll(travel);
        return true;
    }
    case PointerAction::up:
    case PointerAction::cancel:
        if (!tracking_ || event.pointer_id != pointer_id_) {
            return false;
        }
        tracking_ = false;
        return true;
    default: return false;
    }
}

bool TouchDrag::takes_over(const PointerEvent& event) {
    const float y = event.position.y;
    switch (event.action) {
    case PointerAction::down: start(event); return false;
    case PointerAction::move: return tracking_ && event.pointer_id == pointer_id_ && std::abs(y - start_y_) > slop;
    case PointerAction::up:
    case PointerAction::cancel:
        if (event.pointer_id == pointer_id_) {
            tracking_ = false;
        }
        return false;
    default: return false;
    }
}

}  // namespace win32_ui::modern::detail
