// The desktop's copy of the agent's live picture (flows, traffic samples, application
// totals and descriptors, processes), kept from the monitor stream's snapshot and deltas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/agent_messages.h"
#include "client/application_summaries.h"

namespace vantrel::client {

// Lists shared with published monitor snapshots: never changed once built, only replaced.
using SharedFlowList = std::shared_ptr<const std::vector<FlowRecord>>;
using SharedProcessList = std::shared_ptr<const std::vector<ProcessDescriptorRecord>>;

// One per connection of the monitor session, created for the connection's snapshot and
// then advanced by each delta. Only the session's worker thread touches it; other threads
// see only the shared lists, which need no lock because they never change.
class MonitorModel {
public:
    // Replaces the whole model. The message's lists are moved in.
    void apply_snapshot(SnapshotMessage message);

    // Advances the model by one delta: every list the delta carried replaces the model's,
    // the flows always. Throws std::runtime_error "Agent delta sequence gap", changing
    // nothing, when the delta does not follow the last message applied. The message's
    // lists are gone afterwards either way.
    void apply_delta(DeltaMessage message);

    // The lists that applying messages replaced, for the next delta to be decoded into
    // (parse_delta_message_over): their records' memory serves again instead of being freed here
    // and allocated anew. A shared list counts only once no published snapshot holds it any
    // more; one still held is left to its holders. Each list is handed out once.
    LiveRecords take_spare_records();

    // `recycled`: the rows of an earlier build, whose memory the new ones reuse.
    std::vector<ApplicationSummary> build_application_summaries(std::vector<ApplicationSummary> recycled = {}) const;

    std::uint64_t sequence() const noexcept { return sequence_; }
    const SharedFlowList& flows() const noexcept { return flows_; }  // null in a new model
    const std::vector<TrafficBucketRecord>& traffic_samples() const noexcept { return traffic_samples_; }
    const std::vector<ApplicationAggregateRecord>& aggregates() const noexcept { return aggregates_; }
    const std::vector<ApplicationDescriptorRecord>& descriptors() const noexcept { return descriptors_; }
    const SharedProcessList& processes() const noexcept { return processes_; }  // null in a new model

private:
    std::uint64_t sequence_ = 0;  // of the last message applied
    SharedFlowList flows_;
    std::vector<TrafficBucketRecord> traffic_samples_;  // as the agent last sent them, neither merged nor aged
    std::vector<ApplicationAggregateRecord> aggregates_;
    std::vector<ApplicationDescriptorRecord> descriptors_;
    SharedProcessList processes_;
    mutable SummaryWorkspace summary_workspace_;  // holds nothing of the model between builds
    LiveRecords spare_;                           // only its lists: those the last messages replaced
    SharedFlowList retired_flows_;                // replaced, possibly still held by published snapshots
    SharedProcessList retired_processes_;
};

}  // namespace vantrel::client
