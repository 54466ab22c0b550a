#include "agent/host/connection_watchdog.h"

#include <chrono>
#include <semaphore>
#include <stop_token>
#include <vector>

#include <gtest/gtest.h>

#include "fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

TEST(ConnectionWatchdogTest, StopsTheWaitWhenTheLimitHasPassed) {
    testing::FakeWaitClock clock(true);
    std::stop_source wait;
    std::binary_semaphore stopped(0);
    const std::stop_callback on_stop(wait.get_token(), [&] { stopped.release(); });
    {
        const ConnectionWatchdog watchdog(wait, milliseconds(60), clock);
        stopped.acquire();
    }
    EXPECT_EQ(clock.sleeps(), (std::vector<milliseconds>{milliseconds(25), milliseconds(25), milliseconds(10)}));
    EXPECT_EQ(clock.elapsed(), milliseconds(60));
}

TEST(ConnectionWatchdogTest, DismissedWatchdogLeavesTheWaitAlone) {
    testing::FakeWaitClock clock(false);
    std::stop_source wait;
    { const ConnectionWatchdog watchdog(wait, milliseconds(45000), clock); }
    EXPECT_FALSE(wait.stop_requested());
}

}  // namespace
}  // namespace vantrel
