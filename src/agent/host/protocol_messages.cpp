// The agent's messages on its two pipes.
#include "agent/host/protocol_messages.h"

#include <vector>

#include "agent/host/json_writer.h"
#include "agent/host/protocol_records.h"
#include "base/envelope_writer.h"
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
    JsonObjectWriter object(out);
    object.string("name", protocol_text(module.name));
    object.string("path", protocol_text(module.path));
    object.number("baseAddress", module.base_address);
    object.number("imageSize", module.image_size);
    object.boolean("isMainImage", module.is_main_image);
    object.end();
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

// The members both live messages share, from "flows" to "health".
void write_live_records(JsonObjectWriter& payload, const CollectorSnapshot& snapshot, RemoteNameLookup* names) {
    write_flows(payload.member("flows"), snapshot.flows, names);
    append_array(payload.member("sessions"), snapshot.sessions, write_activity_session);
    append_array(payload.member("buckets"), snapshot.buckets, write_traffic_bucket);
    append_array(payload.member("applicationAggregates"), snapshot.applicationAggregates, write_application_aggregate);
    write_health(payload.member("health"), snapshot.health);
}

void write_applications(JsonObjectWriter& payload, std::span<const ApplicationDescriptor> applications) {
    append_array(payload.member("applications"), applications, write_application_descriptor);
}

void write_processes(JsonObjectWriter& payload, const std::vector<ProcessIdentity>& processes) {
    append_array(payload.member("processes"), processes, write_process);
}

// "nextBeforeUtc100ns" and "nextBeforeId" of a page: the last row when more rows exist,
// else null.
template <typename Row>
void write_page_cursor(JsonObjectWriter& payload, std::span<const Row> rows, bool more_rows_exist) {
    if (more_rows_exist && !rows.empty()) {
        payload.number("nextBeforeUtc100ns", rows.back().started_utc_100ns);
        payload.signed_number("nextBeforeId", rows.back().id);
    } else {
        payload.null("nextBeforeUtc100ns");
        payload.null("nextBeforeId");
    }
}

void write_history_summary(std::string& out, const ApplicationRangeSummary& all_time, const TrafficTotals& today,
                           const ApplicationRangeSummary& range, const TrafficTotals& range_totals) {
    JsonObjectWriter object(out);
    object.number("firstObservedUtc100ns", all_time.first_started_utc_100ns);
    object.number("lastObservedUtc100ns", all_time.last_activity_utc_100ns);
    object.number("todayBytesSent", today.bytes_sent);
    object.number("todayBytesReceived", today.bytes_received);
    object.number("rangeBytesSent", range_totals.bytes_sent);
    object.number("rangeBytesReceived", range_totals.bytes_received);
    object.number("rangeFlowCount", range.flow_count);
    object.end();
}

// A message's text with room for `expected_bytes`, written inside its envelope by
// `write_payload(payload)`.
template <typename WritePayload>
std::string message_text(std::string_view message_type, std::uint64_t sequence, std::size_t expected_bytes,
                         WritePayload&& write_payload) {
    std::string out;
    out.reserve(expected_bytes);
    EnvelopeWriter envelope(out, message_type, sequence);
    write_payload(envelope.payload());
    envelope.end();
    return out;
}

}  // namespace

std::string write_hello(std::uint64_t sequence, bool elevated, bool diagnostic) {
    return message_text("hello", sequence, small_message_bytes, [&](JsonObjectWriter& payload) {
        payload.number("selectedVersion", protocol_version);
        payload.string("agentVersion", VANTREL_VERSION_TEXT);
        payload.boolean("elevated", elevated);
        if (diagnostic) {
            payload.boolean("diagnostic", true);
        }
    });
}

std::string write_error(std::uint64_t sequence, std::string_view code, std::string_view message, bool retryable) {
    return message_text("error", sequence, small_message_bytes + message.size(), [&](JsonObjectWriter& payload) {
        payload.string("code", code);
        payload.string("message", message);
        payload.boolean("retryable", retryable);
    });
}

std::string write_storage_status(std::uint64_t sequence, std::string_view request_id, std::uint32_t retention_days,
                                 std::uint64_t database_bytes, std::uint64_t cache_bytes, std::string_view error_code,
                                 std::string_view error_message, const std::optional<SalvageReport>& salvage) {
    const std::size_t expected =
        small_message_bytes * 2 + request_id.size() + error_message.size() + (salvage ? salvage->failure.size() : 0);
    return message_text("storageStatus", sequence, expected, [&](JsonObjectWriter& payload) {
        payload.string("requestId", request_id);
        payload.number("retentionDays", retention_days);
        payload.number("databaseBytes", database_bytes);
        payload.number("cacheBytes", cache_bytes);
        payload.string("errorCode", error_code);
        payload.string("errorMessage", error_message);
        if (!salvage) {
            payload.null("salvage");
            return;
        }
        JsonObjectWriter object(payload.member("salvage"));
        append_protocol_string(object.member("backupPath"), salvage->backup.wstring());
        object.number("rowsCarried", salvage->rows_carried);
        object.number("rowsLeftOut", salvage->rows_left_out);
        object.number("completedUtc100ns", salvage->completed_utc_100ns);
        object.boolean("rowsUnreadable", salvage->rows_unreadable);
        object.string("failure", salvage->failure);
        object.end();
    });
}

