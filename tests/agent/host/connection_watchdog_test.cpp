#include "agent/host/connection_watchdog.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// The watchdog's thread fires on its own schedule; give it a generous real while.
bool fires_soon(const ConnectionWatchdog& watchdog) {
    for (int i = 0; i < 20000 && !watchdog.fired(); ++i) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    return watchdog.fired();
}

TEST(ConnectionWatchdogTest, FiresOnceTheLimitHasPassed) {
    testing::FakeWaitClock clock;
    {
        const ConnectionWatchdog watchdog(testing::unique_pipe_name(), {}, milliseconds(60), clock);
        EXPECT_TRUE(fires_soon(watchdog));
    }
    EXPECT_EQ(clock.pauses(), (std::vector<milliseconds>{milliseconds(25), milliseconds(25), milliseconds(10)}));
    EXPECT_EQ(clock.elapsed(), milliseconds(60));
}

TEST(ConnectionWatchdogTest, FiresOnAStop) {
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    std::stop_source stop;
    const ConnectionWatchdog watchdog(testing::unique_pipe_name(), stop.get_token(), std::nullopt, clock);
    stop.request_stop();
    EXPECT_TRUE(fires_soon(watchdog));
}

TEST(ConnectionWatchdogTest, DismissedBeforeTheLimitNeverFires) {
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    std::optional<ConnectionWatchdog> watchdog;
    watchdog.emplace(testing::unique_pipe_name(), std::stop_token{}, milliseconds(45000), clock);
    EXPECT_FALSE(watchdog->fired());
    watchdog.reset();
    EXPECT_EQ(clock.elapsed(), milliseconds(0));
}

}  // namespace
}  // namespace vantrel
