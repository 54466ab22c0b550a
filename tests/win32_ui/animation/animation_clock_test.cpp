#include "win32_ui/animation/animation_clock.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::ui::animation {
namespace {

using namespace std::chrono_literals;

const TimePoint start_time = TimePoint{} + 10s;

// What the callbacks of one animation received.
struct Record {
    std::vector<float> steps;
    std::vector<CompletionStatus> completions;

    std::function<void(float)> on_step() {
        return [this](float value) { steps.push_back(value); };
    }
    AnimationClock::DoneCallback on_done() {
        return [this](CompletionStatus status) { completions.push_back(status); };
    }
};

AnimationSpec spec_of(std::chrono::nanoseconds duration, std::chrono::nanoseconds delay = 0ns,
                      Easing easing = Easing::linear, bool force = false) {
    return {duration, delay, easing, force};
}

class AnimationClockTest : public testing::Test {
protected:
    AnimationClockTest() {
        clock.set_frame_requester([this] { ++frame_requests; });
    }

    std::uint64_t animate(Record& record, AnimationSpec spec, const void* owner = nullptr, std::uint64_t property = 0,
                          float from = 0, float to = 10) {
        return clock.animate_float_for(owner, property, from, to, spec, record.on_step(), record.on_done(), start_time);
    }

    AnimationClock clock;
    int frame_requests = 0;
};

TEST(AnimationClockEasingTest, EasingShapesTheProgressAtHalfTime) {
    const struct {
        Easing easing;
        float expected;
    } cases[] = {{Easing::linear, 0.5f},
                 {Easing::ease_in, 0.25f},
                 {Easing::ease_out, 0.75f},
                 {Easing::smoothstep, 0.5f},
                 {static_cast<Easing>(9), 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.easing));
        Record record;
        AnimationClock own_clock;
        own_clock.animate_float_for(nullptr, 0, 0, 1, spec_of(100ms, 0ns, c.easing), record.on_step(), nullptr,
                                    start_time);
        own_clock.tick(start_time + 50ms);
        EXPECT_EQ(record.steps, std::vector<float>{c.expected});
    }
}

TEST_F(AnimationClockTest, RunsFromStartToFinishAndCompletesOnce) {
    Record record;
    const std::uint64_t id = animate(record, spec_of(100ms));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(clock.is_animating());
    EXPECT_EQ(frame_requests, 1);

    EXPECT_TRUE(clock.tick(start_time - 5ms));  // before the start counts as no time passed
    EXPECT_TRUE(clock.tick(start_time + 25ms));
    EXPECT_FALSE(clock.tick(start_time + 100ms));
    EXPECT_FALSE(clock.tick(start_time + 200ms));

    EXPECT_EQ(record.steps, (std::vector<float>{0, 2.5f, 10}));
    EXPECT_EQ(record.completions, std::vector<CompletionStatus>{CompletionStatus::finished});
    EXPECT_FALSE(clock.is_animating());
    EXPECT_EQ(frame_requests, 3);  // at the start and after each tick that left it running
}

TEST_F(AnimationClockTest, ScaledTimesKeepEveryNanosecond) {
    // The delay is compared in whole nanoseconds, so it shows the scaled length exactly.
    Record record;
    animate(record, spec_of(0ns, 70ms));
    clock.tick(start_time + 70ms - 1ns);
    EXPECT_TRUE(record.steps.empty());
    clock.tick(start_time + 70ms);
    EXPECT_EQ(record.completions, std::vector<CompletionStatus>{CompletionStatus::finished});
}

TEST_F(AnimationClockTest, ZeroLengthAnimationsEndAtOnce) {
    for (const auto duration : {0ns, -5ns}) {
        Record record;
        EXPECT_EQ(animate(record, spec_of(duration)), 0u);
        EXPECT_EQ(record.steps, std::vector<float>{10});
        EXPECT_EQ(record.completions, std::vector<CompletionStatus>{CompletionStatus::finished});
    }
    EXPECT_FALSE(clock.is_animating());
    EXPECT_EQ(frame_requests, 0);
}

TEST_F(AnimationClockTest, DelayedZeroDurationEndsOnTheFirstTickAfterTheDelay) {
    Record record;
    EXPECT_NE(animate(record, spec_of(0ns, 100ms)), 0u);
    clock.tick(start_time + 99ms);
    EXPECT_TRUE(record.steps.empty());
    clock.tick(start_time + 100ms);
    EXPECT_EQ(record.steps, std::vector<float>{10});
    EXPECT_EQ(record.completions, std::vector<CompletionStatus>{CompletionStatus::finished});
}

