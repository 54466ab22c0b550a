// The time that waits are measured with, replaceable so tests run long waits (a pipe
// client's 45 seconds, a collector's back-off and schedules) without waiting.
#pragma once

#include <chrono>

#include <windows.h>

namespace vantrel {

// Reads a steady clock and pauses. Implementations are safe to use from several threads.
class WaitClock {
public:
    virtual ~WaitClock() = default;

    virtual std::chrono::steady_clock::time_point now() = 0;
    // Pauses for `duration`, or less once `dismissal` (a manual-reset event) is signalled;
    // returns whether it was.
    virtual bool pause(HANDLE dismissal, std::chrono::milliseconds duration) = 0;
};

// The process's steady clock, and a wait on the event. Stateless.
class SteadyWaitClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override;
    bool pause(HANDLE dismissal, std::chrono::milliseconds duration) override;
};

// The one real clock, for waits outside tests.
WaitClock& steady_wait_clock();

}  // namespace vantrel
