// JSON objects for the agent's records inside protocol messages.
#include "agent/host/protocol_records.h"

#include <algorithm>
#include <span>

#include "agent/host/json_writer.h"
#include "agent/identity/application_key.h"

namespace vantrel {
namespace {

// The desktop refuses a descriptor with more services than this.
constexpr std::size_t max_descriptor_services = 256;

// {"processId":...,"creationTime100ns":...}: the instance a process record points at.
void write_process_key(std::string& out, const ProcessKey& key) {
    JsonObjectWriter object(out);
    object.number("processId", key.pid);
    object.number("creationTime100ns", key.start_utc_100ns);
    object.end();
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

void write_split_counters(JsonObjectWriter& object, const SplitCounters& counters) {
    object.number("foregroundBytesSent", counters.foreground_sent);
    object.number("foregroundBytesReceived", counters.foreground_received);
    object.number("backgroundBytesSent", counters.background_sent);
    object.number("backgroundBytesReceived", counters.background_received);
    object.number("unknownBytesSent", counters.unknown_sent);
    object.number("unknownBytesReceived", counters.unknown_received);
}

void write_status(JsonObjectWriter& object, std::string_view key, IdentityStatus status) {
    object.number(key, static_cast<std::uint32_t>(status));
}

void write_policy_subject(std::string& out, const NetworkPolicySubject& subject) {
    JsonObjectWriter object(out);
    object.number("type", subject.subject_type);
    object.string("canonicalImagePath", subject.canonical_image_path);
    object.string("displayPath", subject.display_path);
    object.end();
}

}  // namespace

void write_application_key(std::string& out, std::wstring_view key) {
    JsonObjectWriter object(out);
    object.string("value", protocol_text(key));
    object.end();
}

void write_optional_text(std::string& out, const std::optional<std::wstring>& text) {
    if (text) {
        append_protocol_string(out, *text);
    } else {
        out += "null";
    }
}

void write_process(std::string& out, const ProcessIdentity& process) {
    JsonObjectWriter object(out);
    object.number("processId", process.pid);
    object.number("parentProcessId", process.parent_pid);
    object.number("creationTime100ns", process.key ? process.key->start_utc_100ns : 0);
    if (process.parent) {
        write_process_key(object.member("parent"), *process.parent);
    } else {
        object.null("parent");
    }
    write_application_key(object.member("application"), make_application_key(process));
    write_optional_text(object.member("imagePath"), process.image_path.value);
    write_optional_text(object.member("userName"), process.user_name.value);
    write_optional_text(object.member("packageFullName"), process.package_full_name.value);
    write_optional_text(object.member("packageFamilyName"), process.package_family_name.value);
    // The image path's status stands for the identity as a whole.
    write_status(object, "identityStatus", process.image_path.status);
    write_status(object, "parentStatus", process.parent_status);
    object.optional_number("observedExitUtc100ns", process.observed_exit_utc_100ns);
    object.end();
}

void write_endpoint(std::string& out, const Endpoint& endpoint, std::optional<std::wstring_view> host_name) {
    JsonObjectWriter object(out);
    object.number("family", endpoint.family);
    // Bytes past the fourth of an IPv4 address are not part of it, whatever they hold.
    append_hex_bytes(object.member("addressHex"), std::span(endpoint.address).first(endpoint.family == 4 ? 4 : 16));
    object.number("scopeId", endpoint.scope_id);
    object.number("port", endpoint.port);
    if (host_name) {
        object.string("addressName", protocol_text(*host_name));
    } else {
        object.null("addressName");
    }
    object.end();
}

void write_flow(std::string& out, const NetworkFlow& flow, RemoteNameLookup* names) {
    JsonObjectWriter object(out);
    object.number("id", flow.id);
    write_process_key(object.member("process"), flow.process);
    write_application_key(object.member("application"), flow.application);
    write_endpoint(object.member("local"), flow.local);
    const std::optional<std::wstring> remote_name = names ? names->lookup(flow.remote) : std::nullopt;
    write_endpoint(object.member("remote"), flow.remote,
                   remote_name ? std::optional<std::wstring_view>(*remote_name) : std::nullopt);
    object.number("protocol", flow.protocol);
    object.signed_number("startedTicks", flow.startedTicks);
    object.signed_number("lastActivityTicks", flow.lastActivityTicks);
    object.optional_signed_number("endedTicks", flow.endedTicks);
    object.number("bytesSent", flow.bytesSent);
    object.number("bytesReceived", flow.bytesReceived);
    object.boolean("missingStart", flow.missingStart);
    object.boolean("missingEnd", flow.missingEnd);
    object.number("confidence", flow.confidence);
    object.number("startedUtc100ns", flow.startedUtc100ns);
    object.number("lastActivityUtc100ns", flow.lastActivityUtc100ns);
    object.optional_number("endedUtc100ns", flow.endedUtc100ns);
    object.number("tcpState", flow.tcpState);
    object.number("lastForegroundState", flow.lastForegroundState);
    write_split_counters(object, live_split_counters(flow));
    object.number("aggregateCount", flow.aggregateCount);
    object.number("attributionEvidence", flow.attributionEvidence);
    append_array(object.member("accessedDomains"), flow.accessedDomains, append_protocol_string);
    object.end();
}

void write_activity_session(std::string& out, const ActivitySession& session) {
    JsonObjectWriter object(out);
    object.number("id", session.id);
    write_application_key(object.member("application"), session.application);
    object.signed_number("startedTicks", session.startedTicks);
    object.signed_number("lastActivityTicks", session.lastActivityTicks);
    object.optional_signed_number("endedTicks", session.endedTicks);
    object.number("bytesSent", session.bytesSent);
    object.number("bytesReceived", session.bytesReceived);
    object.number("startedUtc100ns", session.startedUtc100ns);
    object.number("lastActivityUtc100ns", session.lastActivityUtc100ns);
    object.optional_number("endedUtc100ns", session.endedUtc100ns);
    write_split_counters(object, live_split_counters(session));
    object.end();
}

void write_traffic_bucket(std::string& out, const TrafficBucket& bucket) {
    JsonObjectWriter object(out);
    write_application_key(object.member("application"), bucket.application);
    object.number("utcSecond", bucket.utcSecond);
    object.number("bytesSent", bucket.bytesSent);
    object.number("bytesReceived", bucket.bytesReceived);
    write_split_counters(object, live_split_counters(bucket));
    object.end();
}

void write_application_aggregate(std::string& out, const ApplicationAggregate& aggregate) {
    JsonObjectWriter object(out);
    write_application_key(object.member("application"), aggregate.application);
    object.number("firstObservedUtc100ns", aggregate.firstObservedUtc100ns);
    object.number("lastObservedUtc100ns", aggregate.lastObservedUtc100ns);
    object.number("bytesSent", aggregate.bytesSent);
    object.number("bytesReceived", aggregate.bytesReceived);
    object.end();
}

void write_health(std::string& out, const CollectorHealth& health) {
    JsonObjectWriter object(out);
    object.boolean("etwActive", health.etwActive);
    object.number("inputEvents", health.inputEvents);
    object.number("duplicateEvents", health.duplicateEvents);
    object.number("droppedEvents", health.droppedEvents);
    object.number("parseFailures", health.parseFailures);
    object.number("unsupportedEvents", health.unsupportedEvents);
    object.number("etwEventsLost", health.etwEventsLost);
    object.number("etwBuffersLost", health.etwBuffersLost);
    object.number("etwFailures", health.etwFailures);
    object.number("etwRestartAttempts", health.etwRestartAttempts);
    object.number("lastEtwFailureUtc100ns", health.lastEtwFailureUtc100ns);
    object.number("queueDepth", health.queueDepth);
    object.number("queuePeak", health.queuePeak);
    object.number("lastSnapshotUtc100ns", health.lastSnapshotUtc100ns);
    object.number("snapshotFailures", health.snapshotFailures);
    object.boolean("snapshotAvailable", health.snapshotAvailable);
    object.boolean("storageAvailable", health.storageAvailable);
    object.boolean("wfpAvailable", health.wfpAvailable);
    object.boolean("wfpEventCollectionEnabled", health.wfpEventCollectionEnabled);
    object.number("wfpEvents", health.wfpEvents);
    object.number("wfpMatches", health.wfpMatches);
    object.number("wfpAmbiguous", health.wfpAmbiguous);
    object.number("wfpUnmatched", health.wfpUnmatched);
    object.number("wfpConflicts", health.wfpConflicts);
    object.number("hotFlowCount", health.hotFlowCount);
    object.number("hotTargetCount", health.hotTargetCount);
    object.number("liveApplicationCount", health.liveApplicationCount);
    object.end();
}

void write_application_descriptor(std::string& out, const ApplicationDescriptor& descriptor) {
    JsonObjectWriter object(out);
    write_application_key(object.member("key"), descriptor.key);
    object.string("displayName", protocol_text(descriptor.display_name));
    object.string("publisher", protocol_text(descriptor.publisher));
    object.string("imagePath", protocol_text(descriptor.image_path));
    object.string("iconPath", protocol_text(descriptor.icon_path));
    object.string("productVersion", protocol_text(descriptor.product_version));
    object.number("signatureStatus", static_cast<std::uint32_t>(descriptor.signature_status));
    const std::span<const std::wstring> services(descriptor.services);
    append_array(object.member("services"), services.first(std::min(services.size(), max_descriptor_services)),
                 append_protocol_string);
    object.end();
}

void write_history_flow(std::string& out, const HistoryFlowRow& flow) {
    JsonObjectWriter object(out);
    object.signed_number("id", flow.id);
    object.number("processId", flow.pid);
    object.number("processStartUtc100ns", flow.process_start_utc_100ns);
    object.number("protocol", flow.protocol);
    write_endpoint(object.member("local"), flow.local);
    write_endpoint(object.member("remote"), flow.remote);
    object.number("startedUtc100ns", flow.started_utc_100ns);
    object.optional_number("endedUtc100ns", flow.ended_utc_100ns);
    object.number("bytesSent", flow.bytes_sent);
    object.number("bytesReceived", flow.bytes_received);
    object.number("confidence", flow.confidence);
    object.number("attributionEvidence", flow.attribution_evidence);
    object.number("lastForegroundState", flow.last_foreground_state);
    write_split_counters(object, stored_split_counters(flow));
    append_array(object.member("accessedDomains"), flow.accessed_domains,
                 [](std::string& text, const std::string& domain) { escape_json_string(text, domain); });
    object.end();
}

void write_history_session(std::string& out, const HistorySessionRow& session) {
    JsonObjectWriter object(out);
    object.signed_number("id", session.id);
    object.number("startedUtc100ns", session.started_utc_100ns);
    object.optional_number("endedUtc100ns", session.ended_utc_100ns);
    object.number("bytesSent", session.bytes_sent);
    object.number("bytesReceived", session.bytes_received);
    write_split_counters(object, stored_split_counters(session));
    object.end();
}

void write_history_bucket(std::string& out, const TrafficTrendRow& bucket) {
    JsonObjectWriter object(out);
    // Buckets start at Unix seconds; an instant before 1970 counts as second 0, as it
    // does everywhere else, rather than wrapping to a huge unsigned number.
    object.number("utcSecond", static_cast<std::uint64_t>(std::max<std::int64_t>(bucket.bucket_start_utc_second, 0)));
    object.number("bucketSeconds", bucket.bucket_seconds);
    object.number("bytesSent", bucket.bytes_sent);
    object.number("bytesReceived", bucket.bytes_received);
    object.end();
}

void write_remote_target(std::string& out, const RemoteTargetRow& target) {
    JsonObjectWriter object(out);
    write_endpoint(object.member("endpoint"), target.endpoint);
    object.number("flowCount", target.flow_count);
    object.number("bytesSent", target.bytes_sent);
    object.number("bytesReceived", target.bytes_received);
    object.end();
}

void write_recent_activity_item(std::string& out, const RecentActivityRow& item) {
    JsonObjectWriter object(out);
    object.signed_number("id", item.id);
    object.string("applicationKey", item.application_key);
    object.string("imagePath", item.image_path);
    object.string("displayName", item.display_name);
    object.string("publisher", item.publisher);
    object.string("productVersion", item.product_version);
    object.number("signatureStatus", item.signature_status);
    object.string("iconHash", item.icon_hash);
    object.string("iconPath", item.icon_path);
    object.number("startedUtc100ns", item.started_utc_100ns);
    object.optional_number("endedUtc100ns", item.ended_utc_100ns);
    object.number("bytesSent", item.bytes_sent);
    object.number("bytesReceived", item.bytes_received);
    object.number("targetCount", item.target_count);
    object.number("connectionCount", item.connection_count);
    object.end();
}

void write_network_policy(std::string& out, const NetworkPolicy& policy) {
    JsonObjectWriter object(out);
    object.string("policyId", policy.policy_id);
    object.number("scope", static_cast<std::uint8_t>(policy.scope));
    object.string("applicationKey", policy.application_key);
    object.string("displayName", policy.display_name);
    if (policy.target_family != 0) {
        object.number("targetFamily", policy.target_family);
    } else {
        object.null("targetFamily");
    }
    append_hex_bytes(object.member("targetAddressHex"), policy.target_address);
    object.boolean("enabled", policy.desired_state);
    object.number("createdUtc100ns", policy.created_utc_100ns);
    object.number("updatedUtc100ns", policy.updated_utc_100ns);
    object.string("sourceSurface", policy.source_surface);
    object.number("enforcementState", static_cast<std::uint8_t>(policy.enforcement_state));
    object.number("lastErrorCode", policy.last_error_code);
    object.string("lastErrorMessage", policy.last_error_message);
    object.number("lastAttemptUtc100ns", policy.last_attempt_utc_100ns);
    object.number("filterCount", policy.filter_count);
    append_array(object.member("subjects"), policy.subjects, write_policy_subject);
    object.end();
}

}  // namespace vantrel
