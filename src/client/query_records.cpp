// Readers of the agent's query reply records.
#include "client/query_records.h"

#include <stdexcept>
#include <string_view>

namespace vantrel::client {
namespace {

constexpr const char* empty_policy_id_message = "Network policy ID is empty";

void read_history_flow(JsonReader& reader, HistoryFlowRecord& flow) {
    reader.read_object([&](std::string_view key) {
        if (key == "id") {
            flow.id = read_row_id(reader);
        } else if (key == "processId") {
            flow.processId = reader.read_unsigned<std::uint32_t>();
        } else if (key == "processStartUtc100ns") {
            flow.processStartUtc100ns = reader.read_unsigned();
        } else if (key == "protocol") {
            flow.protocol = reader.read_unsigned<std::uint8_t>();
        } else if (key == "local") {
            read_endpoint(reader, flow.local);
        } else if (key == "remote") {
            read_endpoint(reader, flow.remote);
        } else if (key == "startedUtc100ns") {
            flow.startedUtc100ns = reader.read_unsigned();
        } else if (key == "endedUtc100ns") {
            flow.endedUtc100ns = reader.read_nullable_unsigned();
        } else if (key == "bytesSent") {
            flow.bytesSent = reader.read_unsigned();
        } else if (key == "bytesReceived") {
            flow.bytesReceived = reader.read_unsigned();
        } else if (key == "confidence") {
            flow.confidence = reader.read_unsigned<std::uint8_t>();
        } else if (key == "attributionEvidence") {
            flow.attributionEvidence = reader.read_unsigned<std::uint32_t>();
        } else if (key == "lastForegroundState") {
            flow.lastForegroundState = reader.read_unsigned<std::uint8_t>();
        } else if (key == "foregroundBytesSent") {
            flow.foregroundBytesSent = reader.read_unsigned();
        } else if (key == "foregroundBytesReceived") {
            flow.foregroundBytesReceived = reader.read_unsigned();
        } else if (key == "backgroundBytesSent") {
            flow.backgroundBytesSent = reader.read_unsigned();
        } else if (key == "backgroundBytesReceived") {
            flow.backgroundBytesReceived = reader.read_unsigned();
        } else if (key == "unknownBytesSent") {
            flow.unknownBytesSent = reader.read_unsigned();
        } else if (key == "unknownBytesReceived") {
            flow.unknownBytesReceived = reader.read_unsigned();
        } else if (key == "accessedDomains") {
            reader.read_string_list(flow.accessedDomains, {max_history_flow_domains, "History domain limit exceeded"});
        } else {
            reader.skip_value();
        }
    });
}

void read_recent_activity_item(JsonReader& reader, RecentActivityRecord& item) {
    reader.read_object([&](std::string_view key) {
        if (key == "id") {
            item.id = read_row_id(reader);
        } else if (key == "applicationKey") {
            reader.read_string_into(item.applicationKey);
        } else if (key == "imagePath") {
            reader.read_string_into(item.imagePath);
        } else if (key == "displayName") {
            reader.read_string_into(item.displayName);
        } else if (key == "publisher") {
            reader.read_string_into(item.publisher);
        } else if (key == "productVersion") {
            reader.read_string_into(item.productVersion);
        } else if (key == "signatureStatus") {
            item.signatureStatus = reader.read_unsigned<std::uint8_t>();
        } else if (key == "iconHash") {
            reader.read_string_into(item.iconHash);
        } else if (key == "iconPath") {
            reader.read_string_into(item.iconPath);
        } else if (key == "startedUtc100ns") {
            item.startedUtc100ns = reader.read_unsigned();
        } else if (key == "endedUtc100ns") {
            item.endedUtc100ns = reader.read_nullable_unsigned();
        } else if (key == "bytesSent") {
            item.bytesSent = reader.read_unsigned();
        } else if (key == "bytesReceived") {
            item.bytesReceived = reader.read_unsigned();
        } else if (key == "targetCount") {
            item.targetCount = reader.read_unsigned();
        } else if (key == "connectionCount") {
            item.connectionCount = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

void read_policy_subject(JsonReader& reader, NetworkPolicySubjectRecord& subject) {
    reader.read_object([&](std::string_view key) {
        if (key == "type") {
            subject.type = reader.read_unsigned<std::uint8_t>();
        } else if (key == "canonicalImagePath") {
            reader.read_string_into(subject.canonicalImagePath);
        } else if (key == "displayPath") {
            reader.read_string_into(subject.displayPath);
        } else {
            reader.skip_value();
        }
    });
}

void read_policy_members(JsonReader& reader, NetworkPolicyRecord& policy) {
    reader.read_object([&](std::string_view key) {
        if (key == "policyId") {
            reader.read_string_into(policy.policyId);
        } else if (key == "scope") {
            policy.scope = reader.read_unsigned<std::uint8_t>();
        } else if (key == "applicationKey") {
            reader.read_string_into(policy.applicationKey);
        } else if (key == "displayName") {
            reader.read_string_into(policy.displayName);
        } else if (key == "targetFamily") {
            // Null: the policy has no target address.
            policy.targetFamily = reader.consume_null() ? 0 : reader.read_unsigned<std::uint8_t>();
        } else if (key == "targetAddressHex") {
            reader.read_string_into(policy.targetAddressHex);
        } else if (key == "enabled") {
            policy.enabled = reader.read_bool();
        } else if (key == "createdUtc100ns") {
            policy.createdUtc100ns = reader.read_unsigned();
        } else if (key == "updatedUtc100ns") {
            policy.updatedUtc100ns = reader.read_unsigned();
        } else if (key == "sourceSurface") {
            reader.read_string_into(policy.sourceSurface);
        } else if (key == "enforcementState") {
            policy.enforcementState = reader.read_unsigned<std::uint8_t>();
        } else if (key == "lastErrorCode") {
            policy.lastErrorCode = reader.read_unsigned<std::uint32_t>();
        } else if (key == "lastErrorMessage") {
            reader.read_string_into(policy.lastErrorMessage);
        } else if (key == "lastAttemptUtc100ns") {
            policy.lastAttemptUtc100ns = reader.read_unsigned();
        } else if (key == "filterCount") {
            policy.filterCount = reader.read_unsigned<std::uint32_t>();
        } else if (key == "subjects") {
            reader.read_record_list(policy.subjects, {max_policy_subjects, "Network policy subject limit exceeded"},
                                    read_policy_subject);
        } else {
            reader.skip_value();
        }
    });
}

bool has_policy_id(const NetworkPolicyRecord& policy) {
    return !policy.policyId.empty();
}

void read_process_module(JsonReader& reader, ProcessModuleRecord& module) {
    reader.read_object([&](std::string_view key) {
        if (key == "name") {
            reader.read_string_into(module.name);
        } else if (key == "path") {
            reader.read_string_into(module.path);
        } else if (key == "baseAddress") {
            module.baseAddress = reader.read_unsigned();
        } else if (key == "imageSize") {
            module.imageSize = reader.read_unsigned();
        } else if (key == "isMainImage") {
            module.isMainImage = reader.read_bool();
        } else {
            reader.skip_value();
        }
    });
}

}  // namespace

std::int64_t read_row_id(JsonReader& reader) {
    return static_cast<std::int64_t>(reader.read_unsigned());
}

void read_network_policy(JsonReader& reader, NetworkPolicyRecord& policy) {
    read_policy_members(reader, policy);
    if (!has_policy_id(policy)) {
        throw std::runtime_error(empty_policy_id_message);
    }
}

void read_history_flows(JsonReader& reader, std::vector<HistoryFlowRecord>& list) {
    reader.read_record_list(
        list, {max_history_page_flows, "History page limit exceeded"}, read_history_flow,
        [](const HistoryFlowRecord& flow) { return flow.id > 0 && flow.startedUtc100ns != 0; },
        "History flow identity is incomplete");
}

void read_recent_activity(JsonReader& reader, std::vector<RecentActivityRecord>& list) {
    reader.read_record_list(
        list, {max_recent_activity_items, "Recent activity page limit exceeded"}, read_recent_activity_item,
        [](const RecentActivityRecord& item) {
            return item.id > 0 && !item.applicationKey.empty() && item.startedUtc100ns != 0;
        },
        "Recent activity identity is incomplete");
}

void read_network_policies(JsonReader& reader, std::vector<NetworkPolicyRecord>& list) {
    reader.read_record_list(list, {max_network_policies, "Network policy limit exceeded"}, read_policy_members,
                            has_policy_id, empty_policy_id_message);
}

void read_process_modules(JsonReader& reader, std::vector<ProcessModuleRecord>& list) {
    reader.read_record_list(
        list, {max_process_modules, "Process module limit exceeded"}, read_process_module,
        [](const ProcessModuleRecord& module) { return !module.name.empty() && !module.path.empty(); },
        "Process module identity is incomplete");
}

}  // namespace vantrel::client
