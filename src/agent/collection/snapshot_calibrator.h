// Re-reads the system's state on a schedule and feeds it into the event pipeline: every
// live TCP connection with its owner, and the full process list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "agent/collection/connection_table.h"
#include "agent/collection/event_pipeline.h"
#include "agent/collection/network_event.h"
#include "agent/collection/process_snapshot_source.h"
#include "agent/collection/snapshot_scheduler.h"
#include "agent/identity/time_base.h"
#include "base/wait_clock.h"

namespace vantrel {

// Owned by the collector runtime, which calls `start`, `stop` and the accessors from its
// own thread. Calibrations run on the scheduler's thread. The last time and the success
// flag are read only after `stop` has joined that thread; the failure count at any time.
class SnapshotCalibrator {
public:
    // The scheduler's validation applies to `interval_ms` and `jitter_ms`.
    SnapshotCalibrator(EventPipeline& pipeline, const TimeBase& time_base, std::int64_t interval_ms,
                       std::int64_t jitter_ms, ConnectionTableReader& tables = system_connection_table_reader(),
                       ProcessSnapshotSource& processes = system_process_snapshot_source(),
                       WaitClock& clock = steady_wait_clock());

    SnapshotCalibrator(const SnapshotCalibrator&) = delete;
    SnapshotCalibrator& operator=(const SnapshotCalibrator&) = delete;

    void start();  // the first calibration runs at once, on the scheduler's thread
    void stop() noexcept;

    // One calibration; never throws: a failure is counted and reported to the pipeline.
    // Returns once the pipeline has reduced every row. A successful calibration ends the
    // flows of connections that the tables no longer list (unless the trace runs).
    void calibrate() noexcept;

    // One event per connected TCP row, in row order, stamped with `anchor` and owned by
    // the identity `identify` gives for the row's process id (asked once per process id).
    static std::vector<NetworkEvent> rows_to_events(std::span<const ConnectionRow> rows, const TimeAnchor& anchor,
                                                    const std::function<ProcessIdentity(std::uint32_t)>& identify);

    std::uint64_t last_calibration_utc_100ns() const noexcept { return last_calibration_utc_100ns_; }
    std::uint64_t failure_count() const noexcept { return failures_; }
    bool succeeded() const noexcept { return succeeded_; }

private:
    EventPipeline& pipeline_;                             // not owned
    const TimeBase& time_base_;                           // not owned
    ConnectionTableReader& tables_;                       // not owned
    ProcessSnapshotSource& processes_;                    // not owned
    std::uint64_t last_calibration_utc_100ns_ = 0;        // 0 until the first success
    std::optional<std::int64_t> last_calibration_ticks_;  // of the last success's anchor
    std::atomic<std::uint64_t> failures_{0};
    bool succeeded_ = false;       // the last calibration's outcome
    SnapshotScheduler scheduler_;  // last: its thread uses everything above
};

}  // namespace vantrel
