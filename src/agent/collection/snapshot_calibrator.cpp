#include "agent/collection/snapshot_calibrator.h"

#include <random>

#include "agent/identity/application_key.h"

namespace vantrel {
namespace {

constexpr std::int32_t lowest_tcp_state = 1;    // CLOSED
constexpr std::int32_t highest_tcp_state = 12;  // DELETE_TCB

std::uint32_t random_seed() {
    std::random_device device;
    return device();
}

NetworkEvent row_event(const ConnectionRow& row, const TimeAnchor& anchor, const ProcessIdentity& owner) {
    NetworkEvent event;
    event.qpc_time = anchor.qpc;
    event.utc_time_100ns = anchor.utc_100ns;
    event.process = owner.key.value_or(ProcessKey{row.owning_pid, 0});
    event.application_key = make_application_key(owner);
    event.local = endpoint_from_text(row.local, row.family);
    event.remote = endpoint_from_text(row.remote, row.family);
    event.protocol = protocol_tcp;
    event.direction = direction_sent;
    event.tcp_state =
        row.state >= lowest_tcp_state && row.state <= highest_tcp_state ? static_cast<std::uint8_t>(row.state) : 0;
    event.confidence = 2;
    event.evidence = evidence_connection_table;
    if (owner.image_path.value) {
        event.evidence |= evidence_image_path;
    }
    if (owner.package_family_name.value) {
        event.evidence |= evidence_package_family;
    }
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
        for (NetworkEvent& event :
             rows_to_events(rows, anchor, [this](std::uint32_t pid) { return processes_.identify(pid); })) {
            pipeline_.post(std::move(event));  // a full or stopped queue loses the event, as it does any other
        }
        pipeline_.ingest_process_snapshot(processes_.take_snapshot());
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
    std::vector<NetworkEvent> events;
    for (const ConnectionRow& row : rows) {
        if (row.protocol == protocol_tcp && row.connected) {
            events.push_back(row_event(row, anchor, identify(row.owning_pid)));
        }
    }
    return events;
}

}  // namespace vantrel
