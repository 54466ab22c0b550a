// A wait clock that tests move by hand, so waits of 45 seconds pass without waiting.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "base/wait_clock.h"

namespace vantrel::testing {

// Time moves only through pauses and `advance`, and pauses move it only while the clock
// runs: on a held clock a pause lasts a real millisecond and moves nothing, so a wait on it
// never expires. Any thread may use it.
class FakeWaitClock final : public WaitClock {
public:
    explicit FakeWaitClock(bool running) : running_(running) {}

    std::chrono::steady_clock::time_point now() override;
    bool pause(HANDLE dismissal, std::chrono::milliseconds duration) override;

    void run();  // lets pauses move the clock from now on
    void advance(std::chrono::milliseconds duration);
    std::chrono::milliseconds elapsed() const;              // since construction
    std::vector<std::chrono::milliseconds> pauses() const;  // each pause that moved the clock

private:
    mutable std::mutex mutex_;
    bool running_;
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace vantrel::testing
