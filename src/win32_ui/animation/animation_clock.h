// The clock that runs the time-based animations of one view tree: eased progress on every
// frame the host ticks, one completion per animation, replacement per owner and property.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace win32_ui::ui::animation {

using TimePoint = std::chrono::steady_clock::time_point;

enum class Easing : std::uint32_t {
    linear = 0,
    ease_in = 1,
    ease_out = 2,
    smoothstep = 3,  // any other value eases linearly
};

struct AnimationSpec {
    std::chrono::nanoseconds duration = std::chrono::milliseconds(200);  // 0 or less counts as 0
    std::chrono::nanoseconds delay{0};                                   // 0 or less counts as 0
    Easing easing = Easing::smoothstep;
    bool force = false;  // runs even while the clock is disabled
};

enum class CompletionStatus : std::uint32_t {
    finished = 0,   // reached its end, or ended at once
    cancelled = 1,  // cancelled or replaced
};

// One per view root, which owns it, installs the frame requester and ticks it with the
// current steady-clock instant on every frame while it reports running animations.
// Instants always come from the caller. UI thread only; callbacks run synchronously inside
// the calls below and may start or cancel animations, their own included.
class AnimationClock {
public:
    using ProgressCallback = std::function<void(float eased_progress)>;
    using DoneCallback = std::function<void(CompletionStatus)>;
    using FrameRequester = std::function<void()>;

    AnimationClock();
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;
    ~AnimationClock();  // drops running animations without calling their callbacks

    // Asks the host for frames; called at once when animations are running.
    void set_frame_requester(FrameRequester requester);
    // Disabling ends every animation that is not forced at once, as finished.
    void set_animations_enabled(bool enabled);
    bool animations_enabled() const noexcept;
    float time_scale() const noexcept;  // multiplies durations and delays at start; always 1
    bool is_animating() const noexcept;

    // Animates from `from` to `to`, calling on_step with the eased value. Without on_step
    // nothing starts, on_done is dropped uncalled and the answer is 0.
    std::uint64_t animate_float_for(const void* owner, std::uint64_t property, float from, float to,
                                    const AnimationSpec& spec, std::function<void(float value)> on_step,
                                    DoneCallback on_done, TimePoint now);
    // Starts an animation and answers its id, or 0 when it does not keep running (it ended
    // at once, or on_progress is empty). A running animation of the same non-null owner and
    // non-zero property is cancelled first.
    std::uint64_t start_animation(const void* owner, std::uint64_t property, const AnimationSpec& spec,
                                  ProgressCallback on_progress, DoneCallback on_done, TimePoint now);
    // False for 0 or an id that no longer runs; otherwise on_done receives cancelled.
    bool cancel_animation(std::uint64_t id);
    // Removes every animation of a non-null owner, reporting cancelled only with `notify`;
    // answers how many were removed.
    std::uint64_t cancel_animations_for(const void* owner, bool notify);
    // Advances every running animation to `now`; answers whether any still runs.
    bool tick(TimePoint now);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace win32_ui::ui::animation
