// Follows which process owns the foreground window, as a list of intervals and as the
// current foreground process handed to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/foreground_source.h"
#include "agent/collection/stop_signal.h"
#include "agent/identity/process_identity_cache.h"
#include "base/wait_clock.h"

namespace vantrel {

// Where the tracker reports the foreground process: its id when it is known with its
// creation time, nothing otherwise. Called on the tracker's thread.
using ForegroundSink = std::function<void(std::optional<std::uint32_t> pid)>;

// Owned by the collector runtime. The poll loop runs on the tracker's own thread; the
// interval list is shared with other threads (snapshot, prune, stop) under one mutex,
// which is never held while calling the sink or the system.
class ForegroundTracker {
public:
    // Throws std::invalid_argument "Invalid foreground tracker configuration" for an empty
    // sink or a poll interval that is not positive. `identities` gives the identity of the
    // foreground process and the time intervals are stamped with.
    ForegroundTracker(ForegroundSink sink, std::int64_t poll_interval_ms,
                      ForegroundSource& source = system_foreground_source(),
                      ProcessIdentitySources identities = ProcessIdentitySources::system(),
                      WaitClock& clock = steady_wait_clock());
    ~ForegroundTracker();

    ForegroundTracker(const ForegroundTracker&) = delete;
    ForegroundTracker& operator=(const ForegroundTracker&) = delete;

    // Throws std::logic_error "Foreground tracker is already running" while its thread exists.
    void start();
    // Joins the thread, then closes the open interval at the time of the stop. Restartable.
    void stop() noexcept;

    std::vector<ForegroundInterval> intervals() const;
    // Forgets the closed intervals that are in `persisted` and ended at or before the cutoff.
    void prune(const std::vector<ForegroundInterval>& persisted, std::uint64_t cutoff_utc_100ns);

private:
    // What the previous poll saw.
    struct Observation {
        std::uint32_t pid = 0;
        bool known = false;
        ProcessKey key;  // {0, 0} when not known
    };

    void poll_loop() noexcept;
    Observation observe(std::uint32_t pid) const;
    void record(const Observation& observation);

    const ForegroundSink sink_;
    const std::int64_t poll_interval_ms_;
    ForegroundSource& source_;  // not owned
    const ProcessIdentitySources identities_;
    WaitClock& clock_;  // not owned

    mutable std::mutex mutex_;
    std::vector<ForegroundInterval> intervals_;  // at most the last one is open

    StopSignal stop_;
    std::thread thread_;
};

}  // namespace vantrel
