// A wait clock that tests move by hand, so waits of 45 seconds pass without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "agent/host/wait_clock.h"

namespace vantrel::testing {

// Time moves only by sleeping on the clock, and only while it runs: a sleep on a held
// clock returns at once without moving it, so a watchdog on a held clock never expires.
// Any thread may use it.
class FakeWaitClock final : public WaitClock {
public:
    explicit FakeWaitClock(bool running) : running_(running) {}

    std::chrono::steady_clock::time_point now() override;
    void sleep_for(std::chrono::milliseconds duration) override;

    void run();                                             // lets sleeps move the clock from now on
    void wait_until_elapsed(std::chrono::milliseconds);     // blocks until that much time has passed
    std::chrono::milliseconds elapsed() const;              // since construction
    std::vector<std::chrono::milliseconds> sleeps() const;  // each sleep that moved the clock

private:
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    bool running_;
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace vantrel::testing