TEST_F(AnimationClockTest, StartingTheSameOwnerAndPropertyReplacesTheRunningAnimation) {
    const int owner = 0;
    Record first;
    std::vector<bool> animating_when_cancelled;
    clock.animate_float_for(
        &owner, 7, 0, 1, spec_of(100ms), first.on_step(),
        [&](CompletionStatus status) {
            first.completions.push_back(status);
            animating_when_cancelled.push_back(clock.is_animating());
        },
        start_time);
    Record second;
    const std::uint64_t second_id = animate(second, spec_of(100ms), &owner, 7);

    EXPECT_EQ(first.completions, std::vector<CompletionStatus>{CompletionStatus::cancelled});
    EXPECT_EQ(animating_when_cancelled, std::vector<bool>{false});  // before the second was registered
    clock.tick(start_time + 50ms);
    EXPECT_TRUE(first.steps.empty());
    EXPECT_EQ(second.steps, std::vector<float>{5});
    EXPECT_TRUE(clock.cancel_animation(second_id));
}

TEST_F(AnimationClockTest, WithoutOwnerOrPropertyAnimationsRunSideBySide) {
    const int owner = 0;
    const struct {
        const void* owner;
        std::uint64_t property;
    } cases[] = {{nullptr, 7}, {&owner, 0}};
    for (const auto& c : cases) {
        Record first;
        Record second;
        animate(first, spec_of(100ms), c.owner, c.property);
        animate(second, spec_of(100ms), c.owner, c.property);
        clock.tick(start_time + 100ms);
        EXPECT_EQ(first.steps, std::vector<float>{10});
        EXPECT_EQ(second.steps, std::vector<float>{10});
        EXPECT_EQ(first.completions, std::vector<CompletionStatus>{CompletionStatus::finished});
    }
}

TEST_F(AnimationClockTest, DisabledClockEndsUnforcedAnimationsAtOnce) {
    clock.set_animations_enabled(false);
    Record unforced;
    EXPECT_EQ(animate(unforced, spec_of(100ms)), 0u);
    EXPECT_EQ(unforced.steps, std::vector<float>{10});
    EXPECT_EQ(unforced.completions, std::vector<CompletionStatus>{CompletionStatus::finished});

    Record forced;
    EXPECT_NE(animate(forced, spec_of(100ms, 0ns, Easing::linear, true)), 0u);
    clock.tick(start_time + 50ms);
    EXPECT_EQ(forced.steps, std::vector<float>{5});
}

TEST_F(AnimationClockTest, DisablingFinishesTheUnforcedAndKeepsTheForcedRunning) {
    Record unforced;
    Record forced;
    animate(unforced, spec_of(100ms));
    animate(forced, spec_of(100ms, 0ns, Easing::linear, true));
    std::vector<bool> animating_in_callback;
    clock.start_animation(
        nullptr, 0, spec_of(100ms), [&](float) { animating_in_callback.push_back(clock.is_animating()); }, nullptr,
        start_time);
    frame_requests = 0;

    clock.set_animations_enabled(false);
    EXPECT_FALSE(clock.animations_enabled());
    EXPECT_EQ(unforced.steps, std::vector<float>{10});
    EXPECT_EQ(unforced.completions, std::vector<CompletionStatus>{CompletionStatus::finished});
    EXPECT_TRUE(forced.steps.empty());
    EXPECT_TRUE(forced.completions.empty());
    EXPECT_EQ(animating_in_callback, std::vector<bool>{true});  // only the forced one left
    EXPECT_TRUE(clock.is_animating());
    EXPECT_EQ(frame_requests, 1);
}

TEST_F(AnimationClockTest, CancellingReportsOnceAndOnlyForRunningIds) {
    Record record;
    const std::uint64_t id = animate(record, spec_of(100ms));
    EXPECT_FALSE(clock.cancel_animation(0));
    EXPECT_TRUE(clock.cancel_animation(id));
    EXPECT_FALSE(clock.cancel_animation(id));
    EXPECT_EQ(record.completions, std::vector<CompletionStatus>{CompletionStatus::cancelled});
    EXPECT_FALSE(clock.tick(start_time + 200ms));
    EXPECT_TRUE(record.steps.empty());
}

