// A wait clock that tests move by hand, so waits of 45 seconds or a collector's back-off
// pass without waiting.
#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <vector>

#include "base/wait_clock.h"

namespace vantrel::testing {

// Time moves only through pauses that pass and `advance`. Pauses pass at once, up to a
// number the test allows; a pause beyond it is held, and moves nothing:
// - `Hold::until_dismissed` keeps its thread until the dismissal event is signalled, so a
//   test sees a loop standing still;
// - `Hold::briefly` returns after a real millisecond, so a loop that waits for something
//   else (a pipe client, say) polls on while its clock stands still.
// Any thread may use it.
class FakeWaitClock final : public WaitClock {
public:
    enum class Hold { until_dismissed, briefly };
    static constexpr std::size_t every_pause = std::numeric_limits<std::size_t>::max();

    explicit FakeWaitClock(std::size_t passing_pauses = every_pause, Hold hold = Hold::until_dismissed)
        : allowed_(passing_pauses), hold_(hold) {}
    template <std::same_as<bool> Bool>
    FakeWaitClock(Bool) = delete;  // the first argument counts passing pauses; it is no switch

    std::chrono::steady_clock::time_point now() override;
    bool pause(HANDLE dismissal, std::chrono::milliseconds duration) override;

    void run();  // lets every pause pass from now on
    void advance(std::chrono::milliseconds duration);
    std::chrono::milliseconds elapsed() const;              // since construction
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
    const Hold hold_;
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::chrono::milliseconds> pauses_;
    bool held_ = false;
};

}  // namespace vantrel::testing