std::string write_process_module_snapshot(std::uint64_t sequence, std::uint32_t process_id,
                                          std::uint64_t creation_time_100ns, const ProcessModuleList& modules) {
    const std::size_t expected =
        small_message_bytes + modules.error_message.size() + modules.modules.size() * module_bytes_estimate;
    return message_text("processModuleSnapshot", sequence, expected, [&](JsonObjectWriter& payload) {
        payload.number("processId", process_id);
        payload.number("creationTime100ns", creation_time_100ns);
        payload.number("capturedUtc100ns", static_cast<std::uint64_t>(modules.captured_utc_100ns));
        payload.string("errorCode", modules.error_code);
        payload.string("errorMessage", modules.error_message);
        append_array(payload.member("modules"), modules.modules, write_module);
    });
}

std::string write_network_policy_snapshot(std::uint64_t sequence, std::span<const NetworkPolicy> policies,
                                          std::uint32_t actual_filter_count, std::uint32_t inspection_error_code) {
    const std::size_t expected = small_message_bytes + policies.size() * policy_bytes_estimate;
    return message_text("networkPolicySnapshot", sequence, expected, [&](JsonObjectWriter& payload) {
        append_array(payload.member("policies"), policies, write_network_policy);
        payload.number("actualFilterCount", actual_filter_count);
        payload.number("inspectionErrorCode", inspection_error_code);
    });
}

std::string write_network_policy_operation_result(std::uint64_t sequence, std::string_view request_id,
                                                  const std::optional<NetworkPolicy>& policy,
                                                  std::string_view error_code, std::string_view error_message,
                                                  bool retryable) {
    const std::size_t expected = small_message_bytes + policy_bytes_estimate + request_id.size() + error_message.size();
    return message_text("networkPolicyOperationResult", sequence, expected, [&](JsonObjectWriter& payload) {
        payload.string("requestId", request_id);
        if (policy) {
            write_network_policy(payload.member("policy"), *policy);
        } else {
            payload.null("policy");
        }
        payload.string("errorCode", error_code);
        payload.string("errorMessage", error_message);
        payload.boolean("retryable", retryable);
    });
}

std::string write_snapshot(const CollectorSnapshot& snapshot, std::uint64_t sequence,
                           std::span<const ApplicationDescriptor> applications, RemoteNameLookup* names) {
    const std::size_t expected = live_message_estimate(snapshot, applications.size());
    return message_text("snapshot", sequence, expected, [&](JsonObjectWriter& payload) {
        payload.number("sequence", sequence);
        write_live_records(payload, snapshot, names);
        write_applications(payload, applications);
        write_processes(payload, snapshot.processes);
    });
}

void write_delta(std::string& out, const CollectorSnapshot& snapshot, std::uint64_t previous_sequence,
                 std::uint64_t sequence, std::span<const ApplicationDescriptor> applications, RemoteNameLookup* names,
                 bool include_processes, bool include_applications) {
    out.clear();
    out.reserve(live_message_estimate(snapshot, include_applications ? applications.size() : 0));
    EnvelopeWriter envelope(out, "delta", sequence);
    JsonObjectWriter& payload = envelope.payload();
    payload.number("previousSequence", previous_sequence);
    payload.number("sequence", sequence);
    write_live_records(payload, snapshot, names);
    if (include_applications) {
        write_applications(payload, applications);
    }
    if (include_processes) {
        write_processes(payload, snapshot.processes);
    }
    envelope.end();
}

std::string write_recent_activity_page(std::uint64_t sequence, std::span<const RecentActivityRow> items,
                                       bool more_rows_exist) {
    const std::size_t expected = small_message_bytes + items.size() * recent_item_bytes_estimate;
    return message_text("recentActivityPage", sequence, expected, [&](JsonObjectWriter& payload) {
        append_array(payload.member("items"), items, write_recent_activity_item);
        write_page_cursor(payload, items, more_rows_exist);
    });
}

std::string write_history_page(std::uint64_t sequence, std::span<const HistoryFlowRow> flows,
                               std::span<const HistorySessionRow> sessions, std::span<const TrafficTrendRow> buckets,
                               const ApplicationRangeSummary& all_time, const TrafficTotals& today,
                               const ApplicationRangeSummary& range, const TrafficTotals& range_totals,
                               std::span<const RemoteTargetRow> remote_targets, bool more_rows_exist) {
    const std::size_t expected = small_message_bytes + flows.size() * history_flow_bytes_estimate +
                                 sessions.size() * session_bytes_estimate + buckets.size() * bucket_bytes_estimate +
                                 remote_targets.size() * bucket_bytes_estimate;
    return message_text("historyPage", sequence, expected, [&](JsonObjectWriter& payload) {
        append_array(payload.member("flows"), flows, write_history_flow);
        write_page_cursor(payload, flows, more_rows_exist);
        append_array(payload.member("sessions"), sessions, write_history_session);
        append_array(payload.member("buckets"), buckets, write_history_bucket);
        write_history_summary(payload.member("summary"), all_time, today, range, range_totals);
        append_array(payload.member("remoteTargets"), remote_targets, write_remote_target);
    });
}

}  // namespace vantrel
