// The agent's messages on its two pipes.
#include "agent/host/protocol_messages.h"

#include <vector>

#include "agent/host/json_writer.h"
#include "agent/host/protocol_envelope.h"
#include "agent/host/protocol_records.h"
#include "base/version.h"

namespace vantrel {
namespace {

// Room for the envelope and a few short members without growing.
constexpr std::size_t small_message_bytes = 256;

// Rough sizes of one array element, so that long lists grow the text only rarely.
constexpr std::size_t module_bytes_estimate = 160;
constexpr std::size_t policy_bytes_estimate = 512;
constexpr std::size_t flow_bytes_estimate = 900;
constexpr std::size_t session_bytes_estimate = 400;
constexpr std::size_t bucket_bytes_estimate = 320;
constexpr std::size_t aggregate_bytes_estimate = 200;
constexpr std::size_t health_bytes_estimate = 800;
constexpr std::size_t descriptor_bytes_estimate = 400;
constexpr std::size_t process_bytes_estimate = 500;
constexpr std::size_t recent_item_bytes_estimate = 500;
constexpr std::size_t history_flow_bytes_estimate = 800;

void write_module(std::string& out, const ProcessModuleEntry& module) {
    out += "{\"name\":";
    append_protocol_string(out, module.name);
    out += ",\"path\":";
    append_protocol_string(out, module.path);
    out += ",\"baseAddress\":";
    append_unsigned(out, module.base_address);
    out += ",\"imageSize\":";
    append_unsigned(out, module.image_size);
    out += ",\"isMainImage\":";
    append_bool(out, module.is_main_image);
    out.push_back('}');
}

void write_flows(std::string& out, const std::vector<NetworkFlow>& flows, RemoteNameLookup* names) {
    append_array(out, flows, [names](std::string& text, const NetworkFlow& flow) { write_flow(text, flow, names); });
}

std::size_t live_message_estimate(const CollectorSnapshot& snapshot, std::size_t application_count) {
    return small_message_bytes + health_bytes_estimate + snapshot.flows.size() * flow_bytes_estimate +
           snapshot.sessions.size() * session_bytes_estimate + snapshot.buckets.size() * bucket_bytes_estimate +
           snapshot.applicationAggregates.size() * aggregate_bytes_estimate +
           application_count * descriptor_bytes_estimate + snapshot.processes.size() * process_bytes_estimate;
}

// The members both live messages share, from "flows" to "health", each after a comma.
void write_live_records(std::string& out, const CollectorSnapshot& snapshot, RemoteNameLookup* names) {
    out += ",\"flows\":";
    write_flows(out, snapshot.flows, names);
    out += ",\"sessions\":";
    append_array(out, snapshot.sessions, write_activity_session);
    out += ",\"buckets\":";
    append_array(out, snapshot.buckets, write_traffic_bucket);
    out += ",\"applicationAggregates\":";
    append_array(out, snapshot.applicationAggregates, write_application_aggregate);
    out += ",\"health\":";
    write_health(out, snapshot.health);
}

void write_applications(std::string& out, std::span<const ApplicationDescriptor> applications) {
    out += ",\"applications\":";
    append_array(out, applications, write_application_descriptor);
}

void write_processes(std::string& out, const std::vector<ProcessIdentity>& processes) {
    out += ",\"processes\":";
    append_array(out, processes, write_process);
}

// "nextBeforeUtc100ns" and "nextBeforeId" of a page, each after a comma: the last row
// when more rows exist, else null.
template <typename Row>
void write_page_cursor(std::string& out, std::span<const Row> rows, bool more_rows_exist) {
    if (more_rows_exist && !rows.empty()) {
        out += ",\"nextBeforeUtc100ns\":";
        append_unsigned(out, rows.back().started_utc_100ns);
        out += ",\"nextBeforeId\":";
        append_signed(out, rows.back().id);
    } else {
        out += ",\"nextBeforeUtc100ns\":null,\"nextBeforeId\":null";
    }
}

void write_history_summary(std::string& out, const ApplicationRangeSummary& all_time, const TrafficTotals& today,
                           const ApplicationRangeSummary& range, const TrafficTotals& range_totals) {
    out += "{\"firstObservedUtc100ns\":";
    append_unsigned(out, all_time.first_started_utc_100ns);
    out += ",\"lastObservedUtc100ns\":";
    append_unsigned(out, all_time.last_activity_utc_100ns);
    out += ",\"todayBytesSent\":";
    append_unsigned(out, today.bytes_sent);
    out += ",\"todayBytesReceived\":";
    append_unsigned(out, today.bytes_received);
    out += ",\"rangeBytesSent\":";
    append_unsigned(out, range_totals.bytes_sent);
    out += ",\"rangeBytesReceived\":";
    append_unsigned(out, range_totals.bytes_received);
    out += ",\"rangeFlowCount\":";
    append_unsigned(out, range.flow_count);
    out.push_back('}');
}

}  // namespace

std::string write_hello(std::uint64_t sequence, bool elevated, bool diagnostic) {
    std::string out;
    out.reserve(small_message_bytes);
    begin_envelope(out, "hello", sequence);
    out += "\"selectedVersion\":1,\"agentVersion\":\"" VANTREL_VERSION_TEXT "\",\"elevated\":";
    append_bool(out, elevated);
    if (diagnostic) {
        out += ",\"diagnostic\":true";
    }
    end_envelope(out);
    return out;
}

std::string write_error(std::uint64_t sequence, std::string_view code, std::string_view message, bool retryable) {
    std::string out;
    out.reserve(small_message_bytes + message.size());
    begin_envelope(out, "error", sequence);
    out += "\"code\":";
    escape_json_string(out, code);
    out += ",\"message\":";
    escape_json_string(out, message);
    out += ",\"retryable\":";
    append_bool(out, retryable);
    end_envelope(out);
    return out;
}

std::string write_storage_status(std::uint64_t sequence, std::string_view request_id, std::uint32_t retention_days,
                                 std::uint64_t database_bytes, std::uint64_t cache_bytes, std::string_view error_code,
                                 std::string_view error_message) {
    std::string out;
    out.reserve(small_message_bytes + request_id.size() + error_message.size());
    begin_envelope(out, "storageStatus", sequence);
    out += "\"requestId\":";
    escape_json_string(out, request_id);
    out += ",\"retentionDays\":";
    append_unsigned(out, retention_days);
    out += ",\"databaseBytes\":";
    append_unsigned(out, database_bytes);
    out += ",\"cacheBytes\":";
    append_unsigned(out, cache_bytes);
    out += ",\"errorCode\":";
    escape_json_string(out, error_code);
    out += ",\"errorMessage\":";
    escape_json_string(out, error_message);
    end_envelope(out);
    return out;
}

std::string write_process_module_snapshot(std::uint64_t sequence, std::uint32_t process_id,
                                          std::uint64_t creation_time_100ns, const ProcessModuleList& modules) {
    std::string out;
    out.reserve(small_message_bytes + modules.error_message.size() + modules.modules.size() * module_bytes_estimate);
    begin_envelope(out, "processModuleSnapshot", sequence);
    out += "\"processId\":";
    append_unsigned(out, process_id);
    out += ",\"creationTime100ns\":";
    append_unsigned(out, creation_time_100ns);
    out += ",\"capturedUtc100ns\":";
    append_unsigned(out, static_cast<std::uint64_t>(modules.captured_utc_100ns));
    out += ",\"errorCode\":";
    escape_json_string(out, modules.error_code);
    out += ",\"errorMessage\":";
    escape_json_string(out, modules.error_message);
    out += ",\"modules\":";
    append_array(out, modules.modules, write_module);
    end_envelope(out);
    return out;
}

std::string write_network_policy_snapshot(std::uint64_t sequence, std::span<const NetworkPolicy> policies,
                                          std::uint32_t actual_filter_count, std::uint32_t inspection_error_code) {
    std::string out;
    out.reserve(small_message_bytes + policies.size() * policy_bytes_estimate);
    begin_envelope(out, "networkPolicySnapshot", sequence);
    out += "\"policies\":";
    append_array(out, policies, write_network_policy);
    out += ",\"actualFilterCount\":";
    append_unsigned(out, actual_filter_count);
    out += ",\"inspectionErrorCode\":";
    append_unsigned(out, inspection_error_code);
    end_envelope(out);
    return out;
}

std::string write_network_policy_operation_result(std::uint64_t sequence, std::string_view request_id,
                                                  const std::optional<NetworkPolicy>& policy,
                                                  std::string_view error_code, std::string_view error_message,
                                                  bool retryable) {
    std::string out;
    out.reserve(small_message_bytes + policy_bytes_estimate + request_id.size() + error_message.size());
    begin_envelope(out, "networkPolicyOperationResult", sequence);
    out += "\"requestId\":";
    escape_json_string(out, request_id);
    out += ",\"policy\":";
    if (policy) {
        write_network_policy(out, *policy);
    } else {
        out += "null";
    }
    out += ",\"errorCode\":";
    escape_json_string(out, error_code);
    out += ",\"errorMessage\":";
    escape_json_string(out, error_message);
    out += ",\"retryable\":";
    append_bool(out, retryable);
    end_envelope(out);
    return out;
}

std::string write_snapshot(const CollectorSnapshot& snapshot, std::uint64_t sequence,
                           std::span<const ApplicationDescriptor> applications, RemoteNameLookup* names) {
    std::string out;
    out.reserve(live_message_estimate(snapshot, applications.size()));
    begin_envelope(out, "snapshot", sequence);
    out += "\"sequence\":";
    append_unsigned(out, sequence);
    write_live_records(out, snapshot, names);
    write_applications(out, applications);
    write_processes(out, snapshot.processes);
    end_envelope(out);
    return out;
}

void write_delta(std::string& out, const CollectorSnapshot& snapshot, std::uint64_t previous_sequence,
                 std::uint64_t sequence, std::span<const ApplicationDescriptor> applications, RemoteNameLookup* names,
                 bool include_processes, bool include_applications) {
    out.clear();
    out.reserve(live_message_estimate(snapshot, include_applications ? applications.size() : 0));
    begin_envelope(out, "delta", sequence);
    out += "\"previousSequence\":";
    append_unsigned(out, previous_sequence);
    out += ",\"sequence\":";
    append_unsigned(out, sequence);
    write_live_records(out, snapshot, names);
    if (include_applications) {
        write_applications(out, applications);
    }
    if (include_processes) {
        write_processes(out, snapshot.processes);
    }
    end_envelope(out);
}

std::string write_recent_activity_page(std::uint64_t sequence, std::span<const RecentActivityRow> items,
                                       bool more_rows_exist) {
    std::string out;
    out.reserve(small_message_bytes + items.size() * recent_item_bytes_estimate);
    begin_envelope(out, "recentActivityPage", sequence);
    out += "\"items\":";
    append_array(out, items, write_recent_activity_item);
    write_page_cursor(out, items, more_rows_exist);
    end_envelope(out);
    return out;
}

std::string write_history_page(std::uint64_t sequence, std::span<const HistoryFlowRow> flows,
                               std::span<const HistorySessionRow> sessions, std::span<const TrafficTrendRow> buckets,
                               const ApplicationRangeSummary& all_time, const TrafficTotals& today,
                               const ApplicationRangeSummary& range, const TrafficTotals& range_totals,
                               std::span<const RemoteTargetRow> remote_targets, bool more_rows_exist) {
    std::string out;
    out.reserve(small_message_bytes + flows.size() * history_flow_bytes_estimate +
                sessions.size() * session_bytes_estimate + buckets.size() * bucket_bytes_estimate +
                remote_targets.size() * bucket_bytes_estimate);
    begin_envelope(out, "historyPage", sequence);
    out += "\"flows\":";
    append_array(out, flows, write_history_flow);
    write_page_cursor(out, flows, more_rows_exist);
    out += ",\"sessions\":";
    append_array(out, sessions, write_history_session);
    out += ",\"buckets\":";
    append_array(out, buckets, write_history_bucket);
    out += ",\"summary\":";
    write_history_summary(out, all_time, today, range, range_totals);
    out += ",\"remoteTargets\":";
    append_array(out, remote_targets, write_remote_target);
    end_envelope(out);
    return out;
}

}  // namespace vantrel
