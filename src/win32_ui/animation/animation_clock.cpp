// The animation clock: starting, replacing, advancing, finishing and cancelling animations.
#include "win32_ui/animation/animation_clock.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace win32_ui::ui::animation {

using std::chrono::nanoseconds;

struct AnimationClock::State {
    struct Entry {
        AnimationSpec spec;  // as the caller gave it
        ProgressCallback on_progress;
        DoneCallback on_done;
        const void* owner = nullptr;
        std::uint64_t property = 0;  // 0: none
        TimePoint start;
        nanoseconds duration{0};  // scaled
        nanoseconds delay{0};     // scaled

        // The part of the animation that has passed, from 0 to 1, `elapsed` after its start
        // (at least its delay).
        float progress(nanoseconds elapsed) const noexcept {
            if (duration <= nanoseconds::zero()) {
                return 1;
            }
            const auto part = static_cast<double>((elapsed - delay).count()) / static_cast<double>(duration.count());
            return std::clamp(static_cast<float>(part), 0.0f, 1.0f);
        }
    };

    // Entries are shared so that one a callback removes lives until that callback returns.
    using Entries = std::unordered_map<std::uint64_t, std::shared_ptr<Entry>>;

    FrameRequester frame_requester;
    Entries entries;
    std::uint64_t last_id = 0;
    float time_scale = 1.0f;
    bool enabled = true;

    void request_frame() const {
        if (frame_requester) {
            frame_requester();
        }
    }

    // Never 0, and never the id of an animation that still runs.
    std::uint64_t next_id() {
        do {
            ++last_id;
        } while (last_id == 0 || entries.contains(last_id));
        return last_id;
    }

    // In double, so that 70 ms stays 70,000,000 ns.
    nanoseconds scaled(nanoseconds length) const {
        if (length <= nanoseconds::zero() || !(time_scale > 0)) {
            return nanoseconds::zero();
        }
        const double scaled_count = static_cast<double>(length.count()) * time_scale;
        constexpr double longest = static_cast<double>(nanoseconds::max().count());
        return scaled_count >= longest ? nanoseconds::max() : nanoseconds(static_cast<nanoseconds::rep>(scaled_count));
    }

    std::vector<std::uint64_t> ids_where(auto predicate) const {
        std::vector<std::uint64_t> ids;
        for (const auto& [id, entry] : entries) {
            if (predicate(*entry)) {
                ids.push_back(id);
            }
        }
        return ids;
    }
};

namespace {

float eased(Easing easing, float t) noexcept {
    switch (easing) {
    case Easing::ease_in: return t * t;
    case Easing::ease_out: return 1 - (1 - t) * (1 - t);
    case Easing::smoothstep: return t * t * (3 - 2 * t);
    default: return t;
    }
}

}  // namespace

AnimationClock::AnimationClock() : state_(std::make_unique<State>()) {}

AnimationClock::~AnimationClock() = default;

void AnimationClock::set_frame_requester(FrameRequester requester) {
    state_->frame_requester = std::move(requester);
    if (is_animating()) {
        state_->request_frame();
    }
}

void AnimationClock::set_animations_enabled(bool enabled) {
    if (enabled == state_->enabled) {
        return;
    }
    state_->enabled = enabled;
    if (enabled) {
        return;
    }
    // All are removed before any callback runs, so a callback sees the clock as it will stay.
    std::vector<std::shared_ptr<State::Entry>> ended;
    for (auto it = state_->entries.begin(); it != state_->entries.end();) {
        if (it->second->spec.force) {
            ++it;
        } else {
            ended.push_back(std::move(it->second));
            it = state_->entries.erase(it);
        }
    }
    for (const auto& entry : ended) {
        entry->on_progress(1.0f);
        if (entry->on_done) {
            entry->on_done(CompletionStatus::finished);
        }
    }
    if (is_animating()) {
        state_->request_frame();
    }
}

bool AnimationClock::animations_enabled() const noexcept {
    return state_->enabled;
}

float AnimationClock::time_scale() const noexcept {
    return state_->time_scale;
}

