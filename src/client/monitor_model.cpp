// Applying the monitor stream's messages to the model.
#include "client/monitor_model.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace vantrel::client {
namespace {

// Made as a list that may change, so that its records may be reused once nothing else
// holds it (see `reclaim`); shared read-only until then.
template <typename Record>
std::shared_ptr<const std::vector<Record>> shared_list(std::vector<Record>&& records) {
    return std::make_shared<std::vector<Record>>(std::move(records));
}

// The records of a replaced shared list when this was its last holder; else none, and the
// holders free it when they let go. Once the count is 1 no snapshot can hold the list
// again: only `retired` owns it, and the one weak observer (the detail pages' list
// identity) locks it just to compare addresses, never to read records. The fence orders
// the other threads' last reads of the records, made before they let go (a release),
// before the moves that follow.
template <typename Record>
std::vector<Record> reclaim(std::shared_ptr<const std::vector<Record>>& retired) {
    std::vector<Record> records;
    if (retired && retired.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        records = std::move(*std::const_pointer_cast<std::vector<Record>>(retired));
    }
    retired.reset();
    return records;
}

}  // namespace

void MonitorModel::apply_snapshot(SnapshotMessage message) {
    sequence_ = message.payloadSequence;
    flows_ = shared_list(std::move(message.flows));
    traffic_samples_ = std::move(message.buckets);
    aggregates_ = std::move(message.applicationAggregates);
    descriptors_ = std::move(message.applications);
    processes_ = shared_list(std::move(message.processes));
}

void MonitorModel::apply_delta(DeltaMessage message) {
    if (message.previousSequence != sequence_ || message.payloadSequence <= sequence_) {
        throw std::runtime_error("Agent delta sequence gap");
    }
    sequence_ = message.payloadSequence;
    retired_flows_ = std::exchange(flows_, shared_list(std::move(message.flows)));
    // A replaced list becomes the spare, in place of an older one nobody took.
    if (message.hasBuckets) {
        spare_.buckets = std::exchange(traffic_samples_, std::move(message.buckets));
    }
    if (message.hasApplicationAggregates) {
        spare_.applicationAggregates = std::exchange(aggregates_, std::move(message.applicationAggregates));
    }
    if (message.hasApplications) {
        spare_.applications = std::exchange(descriptors_, std::move(message.applications));
    }
    if (message.hasProcesses) {
        retired_processes_ = std::exchange(processes_, shared_list(std::move(message.processes)));
    }
}

LiveRecords MonitorModel::take_spare_records() {
    LiveRecords spare = std::exchange(spare_, {});
    spare.flows = reclaim(retired_flows_);
    spare.processes = reclaim(retired_processes_);
    return spare;
}

std::vector<ApplicationSummary> MonitorModel::build_application_summaries(
    std::vector<ApplicationSummary> recycled) const {
    return client::build_application_summaries(
        flows_ ? std::span<const FlowRecord>(*flows_) : std::span<const FlowRecord>(), traffic_samples_, aggregates_,
        descriptors_, std::move(recycled), &summary_workspace_);
}

}  // namespace vantrel::client
