// The agent's messages on its two pipes: one writer per message type, each returning
// the complete UTF-8 text of one envelope, and the error codes those messages carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/collection/collector_snapshot.h"
#include "agent/host/protocol_records.h"
#include "agent/identity/application_descriptor.h"
#include "agent/identity/process_module_list.h"
#include "agent/policy_model/network_policy.h"
#include "agent/store/history_access.h"
#include "agent/store/rows/history_query_records.h"

namespace vantrel {

// An error reply whose text and retryable flag are fixed.
struct ProtocolErrorText {
    std::string_view code;
    std::string_view message;
    bool retryable;
};

inline constexpr ProtocolErrorText incompatible_protocol_error{
    "incompatibleProtocol", "The client and Agent do not share a supported protocol version.", false};
inline constexpr ProtocolErrorText invalid_query_request_error{"invalidQueryRequest", "The query request is invalid.",
                                                               false};
inline constexpr ProtocolErrorText network_policy_unavailable_error{
    "networkPolicyUnavailable", "Network policy management is unavailable in diagnostic mode.", false};

// Codes whose message is the text of the exception that failed the request (retryable,
// where the reply has the flag).
inline constexpr std::string_view network_policy_unavailable_code = "networkPolicyUnavailable";
inline constexpr std::string_view recent_activity_unavailable_code = "recentActivityUnavailable";
inline constexpr std::string_view history_unavailable_code = "historyUnavailable";
inline constexpr std::string_view storage_unavailable_code = "storageUnavailable";
// While the storage thread prepares the database (checks it, sets a damaged one aside,
// carries its rows over, upgrades it, sums its rollups again): the reply to a storage,
// recent-activity or history request that needs the database meanwhile. Its message is
// fixed English starting "The history is being prepared" and naming the stage, for
// example "The history is being prepared: rebuilding summaries (42%)"; retryable.
inline constexpr std::string_view history_preparing_code = "historyPreparing";

// "hello"; the "diagnostic" key is written only when `diagnostic` is set.
std::string write_hello(std::uint64_t sequence, bool elevated, bool diagnostic);

// "error"; `code` and `message` are UTF-8.
std::string write_error(std::uint64_t sequence, std::string_view code, std::string_view message, bool retryable);

// "storageStatus"; the texts are UTF-8, the error code and message empty on success. After
// "errorMessage" comes "salvage": null, or the latest salvage no desktop has shown as
// {"backupPath": where the damaged file was kept (UTF-8), "rowsCarried": u64,
// "rowsLeftOut": u64, "completedUtc100ns": u64, "rowsUnreadable": bool, "failure": UTF-8}:
// "rowsUnreadable" is true when none of the damaged file's rows could be read (the counts
// then say nothing of what it held), and "failure" says why no row was carried over, in
// SQLite's words where they are SQLite's, or is empty when rows were.
std::string write_storage_status(std::uint64_t sequence, std::string_view request_id, std::uint32_t retention_days,
                                 std::uint64_t database_bytes, std::uint64_t cache_bytes, std::string_view error_code,
                                 std::string_view error_message, const std::optional<SalvageReport>& salvage);

// "processModuleSnapshot": the requested instance and the capture's result, its
// modules in the list's order.
std::string write_process_module_snapshot(std::uint64_t sequence, std::uint32_t process_id,
                                          std::uint64_t creation_time_100ns, const ProcessModuleList& modules);

// "networkPolicySnapshot": the listed policies and what the inspection of the agent's
// WFP filters found (the filter count and its first error, 0 when none).
std::string write_network_policy_snapshot(std::uint64_t sequence, std::span<const NetworkPolicy> policies,
                                          std::uint32_t actual_filter_count, std::uint32_t inspection_error_code);

// "networkPolicyOperationResult"; "policy" is null when `policy` is absent. The texts
// are UTF-8, the error code and message empty on success.
std::string write_network_policy_operation_result(std::uint64_t sequence, std::string_view request_id,
                                                  const std::optional<NetworkPolicy>& policy,
                                                  std::string_view error_code, std::string_view error_message,
                                                  bool retryable);

// "snapshot": every record of `snapshot` in its order, the whole descriptor list and the
// processes. Remote endpoints carry the names `names` has (none without it).
std::string write_snapshot(const CollectorSnapshot& snapshot, std::uint64_t sequence,
                           std::span<const ApplicationDescriptor> applications, RemoteNameLookup* names);

// "delta": as a snapshot, after the sequence it follows; "applications" and "processes"
// are written only when asked for, and otherwise left out, not null. Replaces the
// content of `out`: the live stream keeps one buffer for its delta every second, as a
// fresh multi-megabyte buffer each time costs more in page faults than the writing.
void write_delta(std::string& out, const CollectorSnapshot& snapshot, std::uint64_t previous_sequence,
                 std::uint64_t sequence, std::span<const ApplicationDescriptor> applications, RemoteNameLookup* names,
                 bool include_processes, bool include_applications);

// "recentActivityPage": `items` is the page itself. With `more_rows_exist` and at least
// one item, the cursor names the last item; otherwise both cursor keys are null.
std::string write_recent_activity_page(std::uint64_t sequence, std::span<const RecentActivityRow> items,
                                       bool more_rows_exist);

// "historyPage" of one application: `flows` is the page itself, its cursor as for the
// recent activity page; the summary is put together from the two summaries and totals.
std::string write_history_page(std::uint64_t sequence, std::span<const HistoryFlowRow> flows,
                               std::span<const HistorySessionRow> sessions, std::span<const TrafficTrendRow> buckets,
                               const ApplicationRangeSummary& all_time, const TrafficTotals& today,
                               const ApplicationRangeSummary& range, const TrafficTotals& range_totals,
                               std::span<const RemoteTargetRow> remote_targets, bool more_rows_exist);

}  // namespace vantrel