TEST_F(AnimationClockTest, StepThatCancelsItsOwnAnimationIsNotAlsoFinished) {
    Record record;
    std::uint64_t id = 0;
    id = clock.animate_float_for(
        nullptr, 0, 0, 10, spec_of(100ms),
        [&](float value) {
            record.steps.push_back(value);
            clock.cancel_animation(id);
        },
        record.on_done(), start_time);
    EXPECT_FALSE(clock.tick(start_time + 100ms));
    EXPECT_EQ(record.steps, std::vector<float>{10});
    EXPECT_EQ(record.completions, std::vector<CompletionStatus>{CompletionStatus::cancelled});
}

TEST_F(AnimationClockTest, AnimationStartedDuringATickWaitsForTheNext) {
    Record started;
    bool started_once = false;
    clock.start_animation(
        nullptr, 0, spec_of(100ms),
        [&](float) {
            if (!started_once) {
                started_once = true;
                animate(started, spec_of(100ms));
            }
        },
        nullptr, start_time);
    clock.tick(start_time + 50ms);
    EXPECT_TRUE(started.steps.empty());
    clock.tick(start_time + 60ms);
    EXPECT_EQ(started.steps, std::vector<float>{6});
}

TEST_F(AnimationClockTest, CancellingAnOwnersAnimationsNotifiesOnlyWhenAsked) {
    const int owner = 0;
    const int other_owner = 0;
    Record first;
    Record second;
    Record other;
    animate(first, spec_of(100ms), &owner, 1);
    animate(second, spec_of(100ms), &owner, 2);
    animate(other, spec_of(100ms), &other_owner, 1);

    EXPECT_EQ(clock.cancel_animations_for(nullptr, true), 0u);
    EXPECT_EQ(clock.cancel_animations_for(&owner, false), 2u);
    EXPECT_TRUE(first.completions.empty());
    EXPECT_TRUE(second.completions.empty());

    EXPECT_EQ(clock.cancel_animations_for(&other_owner, true), 1u);
    EXPECT_EQ(other.completions, std::vector<CompletionStatus>{CompletionStatus::cancelled});
    EXPECT_FALSE(clock.is_animating());
}

TEST_F(AnimationClockTest, IdsAreNeverZeroAndNeverRepeatWhileRunning) {
    std::set<std::uint64_t> ids;
    std::vector<Record> records(50);
    for (Record& record : records) {
        const std::uint64_t id = animate(record, spec_of(100ms));
        EXPECT_NE(id, 0u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), records.size());
}

TEST_F(AnimationClockTest, EmptyCallbacksStartNothing) {
    int done_calls = 0;
    const auto count_done = [&](CompletionStatus) { ++done_calls; };
    EXPECT_EQ(clock.animate_float_for(nullptr, 0, 0, 1, spec_of(100ms), nullptr, count_done, start_time), 0u);
    EXPECT_EQ(clock.start_animation(nullptr, 0, spec_of(100ms), nullptr, count_done, start_time), 0u);
    EXPECT_EQ(done_calls, 0);
    EXPECT_FALSE(clock.is_animating());
}

TEST_F(AnimationClockTest, FrameRequesterIsCalledAtOnceOnlyWhileAnimating) {
    int requests = 0;
    clock.set_frame_requester([&] { ++requests; });
    EXPECT_EQ(requests, 0);
    Record record;
    animate(record, spec_of(100ms));
    clock.set_frame_requester([&] { ++requests; });
    EXPECT_EQ(requests, 2);
}

TEST(AnimationClockLifetimeTest, DestroyingTheClockCallsNoCallback) {
    Record record;
    {
        AnimationClock clock;
        clock.animate_float_for(nullptr, 0, 0, 1, spec_of(100ms), record.on_step(), record.on_done(), start_time);
    }
    EXPECT_TRUE(record.steps.empty());
    EXPECT_TRUE(record.completions.empty());
}

TEST(AnimationClockLifetimeTest, StartsEnabledWithUnitTimeScale) {
    const AnimationClock clock;
    EXPECT_TRUE(clock.animations_enabled());
    EXPECT_EQ(clock.time_scale(), 1.0f);
    EXPECT_FALSE(clock.is_animating());
}

}  // namespace
}  // namespace win32_ui::ui::animation
