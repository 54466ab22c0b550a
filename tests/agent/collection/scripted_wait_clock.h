// A wait clock whose pauses pass at once, up to a number the test allows; the pause after
// that holds its thread until it is dismissed, so a test sees a loop standing still.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

#include "base/wait_clock.h"

namespace vantrel::testing {

// Time moves only through pauses that pass and `advance`. Any thread may use it.
class ScriptedWaitClock final : public WaitClock {
public:
    explicit ScriptedWaitClock(std::size_t passing_pauses = std::numeric_limits<std::size_t>::max())
        : allowed_(passing_pauses) {}

    std::chrono::steady_clock::time_point now() override;
    bool pause(HANDLE dismissal, std::chrono::milliseconds duration) override;

    void advance(std::chrono::milliseconds duration);
    std::vector<std::chrono::milliseconds> pauses() const;  // each pause that passed

    // Wait (in real time, for at most a generous bound) until that many pauses passed, or
    // until a pause is held. False when the bound ran out first.
    bool wait_for_pauses(std::size_t count);
    bool wait_until_held();

private:
    bool wait_for(auto condition);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t allowed_;
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::chrono::milliseconds> pauses_;
    bool held_ = false;
};

}  // namespace vantrel::testing
