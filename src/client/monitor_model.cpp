// Applying the monitor stream's messages to the model.
#include "client/monitor_model.h"

#include <stdexcept>
#include <utility>

namespace vantrel::client {
namespace {

template <typename Record>
std::shared_ptr<const std::vector<Record>> shared_list(std::vector<Record>&& records) {
    return std::make_shared<const std::vector<Record>>(std::move(records));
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
    flows_ = shared_list(std::move(message.flows));
    if (message.hasBuckets) {
        traffic_samples_ = std::move(message.buckets);
    }
    if (message.hasApplicationAggregates) {
        aggregates_ = std::move(message.applicationAggregates);
    }
    if (message.hasApplications) {
        descriptors_ = std::move(message.applications);
    }
    if (message.hasProcesses) {
        processes_ = shared_list(std::move(message.processes));
    }
}

std::vector<ApplicationSummary> MonitorModel::build_application_summaries(
    std::vector<ApplicationSummary> recycled) const {
    return client::build_application_summaries(
        flows_ ? std::span<const FlowRecord>(*flows_) : std::span<const FlowRecord>(), traffic_samples_, aggregates_,
        descriptors_, std::move(recycled));
}

}  // namespace vantrel::client
