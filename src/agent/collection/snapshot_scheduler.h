// Calls a function now and then again and again, each time after an interval with a
// random offset, so that several agents do not read the system in step.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <thread>

#include "agent/collection/stop_signal.h"
#include "base/wait_clock.h"

namespace vantrel {

// Owned by the snapshot calibrator. `start` and `stop` belong to the owner's thread;
// the callback runs on the scheduler's own thread, which nothing else touches.
class SnapshotScheduler {
public:
    // Throws std::invalid_argument "Invalid snapshot scheduler configuration" unless the
    // callback is set, the interval is positive and 0 <= jitter < interval.
    SnapshotScheduler(std::function<void()> callback, std::int64_t interval_ms, std::int64_t jitter_ms,
                      std::uint32_t seed, WaitClock& clock = steady_wait_clock());
    ~SnapshotScheduler();

    SnapshotScheduler(const SnapshotScheduler&) = delete;
    SnapshotScheduler& operator=(const SnapshotScheduler&) = delete;

    // Throws std::logic_error "Snapshot scheduler is already running" while its thread exists.
    void start();
    // Ends a wait at once; a callback in progress finishes first. Restartable.
    void stop() noexcept;

private:
    void run() noexcept;
    void call_back() noexcept;

    const std::function<void()> callback_;
    const std::int64_t interval_ms_;
    const std::int64_t jitter_ms_;
    std::mt19937 engine_;  // the scheduler's thread only
    WaitClock& clock_;     // not owned
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace vantrel