bool AnimationClock::is_animating() const noexcept {
    return !state_->entries.empty();
}

std::uint64_t AnimationClock::animate_float_for(const void* owner, std::uint64_t property, float from, float to,
                                                const AnimationSpec& spec, std::function<void(float value)> on_step,
                                                DoneCallback on_done, TimePoint now) {
    if (!on_step) {
        return 0;
    }
    // The last step lands on `to` exactly, whatever the rounding of the interpolation.
    auto on_progress = [from, to, step = std::move(on_step)](float progress) {
        step(progress >= 1 ? to : from + (to - from) * progress);
    };
    return start_animation(owner, property, spec, std::move(on_progress), std::move(on_done), now);
}

std::uint64_t AnimationClock::start_animation(const void* owner, std::uint64_t property, const AnimationSpec& spec,
                                              ProgressCallback on_progress, DoneCallback on_done, TimePoint now) {
    if (!on_progress) {
        return 0;
    }
    if (owner != nullptr && property != 0) {
        const auto replaced = state_->ids_where(
            [&](const State::Entry& entry) { return entry.owner == owner && entry.property == property; });
        for (const std::uint64_t id : replaced) {
            cancel_animation(id);
        }
    }

    if (state_->enabled || spec.force) {
        const nanoseconds duration = state_->scaled(spec.duration);
        const nanoseconds delay = state_->scaled(spec.delay);
        if (duration != nanoseconds::zero() || delay != nanoseconds::zero()) {
            const std::uint64_t id = state_->next_id();
            state_->entries.emplace(
                id, std::make_shared<State::Entry>(State::Entry{spec, std::move(on_progress), std::move(on_done), owner,
                                                                property, now, duration, delay}));
            state_->request_frame();
            return id;
        }
    }

    on_progress(1.0f);
    if (on_done) {
        on_done(CompletionStatus::finished);
    }
    return 0;
}

bool AnimationClock::cancel_animation(std::uint64_t id) {
    const auto it = state_->entries.find(id);
    if (id == 0 || it == state_->entries.end()) {
        return false;
    }
    const std::shared_ptr<State::Entry> entry = std::move(it->second);
    state_->entries.erase(it);
    if (entry->on_done) {
        entry->on_done(CompletionStatus::cancelled);
    }
    return true;
}

std::uint64_t AnimationClock::cancel_animations_for(const void* owner, bool notify) {
    if (owner == nullptr) {
        return 0;
    }
    const auto owned = state_->ids_where([owner](const State::Entry& entry) { return entry.owner == owner; });
    std::uint64_t removed = 0;
    for (const std::uint64_t id : owned) {
        // A notified callback may itself cancel animations of this owner: count only real removals.
        removed += notify ? (cancel_animation(id) ? 1 : 0) : state_->entries.erase(id);
    }
    return removed;
}

bool AnimationClock::tick(TimePoint now) {
    if (!is_animating()) {
        return false;
    }
    // Animations started by a callback of this tick wait for the next one.
    const auto running = state_->ids_where([](const State::Entry&) { return true; });
    for (const std::uint64_t id : running) {
        const auto it = state_->entries.find(id);
        if (it == state_->entries.end()) {
            continue;
        }
        const std::shared_ptr<State::Entry> entry = it->second;
        const nanoseconds elapsed = now > entry->start ? now - entry->start : nanoseconds::zero();
        if (elapsed < entry->delay) {
            continue;
        }
        const float progress = entry->progress(elapsed);
        entry->on_progress(eased(entry->spec.easing, progress));
        if (progress >= 1) {
            // The callback may have cancelled or replaced it meanwhile: then it is already reported.
            const auto current = state_->entries.find(id);
            if (current != state_->entries.end() && current->second == entry) {
                state_->entries.erase(current);
                if (entry->on_done) {
                    entry->on_done(CompletionStatus::finished);
                }
            }
        }
    }
    if (is_animating()) {
        state_->request_frame();
    }
    return is_animating();
}

}  // namespace win32_ui::ui::animation
