#include "agent/collection/snapshot_calibrator.h"

#include <random>
#include <unordered_map>
#include <utility>

#include "agent/identity/application_key.h"

namespace vantrel {
namespace {

constexpr std::int32_t lowest_tcp_state = 1;    // CLOSED
constexpr std::int32_t highest_tcp_state = 12;  // DELETE_TCB

std::uint32_t random_seed() {
    std::random_device device;
    return device();
}

// What a row's event takes from the process that owns the row.
struct RowOwner {
    ProcessKey process;
    ApplicationKey application_key;
    std::uint32_t evidence = evidence_connection_table;
};

RowOwner row_owner(std::uint32_t pid, const ProcessIdentity& identity) {
    RowOwner owner{identity.key.value_or(ProcessKey{pid, 0}), make_application_key(identity)};
    if (identity.image_path.value) {
        owner.evidence |= evidence_image_path;
    }
    if (identity.package_family_name.value) {
        owner.evidence |= evidence_package_family;
    }
    return owner;
}

NetworkEvent row_event(const ConnectionRow& row, const TimeAnchor& anchor, const RowOwner& owner) {
    NetworkEvent event;
    event.qpc_time = anchor.qpc;
    event.utc_time_100ns = anchor.utc_100ns;
    event.process = owner.process;
    event.application_key = owner.application_key;
    event.local = endpoint_from_text(row.local, row.family);
    event.remote = endpoint_from_text(row.remote, row.family);
    event.protocol = protocol_tcp;
    event.direction = direction_sent;
    event.tcp_state =
        row.state >= lowest_tcp_state && row.state <= highest_tcp_state ? static_cast<std::uint8_t>(row.state) : 0;
    event.confidence = 2;
    event.evidence = owner.evidence;
    return event;
}

}  // namespace

SnapshotCalibrator::SnapshotCalibrator(EventPipeline& pipeline, const TimeBase& time_base, std::int64_t interval_ms,
                                       std::int64_t jitter_ms, ConnectionTableReader& tables,
                                       ProcessSnapshotSource& processes, WaitClock& clock)
    : pipeline_(pipeline),
      time_base_(time_base),
      tables_(tables),
      processes_(processes),
      scheduler_([this] { calibrate(); }, interval_ms, jitter_ms, random_seed(), clock) {}

void SnapshotCalibrator::start() {
    scheduler_.start();
}

void SnapshotCalibrator::stop() noexcept {
    scheduler_.stop();
}

void SnapshotCalibrator::calibrate() noexcept {
    try {
        const TimeAnchor anchor = time_base_.capture_now();
        const std::vector<ConnectionRow> rows = tables_.read_all();
        // Returns once every row is reduced, so that each open connection's flow has now
        // seen an event stamped with this calibration's anchor.
        const bool reduced = pipeline_.post_calibration(
            rows_to_events(rows, anchor, [this](std::uint32_t pid) { return processes_.identify(pid); }));
        pipeline_.ingest_process_snapshot(processes_.take_snapshot());
        if (reduced && last_calibration_ticks_) {
            pipeline_.end_vanished_connections(*last_calibration_ticks_);
        }
        last_calibration_ticks_ = anchor.qpc;
        last_calibration_utc_100ns_ = static_cast<std::uint64_t>(anchor.utc_100ns);
        succeeded_ = true;
        pipeline_.set_snapshot_status(last_calibration_utc_100ns_, failures_, true);
    } catch (...) {
        const std::uint64_t failures = ++failures_;
        succeeded_ = false;
        pipeline_.set_snapshot_status(last_calibration_utc_100ns_, failures, false);
    }
}

std::vector<NetworkEvent> SnapshotCalibrator::rows_to_events(
    std::span<const ConnectionRow> rows, const TimeAnchor& anchor,
    const std::function<ProcessIdentity(std::uint32_t)>& identify) {
    // One identity per process, not per row: a process holding thousands of connections
    // is asked about, and its key made (its path made canonical), once.
    std::unordered_map<std::uint32_t, RowOwner> owners;
    std::vector<NetworkEvent> events;
    for (const ConnectionRow& row : rows) {
        if (row.protocol == protocol_tcp && row.connected) {
            auto owner = owners.find(row.owning_pid);
            if (owner == owners.end()) {
                owner = owners.emplace(row.owning_pid, row_owner(row.owning_pid, identify(row.owning_pid))).first;
            }
            events.push_back(row_event(row, anchor, owner->second));
        }
    }
    return events;
}

}  // namespace vantrel
