// The scheduler's validation, its timing on a scripted clock, and its stop.
#include "agent/collection/snapshot_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

TEST(SnapshotSchedulerTest, RejectsInvalidConfiguration) {
    struct Case {
        bool callback;
        std::int64_t interval_ms;
        std::int64_t jitter_ms;
    };
    for (const Case& c :
         {Case{true, 5000, 5000}, Case{true, 5000, -1}, Case{true, 0, 0}, Case{true, -5, 0}, Case{false, 5000, 500}}) {
        std::function<void()> callback;
        if (c.callback) {
            callback = [] {};
        }
        try {
            SnapshotScheduler scheduler(callback, c.interval_ms, c.jitter_ms, 1);
            ADD_FAILURE() << "accepted interval " << c.interval_ms << " jitter " << c.jitter_ms;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid snapshot scheduler configuration");
        }
    }
}

TEST(SnapshotSchedulerTest, WithoutJitterCallsAtOnceThenAtTheExactInterval) {
    testing::FakeWaitClock clock(3);
    std::atomic<int> calls{0};
    std::vector<milliseconds> call_times;
    SnapshotScheduler scheduler(
        [&] {
            call_times.push_back(std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()));
            ++calls;
        },
        5000, 0, 7, clock);
    scheduler.start();
    ASSERT_TRUE(clock.wait_until_held());
    scheduler.stop();

    EXPECT_EQ(clock.pauses(), (std::vector<milliseconds>{milliseconds(5000), milliseconds(5000), milliseconds(5000)}));
    EXPECT_EQ(call_times, (std::vector<milliseconds>{milliseconds(0), milliseconds(5000), milliseconds(10000),
                                                     milliseconds(15000)}));
}

TEST(SnapshotSchedulerTest, JitterKeepsEveryWaitWithinTheIntervalPlusOrMinusTheJitter) {
    testing::FakeWaitClock clock(200);
    SnapshotScheduler scheduler([] {}, 5000, 500, 42, clock);
    scheduler.start();
    ASSERT_TRUE(clock.wait_until_held());
    scheduler.stop();

    const std::vector<milliseconds> pauses = clock.pauses();
    ASSERT_EQ(pauses.size(), 200u);
    for (const milliseconds pause : pauses) {
        EXPECT_GE(pause.count(), 4500);
        EXPECT_LE(pause.count(), 5500);
    }
    EXPECT_NE(std::adjacent_find(pauses.begin(), pauses.end(), std::not_equal_to<>()), pauses.end())
        << "every wait had the same length";
}

TEST(SnapshotSchedulerTest, StopDuringAWaitEndsItWithoutAnotherCallAndAllowsARestart) {
    testing::FakeWaitClock clock(0);
    std::atomic<int> calls{0};
    SnapshotScheduler scheduler([&] { ++calls; }, 5000, 0, 1, clock);
    scheduler.start();
    ASSERT_TRUE(clock.wait_until_held());
    scheduler.stop();
    EXPECT_EQ(calls, 1);
    scheduler.stop();  // a second stop does nothing

    scheduler.start();
    ASSERT_TRUE(clock.wait_until_held());
    scheduler.stop();
    EXPECT_EQ(calls, 2);
}

TEST(SnapshotSchedulerTest, StartWhileRunningThrows) {
    testing::FakeWaitClock clock(0);
    SnapshotScheduler scheduler([] {}, 5000, 0, 1, clock);
    scheduler.start();
    try {
        scheduler.start();
        ADD_FAILURE() << "second start accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Snapshot scheduler is already running");
    }
}

TEST(SnapshotSchedulerTest, AThrowingCallbackDoesNotEndTheSchedule) {
    testing::FakeWaitClock clock(2);
    std::atomic<int> calls{0};
    SnapshotScheduler scheduler(
        [&] {
            ++calls;
            throw std::runtime_error("calibration failed");
        },
        1000, 0, 1, clock);
    scheduler.start();
    ASSERT_TRUE(clock.wait_until_held());
    scheduler.stop();
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace vantrel
