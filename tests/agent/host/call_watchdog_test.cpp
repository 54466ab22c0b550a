#include "agent/host/call_watchdog.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// The watchdog's thread cuts on its own schedule; give it a generous real while.
bool cut_soon(const std::atomic<int>& cuts, int count = 1) {
    for (int i = 0; i < 20000 && cuts < count; ++i) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    return cuts >= count;
}

std::chrono::steady_clock::time_point after(testing::FakeWaitClock& clock, milliseconds limit) {
    return clock.now() + limit;
}

TEST(CallWatchdogTest, CutsTheCallOnceTheDeadlineHasPassed) {
    testing::FakeWaitClock clock;
    CallWatchdog watchdog;
    std::atomic<int> cuts{0};
    std::optional<milliseconds> cut_at;
    std::vector<milliseconds> pauses_before_the_cut;
    watchdog.arm({}, after(clock, milliseconds(60)), clock, [&] {
        if (cuts == 0) {
            cut_at = clock.elapsed();
            pauses_before_the_cut = clock.pauses();
        }
        ++cuts;
    });
    EXPECT_TRUE(cut_soon(cuts));
    EXPECT_TRUE(watchdog.disarm());
    EXPECT_EQ(cut_at, milliseconds(60));
    EXPECT_EQ(pauses_before_the_cut, (std::vector<milliseconds>{milliseconds(25), milliseconds(25), milliseconds(10)}));
}

TEST(CallWatchdogTest, CutsOnAStopAndAgainUntilDisarmed) {
    // A call that had not begun when the first cut came must still be cut.
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    CallWatchdog watchdog;
    std::stop_source stop;
    std::atomic<int> cuts{0};
    watchdog.arm(stop.get_token(), after(clock, milliseconds(45000)), clock, [&] { ++cuts; });
    stop.request_stop();
    EXPECT_TRUE(cut_soon(cuts, 3));
    EXPECT_TRUE(watchdog.disarm());
}

TEST(CallWatchdogTest, DisarmedBeforeTheDeadlineNeverCuts) {
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    std::atomic<int> cuts{0};
    {
        CallWatchdog watchdog;
        watchdog.arm({}, after(clock, milliseconds(45000)), clock, [&] { ++cuts; });
        EXPECT_FALSE(watchdog.disarm());
        // Armed again and destroyed while armed: the watch ends with the watchdog.
        watchdog.arm({}, after(clock, milliseconds(45000)), clock, [&] { ++cuts; });
    }
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(clock.elapsed(), milliseconds(0));
}

// One watchdog serves call after call on the one thread it started with, and its last watch
// fires as promptly as its first.
TEST(CallWatchdogTest, ReArmedForEveryCallCutsOnItsOneThread) {
    const struct {
        const char* name;
        bool stopped;  // else the deadline has passed
    } cases[] = {{"stop", true}, {"deadline", false}};
    constexpr int rounds = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);  // time stands still
        CallWatchdog watchdog;
        std::array<std::atomic<bool>, rounds> disarmed{};
        std::atomic<int> late_cuts{0};
        std::mutex mutex;
        std::set<std::thread::id> cutting_threads;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            // A call that ends in time, then one cut short.
            watchdog.arm({}, after(clock, milliseconds(45000)), clock, [&late_cuts] { ++late_cuts; });
            EXPECT_FALSE(watchdog.disarm());

            std::stop_source stop;
            if (c.stopped) {
                stop.request_stop();
            }
            std::atomic<int> cuts{0};
            watchdog.arm(stop.get_token(), after(clock, c.stopped ? milliseconds(45000) : milliseconds(0)), clock,
                         [&, round] {
                             if (disarmed[round]) {
                                 ++late_cuts;
                                 return;
                             }
                             const std::lock_guard lock(mutex);
                             cutting_threads.insert(std::this_thread::get_id());
                             ++cuts;
                         });
            EXPECT_TRUE(cut_soon(cuts));
            EXPECT_TRUE(watchdog.disarm());
            disarmed[round] = true;
        }
        EXPECT_EQ(late_cuts, 0);
        EXPECT_EQ(cutting_threads.size(), 1u);
        EXPECT_FALSE(cutting_threads.contains(std::this_thread::get_id()));
        EXPECT_EQ(clock.elapsed(), milliseconds(0));
    }
}

}  // namespace
}  // namespace vantrel
