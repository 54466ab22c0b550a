// JSON objects for the agent's records inside protocol messages.
#include "agent/host/protocol_records.h"

#include <algorithm>
#include <span>

#include "agent/host/json_writer.h"
#include "agent/identity/application_key.h"

namespace vantrel {
namespace {

// {"processId":...,"creationTime100ns":...}: the instance a process record points at.
void write_process_key(std::string& out, const ProcessKey& key) {
    out += "{\"processId\":";
    append_unsigned(out, key.pid);
    out += ",\"creationTime100ns\":";
    append_unsigned(out, key.start_utc_100ns);
    out.push_back('}');
}

// The desktop refuses a descriptor with more services than this.
constexpr std::size_t max_descriptor_services = 256;

void write_null(std::string& out) {
    out += "null";
}

void write_optional_unsigned(std::string& out, const std::optional<std::uint64_t>& value) {
    if (value) {
        append_unsigned(out, *value);
    } else {
        write_null(out);
    }
}

void write_optional_signed(std::string& out, const std::optional<std::int64_t>& value) {
    if (value) {
        append_signed(out, *value);
    } else {
        write_null(out);
    }
}

// The bytes split by foreground state, in the order every record writes them.
struct SplitCounters {
    std::uint64_t foreground_sent;
    std::uint64_t foreground_received;
    std::uint64_t background_sent;
    std::uint64_t background_received;
    std::uint64_t unknown_sent;
    std::uint64_t unknown_received;
};

template <typename Record>
SplitCounters live_split_counters(const Record& record) {
    return {record.foregroundBytesSent,     record.foregroundBytesReceived, record.backgroundBytesSent,
            record.backgroundBytesReceived, record.unknownBytesSent,        record.unknownBytesReceived};
}

template <typename Row>
SplitCounters stored_split_counters(const Row& row) {
    return {row.foreground_bytes_sent,     row.foreground_bytes_received, row.background_bytes_sent,
            row.background_bytes_received, row.unknown_bytes_sent,        row.unknown_bytes_received};
}

// The six members, each preceded by its comma.
void write_split_counters(std::string& out, const SplitCounters& counters) {
    out += ",\"foregroundBytesSent\":";
    append_unsigned(out, counters.foreground_sent);
    out += ",\"foregroundBytesReceived\":";
    append_unsigned(out, counters.foreground_received);
    out += ",\"backgroundBytesSent\":";
    append_unsigned(out, counters.background_sent);
    out += ",\"backgroundBytesReceived\":";
    append_unsigned(out, counters.background_received);
    out += ",\"unknownBytesSent\":";
    append_unsigned(out, counters.unknown_sent);
    out += ",\"unknownBytesReceived\":";
    append_unsigned(out, counters.unknown_received);
}

void write_status(std::string& out, IdentityStatus status) {
    append_unsigned(out, static_cast<std::uint32_t>(status));
}

void write_policy_subject(std::string& out, const NetworkPolicySubject& subject) {
    out += "{\"type\":";
    append_unsigned(out, subject.subject_type);
    out += ",\"canonicalImagePath\":";
    escape_json_string(out, subject.canonical_image_path);
    out += ",\"displayPath\":";
    escape_json_string(out, subject.display_path);
    out.push_back('}');
}

}  // namespace

void write_application_key(std::string& out, std::wstring_view key) {
    out += "{\"value\":";
    append_protocol_string(out, key);
    out.push_back('}');
}

void write_optional_text(std::string& out, const std::optional<std::wstring>& text) {
    if (text) {
        append_protocol_string(out, *text);
    } else {
        out += "null";
    }
}

void write_process(std::string& out, const ProcessIdentity& process) {
    out += "{\"processId\":";
    append_unsigned(out, process.pid);
    out += ",\"parentProcessId\":";
    append_unsigned(out, process.parent_pid);
    out += ",\"creationTime100ns\":";
    append_unsigned(out, process.key ? process.key->start_utc_100ns : 0);
    out += ",\"parent\":";
    if (process.parent) {
        write_process_key(out, *process.parent);
    } else {
        out += "null";
    }
    out += ",\"application\":";
    write_application_key(out, make_application_key(process));
    out += ",\"imagePath\":";
    write_optional_text(out, process.image_path.value);
    out += ",\"userName\":";
    write_optional_text(out, process.user_name.value);
    out += ",\"packageFullName\":";
    write_optional_text(out, process.package_full_name.value);
    out += ",\"packageFamilyName\":";
    write_optional_text(out, process.package_family_name.value);
    // The image path's status stands for the identity as a whole.
    out += ",\"identityStatus\":";
    write_status(out, process.image_path.status);
    out += ",\"parentStatus\":";
    write_status(out, process.parent_status);
    out += ",\"observedExitUtc100ns\":";
    if (process.observed_exit_utc_100ns) {
        append_unsigned(out, *process.observed_exit_utc_100ns);
    } else {
        out += "null";
    }
    out.push_back('}');
}

void write_endpoint(std::string& out, const Endpoint& endpoint, std::optional<std::wstring_view> host_name) {
    out += "{\"family\":";
    append_unsigned(out, endpoint.family);
    out += ",\"addressHex\":";
    // Bytes past the fourth of an IPv4 address are not part of it, whatever they hold.
    append_hex_bytes(out, std::span(endpoint.address).first(endpoint.family == 4 ? 4 : 16));
    out += ",\"scopeId\":";
    append_unsigned(out, endpoint.scope_id);
    out += ",\"port\":";
    append_unsigned(out, endpoint.port);
    out += ",\"addressName\":";
    if (host_name) {
        append_protocol_string(out, *host_name);
    } else {
        write_null(out);
    }
    out.push_back('}');
}

void write_flow(std::string& out, const NetworkFlow& flow, RemoteNameLookup* names) {
    out += "{\"id\":";
    append_unsigned(out, flow.id);
    out += ",\"process\":";
    write_process_key(out, flow.process);
    out += ",\"application\":";
    write_application_key(out, flow.application);
    out += ",\"local\":";
    write_endpoint(out, flow.local);
    out += ",\"remote\":";
    const std::optional<std::wstring> remote_name = names ? names->lookup(flow.remote) : std::nullopt;
    write_endpoint(out, flow.remote, remote_name ? std::optional<std::wstring_view>(*remote_name) : std::nullopt);
    out += ",\"protocol\":";
    append_unsigned(out, flow.protocol);
    out += ",\"startedTicks\":";
    append_signed(out, flow.startedTicks);
    out += ",\"lastActivityTicks\":";
    append_signed(out, flow.lastActivityTicks);
    out += ",\"endedTicks\":";
    write_optional_signed(out, flow.endedTicks);
    out += ",\"bytesSent\":";
    append_unsigned(out, flow.bytesSent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, flow.bytesReceived);
    out += ",\"missingStart\":";
    append_bool(out, flow.missingStart);
    out += ",\"missingEnd\":";
    append_bool(out, flow.missingEnd);
    out += ",\"confidence\":";
    append_unsigned(out, flow.confidence);
    out += ",\"startedUtc100ns\":";
    append_unsigned(out, flow.startedUtc100ns);
    out += ",\"lastActivityUtc100ns\":";
    append_unsigned(out, flow.lastActivityUtc100ns);
    out += ",\"endedUtc100ns\":";
    write_optional_unsigned(out, flow.endedUtc100ns);
    out += ",\"tcpState\":";
    append_unsigned(out, flow.tcpState);
    out += ",\"lastForegroundState\":";
    append_unsigned(out, flow.lastForegroundState);
    write_split_counters(out, live_split_counters(flow));
    out += ",\"aggregateCount\":";
    append_unsigned(out, flow.aggregateCount);
    out += ",\"attributionEvidence\":";
    append_unsigned(out, flow.attributionEvidence);
    out += ",\"accessedDomains\":";
    append_array(out, flow.accessedDomains, append_protocol_string);
    out.push_back('}');
}

void write_activity_session(std::string& out, const ActivitySession& session) {
    out += "{\"id\":";
    append_unsigned(out, session.id);
    out += ",\"application\":";
    write_application_key(out, session.application);
    out += ",\"startedTicks\":";
    append_signed(out, session.startedTicks);
    out += ",\"lastActivityTicks\":";
    append_signed(out, session.lastActivityTicks);
    out += ",\"endedTicks\":";
    write_optional_signed(out, session.endedTicks);
    out += ",\"bytesSent\":";
    append_unsigned(out, session.bytesSent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, session.bytesReceived);
    out += ",\"startedUtc100ns\":";
    append_unsigned(out, session.startedUtc100ns);
    out += ",\"lastActivityUtc100ns\":";
    append_unsigned(out, session.lastActivityUtc100ns);
    out += ",\"endedUtc100ns\":";
    write_optional_unsigned(out, session.endedUtc100ns);
    write_split_counters(out, live_split_counters(session));
    out.push_back('}');
}

void write_traffic_bucket(std::string& out, const TrafficBucket& bucket) {
    out += "{\"application\":";
    write_application_key(out, bucket.application);
    out += ",\"utcSecond\":";
    append_unsigned(out, bucket.utcSecond);
    out += ",\"bytesSent\":";
    append_unsigned(out, bucket.bytesSent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, bucket.bytesReceived);
    write_split_counters(out, live_split_counters(bucket));
    out.push_back('}');
}

void write_application_aggregate(std::string& out, const ApplicationAggregate& aggregate) {
    out += "{\"application\":";
    write_application_key(out, aggregate.application);
    out += ",\"firstObservedUtc100ns\":";
    append_unsigned(out, aggregate.firstObservedUtc100ns);
    out += ",\"lastObservedUtc100ns\":";
    append_unsigned(out, aggregate.lastObservedUtc100ns);
    out += ",\"bytesSent\":";
    append_unsigned(out, aggregate.bytesSent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, aggregate.bytesReceived);
    out.push_back('}');
}

void write_health(std::string& out, const CollectorHealth& health) {
    const auto member = [&out](std::string_view prefixed_key, std::uint64_t value) {
        out += prefixed_key;
        append_unsigned(out, value);
    };
    const auto flag = [&out](std::string_view prefixed_key, bool value) {
        out += prefixed_key;
        append_bool(out, value);
    };
    flag("{\"etwActive\":", health.etwActive);
    member(",\"inputEvents\":", health.inputEvents);
    member(",\"duplicateEvents\":", health.duplicateEvents);
    member(",\"droppedEvents\":", health.droppedEvents);
    member(",\"parseFailures\":", health.parseFailures);
    member(",\"unsupportedEvents\":", health.unsupportedEvents);
    member(",\"etwEventsLost\":", health.etwEventsLost);
    member(",\"etwBuffersLost\":", health.etwBuffersLost);
    member(",\"etwFailures\":", health.etwFailures);
    member(",\"etwRestartAttempts\":", health.etwRestartAttempts);
    member(",\"lastEtwFailureUtc100ns\":", health.lastEtwFailureUtc100ns);
    member(",\"queueDepth\":", health.queueDepth);
    member(",\"queuePeak\":", health.queuePeak);
    member(",\"lastSnapshotUtc100ns\":", health.lastSnapshotUtc100ns);
    member(",\"snapshotFailures\":", health.snapshotFailures);
    flag(",\"snapshotAvailable\":", health.snapshotAvailable);
    flag(",\"storageAvailable\":", health.storageAvailable);
    flag(",\"wfpAvailable\":", health.wfpAvailable);
    flag(",\"wfpEventCollectionEnabled\":", health.wfpEventCollectionEnabled);
    member(",\"wfpEvents\":", health.wfpEvents);
    member(",\"wfpMatches\":", health.wfpMatches);
    member(",\"wfpAmbiguous\":", health.wfpAmbiguous);
    member(",\"wfpUnmatched\":", health.wfpUnmatched);
    member(",\"wfpConflicts\":", health.wfpConflicts);
    member(",\"hotFlowCount\":", health.hotFlowCount);
    member(",\"hotTargetCount\":", health.hotTargetCount);
    member(",\"liveApplicationCount\":", health.liveApplicationCount);
    out.push_back('}');
}

void write_application_descriptor(std::string& out, const ApplicationDescriptor& descriptor) {
    out += "{\"key\":";
    write_application_key(out, descriptor.key);
    out += ",\"displayName\":";
    append_protocol_string(out, descriptor.display_name);
    out += ",\"publisher\":";
    append_protocol_string(out, descriptor.publisher);
    out += ",\"imagePath\":";
    append_protocol_string(out, descriptor.image_path);
    out += ",\"iconPath\":";
    append_protocol_string(out, descriptor.icon_path);
    out += ",\"productVersion\":";
    append_protocol_string(out, descriptor.product_version);
    out += ",\"signatureStatus\":";
    append_unsigned(out, static_cast<std::uint32_t>(descriptor.signature_status));
    out += ",\"services\":";
    const std::span<const std::wstring> services(descriptor.services);
    append_array(out, services.first(std::min(services.size(), max_descriptor_services)), append_protocol_string);
    out.push_back('}');
}

void write_history_flow(std::string& out, const HistoryFlowRow& flow) {
    out += "{\"id\":";
    append_signed(out, flow.id);
    out += ",\"processId\":";
    append_unsigned(out, flow.pid);
    out += ",\"processStartUtc100ns\":";
    append_unsigned(out, flow.process_start_utc_100ns);
    out += ",\"protocol\":";
    append_unsigned(out, flow.protocol);
    out += ",\"local\":";
    write_endpoint(out, flow.local);
    out += ",\"remote\":";
    write_endpoint(out, flow.remote);
    out += ",\"startedUtc100ns\":";
    append_unsigned(out, flow.started_utc_100ns);
    out += ",\"endedUtc100ns\":";
    write_optional_unsigned(out, flow.ended_utc_100ns);
    out += ",\"bytesSent\":";
    append_unsigned(out, flow.bytes_sent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, flow.bytes_received);
    out += ",\"confidence\":";
    append_unsigned(out, flow.confidence);
    out += ",\"attributionEvidence\":";
    append_unsigned(out, flow.attribution_evidence);
    out += ",\"lastForegroundState\":";
    append_unsigned(out, flow.last_foreground_state);
    write_split_counters(out, stored_split_counters(flow));
    out += ",\"accessedDomains\":";
    append_array(out, flow.accessed_domains, escape_json_string);
    out.push_back('}');
}

void write_history_session(std::string& out, const HistorySessionRow& session) {
    out += "{\"id\":";
    append_signed(out, session.id);
    out += ",\"startedUtc100ns\":";
    append_unsigned(out, session.started_utc_100ns);
    out += ",\"endedUtc100ns\":";
    write_optional_unsigned(out, session.ended_utc_100ns);
    out += ",\"bytesSent\":";
    append_unsigned(out, session.bytes_sent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, session.bytes_received);
    write_split_counters(out, stored_split_counters(session));
    out.push_back('}');
}

void write_history_bucket(std::string& out, const TrafficTrendRow& bucket) {
    out += "{\"utcSecond\":";
    // Buckets start at Unix seconds; an instant before 1970 counts as second 0, as it
    // does everywhere else, rather than wrapping to a huge unsigned number.
    append_unsigned(out, static_cast<std::uint64_t>(std::max<std::int64_t>(bucket.bucket_start_utc_second, 0)));
    out += ",\"bucketSeconds\":";
    append_unsigned(out, bucket.bucket_seconds);
    out += ",\"bytesSent\":";
    append_unsigned(out, bucket.bytes_sent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, bucket.bytes_received);
    out.push_back('}');
}

void write_remote_target(std::string& out, const RemoteTargetRow& target) {
    out += "{\"endpoint\":";
    write_endpoint(out, target.endpoint);
    out += ",\"flowCount\":";
    append_unsigned(out, target.flow_count);
    out += ",\"bytesSent\":";
    append_unsigned(out, target.bytes_sent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, target.bytes_received);
    out.push_back('}');
}

void write_recent_activity_item(std::string& out, const RecentActivityRow& item) {
    out += "{\"id\":";
    append_signed(out, item.id);
    out += ",\"applicationKey\":";
    escape_json_string(out, item.application_key);
    out += ",\"imagePath\":";
    escape_json_string(out, item.image_path);
    out += ",\"displayName\":";
    escape_json_string(out, item.display_name);
    out += ",\"publisher\":";
    escape_json_string(out, item.publisher);
    out += ",\"productVersion\":";
    escape_json_string(out, item.product_version);
    out += ",\"signatureStatus\":";
    append_unsigned(out, item.signature_status);
    out += ",\"iconHash\":";
    escape_json_string(out, item.icon_hash);
    out += ",\"iconPath\":";
    escape_json_string(out, item.icon_path);
    out += ",\"startedUtc100ns\":";
    append_unsigned(out, item.started_utc_100ns);
    out += ",\"endedUtc100ns\":";
    write_optional_unsigned(out, item.ended_utc_100ns);
    out += ",\"bytesSent\":";
    append_unsigned(out, item.bytes_sent);
    out += ",\"bytesReceived\":";
    append_unsigned(out, item.bytes_received);
    out += ",\"targetCount\":";
    append_unsigned(out, item.target_count);
    out += ",\"connectionCount\":";
    append_unsigned(out, item.connection_count);
    out.push_back('}');
}

void write_network_policy(std::string& out, const NetworkPolicy& policy) {
    out += "{\"policyId\":";
    escape_json_string(out, policy.policy_id);
    out += ",\"scope\":";
    append_unsigned(out, static_cast<std::uint8_t>(policy.scope));
    out += ",\"applicationKey\":";
    escape_json_string(out, policy.application_key);
    out += ",\"displayName\":";
    escape_json_string(out, policy.display_name);
    out += ",\"targetFamily\":";
    if (policy.target_family != 0) {
        append_unsigned(out, policy.target_family);
    } else {
        out += "null";
    }
    out += ",\"targetAddressHex\":";
    append_hex_bytes(out, policy.target_address);
    out += ",\"enabled\":";
    append_bool(out, policy.desired_state);
    out += ",\"createdUtc100ns\":";
    append_unsigned(out, policy.created_utc_100ns);
    out += ",\"updatedUtc100ns\":";
    append_unsigned(out, policy.updated_utc_100ns);
    out += ",\"sourceSurface\":";
    escape_json_string(out, policy.source_surface);
    out += ",\"enforcementState\":";
    append_unsigned(out, static_cast<std::uint8_t>(policy.enforcement_state));
    out += ",\"lastErrorCode\":";
    append_unsigned(out, policy.last_error_code);
    out += ",\"lastErrorMessage\":";
    escape_json_string(out, policy.last_error_message);
    out += ",\"lastAttemptUtc100ns\":";
    append_unsigned(out, policy.last_attempt_utc_100ns);
    out += ",\"filterCount\":";
    append_unsigned(out, policy.filter_count);
    out += ",\"subjects\":";
    append_array(out, policy.subjects, write_policy_subject);
    out.push_back('}');
}

}  // namespace vantrel
