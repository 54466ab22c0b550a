// The time a bounded wait for a pipe client is measured with, replaceable so tests run
// the agent's 45-second waits without waiting.
#pragma once

#include <chrono>

namespace vantrel {

// Reads a steady clock and sleeps. Implementations are safe to use from several threads.
class WaitClock {
public:
    virtual ~WaitClock() = default;

    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The process's steady clock and a real sleep. Stateless.
class SteadyWaitClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override;
    void sleep_for(std::chrono::milliseconds duration) override;
};

// The one real clock, for waits outside tests.
WaitClock& steady_wait_clock();

}  // namespace vantrel
