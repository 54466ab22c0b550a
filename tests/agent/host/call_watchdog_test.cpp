#include "agent/host/call_watchdog.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// The watchdog's thread fires on its own schedule; give it a generous real while.
bool fires_soon(const CallWatchdog& watchdog) {
    for (int i = 0; i < 20000 && !watchdog.fired(); ++i) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    return watchdog.fired();
}

std::chrono::steady_clock::time_point after(testing::FakeWaitClock& clock, milliseconds limit) {
    return clock.now() + limit;
}

TEST(CallWatchdogTest, CutsTheCallOnceTheDeadlineHasPassed) {
    testing::FakeWaitClock clock;
    std::atomic<bool> cut{false};
    std::optional<milliseconds> cut_at;
    std::vector<milliseconds> pauses_before_the_cut;
    {
        const CallWatchdog watchdog({}, after(clock, milliseconds(60)), clock, [&] {
            if (!cut.exchange(true)) {
                cut_at = clock.elapsed();
                pauses_before_the_cut = clock.pauses();
            }
        });
        EXPECT_TRUE(fires_soon(watchdog));
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(cut_at, milliseconds(60));
    EXPECT_EQ(pauses_before_the_cut, (std::vector<milliseconds>{milliseconds(25), milliseconds(25), milliseconds(10)}));
}

TEST(CallWatchdogTest, CutsOnAStopAndAgainUntilDismissed) {
    // A call that had not begun when the first cut came must still be cut.
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    std::stop_source stop;
    std::atomic<int> cuts{0};
    {
        const CallWatchdog watchdog(stop.get_token(), after(clock, milliseconds(45000)), clock, [&] { ++cuts; });
        stop.request_stop();
        EXPECT_TRUE(fires_soon(watchdog));
        for (int i = 0; i < 20000 && cuts < 3; ++i) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    EXPECT_GE(cuts, 3);
}

TEST(CallWatchdogTest, DismissedBeforeTheDeadlineNeverCuts) {
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    std::atomic<int> cuts{0};
    std::optional<CallWatchdog> watchdog;
    watchdog.emplace(std::stop_token{}, after(clock, milliseconds(45000)), clock, [&] { ++cuts; });
    EXPECT_FALSE(watchdog->fired());
    watchdog.reset();
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(clock.elapsed(), milliseconds(0));
}

}  // namespace
}  // namespace vantrel
