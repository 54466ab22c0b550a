// Decoding of every message the agent sends on its two pipes: the envelope and its checks,
// the hello of the handshake, the live stream's snapshot and delta, the query replies and
// the agent's refusals. A decode reads the whole frame body at once and returns a complete
// message or throws std::runtime_error saying what was wrong; nothing partial reaches its
// caller. Pure functions of their input, free of operating-system calls, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/live_records.h"
#include "client/query_records.h"

namespace vantrel::client {

struct EnvelopeHeader {
    std::uint64_t protocolVersion = 0;  // 1 in every returned message
    std::string messageType;
    std::uint64_t sequence = 0;  // the envelope's
};

struct HelloMessage : EnvelopeHeader {
    std::uint32_t selectedVersion = 0;
    std::string agentVersion;
    bool elevated = false;
};

// What a snapshot and a delta both carry.
struct LiveRecords {
    std::uint64_t payloadSequence = 0;  // the payload's "sequence"
    std::vector<FlowRecord> flows;
    std::vector<TrafficBucketRecord> buckets;
    std::vector<ApplicationAggregateRecord> applicationAggregates;
    std::vector<ApplicationDescriptorRecord> applications;
    std::vector<ProcessDescriptorRecord> processes;
    CollectorHealthRecord health;
};

struct SnapshotMessage : EnvelopeHeader, LiveRecords {};

struct DeltaMessage : EnvelopeHeader, LiveRecords {
    std::uint64_t previousSequence = 0;
    // Each true when the payload held that key at all, even as null or an empty array.
    bool hasProcesses = false;
    bool hasBuckets = false;
    bool hasApplications = false;
    bool hasApplicationAggregates = false;
};

// Where the next older page of a history or recent-activity query starts.
struct PageCursor {
    std::uint64_t nextBeforeUtc100ns = 0;
    std::int64_t nextBeforeId = 0;
    bool hasNextPage = false;  // then both values above are set
};

struct HistoryPage : EnvelopeHeader, PageCursor {
    std::vector<HistoryFlowRecord> flows;  // at most max_history_page_flows
};

struct RecentActivityPage : EnvelopeHeader, PageCursor {
    std::vector<RecentActivityRecord> items;  // at most max_recent_activity_items
};

struct NetworkPolicySnapshot : EnvelopeHeader {
    std::vector<NetworkPolicyRecord> policies;
    std::uint32_t actualFilterCount = 0;    // the agent's filters found in the platform
    std::uint32_t inspectionErrorCode = 0;  // first error while looking for them; 0 when none
};

struct NetworkPolicyOperationResult : EnvelopeHeader {
    std::string requestId;  // never empty
    NetworkPolicyRecord policy;
    bool hasPolicy = false;  // false: `policy` is in its default state
    std::string errorCode;   // empty on success
    std::string errorMessage;
    bool retryable = false;
};

struct ProcessModuleSnapshot : EnvelopeHeader {
    std::uint32_t processId = 0;          // never 0
    std::uint64_t creationTime100ns = 0;  // never 0
    std::uint64_t capturedUtc100ns = 0;   // never 0
    std::string errorCode;                // empty when the modules were read
    std::string errorMessage;
    std::vector<ProcessModuleRecord> modules;
};

// The agent's codes for a history it cannot use at the moment: on a storage status, and on
// the "error" replies of history, recent-activity and storage requests.
inline constexpr std::string_view history_preparing_code = "historyPreparing";  // retryable; it will be ready
inline constexpr std::string_view storage_unavailable_code = "storageUnavailable";

// How the agent last set a damaged history aside in its run: where the damaged file was kept
// and how many rows came across into the new one, or that none of its rows could be read.
struct StorageSalvageRecord {
    std::string backupPath;
    std::uint64_t rowsCarried = 0;
    std::uint64_t rowsLeftOut = 0;
    std::uint64_t completedUtc100ns = 0;  // never 0: tells one salvage from another
    // None of the damaged file's rows could be read: the counts say nothing of what it held.
    // False from an agent that sends no such key.
    bool rowsUnreadable = false;
    std::string failure = {};  // why no row was carried over, in the agent's words; empty when rows were

    friend bool operator==(const StorageSalvageRecord&, const StorageSalvageRecord&) = default;
};

// The agent's word on its history database.
struct StorageStatus : EnvelopeHeader {
    std::string requestId;  // never empty
    std::uint32_t retentionDays = 0;
    std::uint64_t databaseBytes = 0;
    std::uint64_t cacheBytes = 0;
    // Empty while the history works; "historyPreparing" while the agent checks, salvages or
    // rebuilds it; "storageUnavailable" while it fails, `errorMessage` then saying why.
    std::string errorCode;
    std::string errorMessage;
    std::optional<StorageSalvageRecord> salvage;  // none: null, or an agent that sends no such key
};

// The agent answered a query with its "error" message instead of the reply asked for. The
// text is the agent's own message (its code when the message is empty), so the user reads
// why the agent refused rather than that the reply had the wrong type.
class AgentError : public std::runtime_error {
public:
    AgentError(const std::string& text, std::string code, bool retryable)
        : std::runtime_error(text), code_(std::move(code)), retryable_(retryable) {}

    const std::string& code() const noexcept { return code_; }
    bool retryable() const noexcept { return retryable_; }

private:
    std::string code_;  // the agent's "code", e.g. "historyUnavailable"
    bool retryable_;
};

// The handshake's answer. Its type and version are the caller's to check.
HelloMessage parse_hello_message(std::string_view frame);

// The envelope alone; the payload may be any JSON value and is skipped.
EnvelopeHeader peek_message_type(std::string_view frame);

// The typed messages: each fails with its own text when the frame is another message or
// breaks the message's rules, and with an AgentError when the frame is the agent's
// "error" message.
SnapshotMessage parse_snapshot_message(std::string_view frame);
DeltaMessage parse_delta_message(std::string_view frame);
// As parse_delta_message, decoded into the records of `spare`: lists of an earlier live
// message that are no longer needed (see MonitorModel::take_spare_records), whose memory
// serves again. The delta keeps nothing else of them.
DeltaMessage parse_delta_message_over(std::string_view frame, LiveRecords spare);
HistoryPage parse_history_page(std::string_view frame);
RecentActivityPage parse_recent_activity_page(std::string_view frame);
NetworkPolicySnapshot parse_policy_snapshot(std::string_view frame);
NetworkPolicyOperationResult parse_policy_operation_result(std::string_view frame);
ProcessModuleSnapshot parse_process_module_snapshot(std::string_view frame);
StorageStatus parse_storage_status(std::string_view frame);

}  // namespace vantrel::client
