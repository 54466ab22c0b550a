// Turns the text of a received frame into a typed request.
#include "agent/host/request_parsers.h"

#include <limits>
#include <utility>
#include <vector>

#include "agent/host/json_reader.h"
#include "agent/host/protocol_envelope.h"
#include "base/hex_digits.h"

namespace vantrel {
namespace {

constexpr std::uint64_t hello_sequence = 0;
constexpr std::uint64_t request_sequence = 1;
constexpr std::uint64_t max_signed_64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::optional<std::string> get_non_empty_string_field(std::string_view text, std::string_view key) {
    auto value = get_string_field(text, key);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// The "policy" object of "enableNetworkPolicy".
std::optional<NetworkPolicyDefinition> parse_policy_definition(std::string_view policy) {
    if (policy.size() < 2 || !policy.starts_with('{') || !policy.ends_with('}') ||
        !keys_occur_once(policy, {"policyId", "scope", "applicationKey", "displayName", "targetFamily",
                                  "targetAddressHex", "sourceSurface", "imagePaths"})) {
        return std::nullopt;
    }
    auto policy_id = get_non_empty_string_field(policy, "policyId");
    const auto scope = get_unsigned_field(policy, "scope");
    auto application_key = get_string_field(policy, "applicationKey");
    // The name the program gives itself, as the agent handed it to the desktop.
    auto display_name = get_string_field(policy, "displayName", TextKind::shown_name);
    // Optional: the desktop writes null for a policy without a target.
    const std::uint64_t target_family = get_unsigned_field(policy, "targetFamily").value_or(0);
    const auto target_hex = get_optional_string_field(policy, "targetAddressHex");
    auto source_surface = get_string_field(policy, "sourceSurface");
    auto image_paths = get_string_array_field(policy, "imagePaths");
    if (!policy_id || !scope || *scope > 2 || !application_key || !display_name || !target_hex || !source_surface ||
        !image_paths || image_paths->empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> target_address;
    if (target_family != 0 || !target_hex->empty()) {
        if (target_family != 4 && target_family != 6) {
            return std::nullopt;
        }
        const auto family = static_cast<std::uint8_t>(target_family);
        std::array<std::uint8_t, 16> address{};
        if (!decode_address_hex(family, *target_hex, address)) {
            return std::nullopt;
        }
        target_address.assign(address.begin(), address.begin() + (family == 4 ? 4 : 16));
    }
    return NetworkPolicyDefinition{std::move(*policy_id),
                                   static_cast<PolicyScope>(*scope),
                                   std::move(*application_key),
                                   std::move(*display_name),
                                   static_cast<std::uint8_t>(target_family),
                                   std::move(target_address),
                                   std::move(*source_surface),
                                   std::move(*image_paths)};
}

}  // namespace

bool parse_hello_request(std::string_view frame_text) {
    const auto envelope = parse_envelope(frame_text, hello_sequence);
    if (!envelope || envelope->message_type != "helloRequest" ||
        !keys_occur_once(envelope->payload, {"minimumVersion", "maximumVersion"})) {
        return false;
    }
    const auto minimum = get_unsigned_field(envelope->payload, "minimumVersion");
    const auto maximum = get_unsigned_field(envelope->payload, "maximumVersion");
    return minimum && maximum && *minimum <= protocol_version && *maximum >= protocol_version;
}

std::optional<ProcessModuleRequest> parse_process_module_request(std::string_view frame_text) {
    const auto envelope = parse_envelope(frame_text, request_sequence);
    if (!envelope || envelope->message_type != "processModuleRequest" ||
        !keys_occur_once(envelope->payload, {"processId", "creationTime100ns"})) {
        return std::nullopt;
    }
    const auto process_id = get_unsigned_field(envelope->payload, "processId");
    const auto creation_time = get_unsigned_field(envelope->payload, "creationTime100ns");
    if (!process_id || *process_id == 0 || *process_id > std::numeric_limits<std::uint32_t>::max() || !creation_time ||
        *creation_time == 0) {
        return std::nullopt;
    }
    return ProcessModuleRequest{static_cast<std::uint32_t>(*process_id), *creation_time};
}

std::optional<StorageRequest> parse_storage_request(std::string_view frame_text) {
    const auto envelope = parse_envelope(frame_text, request_sequence);
    if (!envelope) {
        return std::nullopt;
    }
    StorageRequest request;
    if (envelope->message_type == "getStorageStatus") {
        request.kind = StorageRequestKind::get_status;
    } else if (envelope->message_type == "setHistoryRetention") {
        request.kind = StorageRequestKind::set_retention;
    } else if (envelope->message_type == "clearHistory") {
        request.kind = StorageRequestKind::clear_history;
    } else {
        return std::nullopt;
    }
    if (!keys_occur_once(envelope->payload, {"requestId", "retentionDays"})) {
        return std::nullopt;
    }
    auto request_id = get_non_empty_string_field(envelope->payload, "requestId");
    if (!request_id) {
        return std::nullopt;
    }
    request.request_id = std::move(*request_id);
    if (request.kind == StorageRequestKind::set_retention) {
        const auto days = get_unsigned_field(envelope->payload, "retentionDays");
        if (!days || (*days != 0 && *days != 1 && *days != 7 && *days != 30)) {
            return std::nullopt;
        }
        request.retention_days = static_cast<std::uint32_t>(*days);
    }
    return request;
}

std::optional<NetworkPolicyRequest> parse_network_policy_request(std::string_view frame_text) {
    const auto envelope = parse_envelope(frame_text, request_sequence);
    if (!envelope) {
        return std::nullopt;
    }
    NetworkPolicyRequest request;
    const std::string_view type = envelope->message_type;
    const std::string_view payload = envelope->payload;
    if (type == "listNetworkPolicies") {
        return request;
    }
    if (type == "enableNetworkPolicy") {
        request.kind = NetworkPolicyRequestKind::enable;
        if (!keys_occur_once(payload, {"requestId", "policy"})) {
            return std::nullopt;
        }
        auto request_id = get_non_empty_string_field(payload, "requestId");
        const auto policy = find_json_key(payload, "policy");
        if (!request_id || !policy) {
            return std::nullopt;
        }
        auto definition = parse_policy_definition(*policy);
        if (!definition) {
            return std::nullopt;
        }
        request.request_id = std::move(*request_id);
        request.definition = std::move(*definition);
        return request;
    }
    if (type == "disableNetworkPolicy") {
        request.kind = NetworkPolicyRequestKind::disable;
    } else if (type == "retryNetworkPolicy") {
        request.kind = NetworkPolicyRequestKind::retry;
    } else {
        return std::nullopt;
    }
    if (!keys_occur_once(payload, {"requestId", "policyId"})) {
        return std::nullopt;
    }
    auto request_id = get_non_empty_string_field(payload, "requestId");
    auto policy_id = get_non_empty_string_field(payload, "policyId");
    if (!request_id || !policy_id) {
        return std::nullopt;
    }
    request.request_id = std::move(*request_id);
    request.definition.policy_id = std::move(*policy_id);
    return request;
}

std::optional<RecentActivityRequest> parse_recent_activity_request(std::string_view frame_text) {
    const auto envelope = parse_envelope(frame_text, request_sequence);
    if (!envelope || envelope->message_type != "recentActivityRequest" ||
        !keys_occur_once(envelope->payload,
                         {"beforeUtc100ns", "beforeId", "pageSize", "fromUtc100ns", "toUtc100ns", "statusFilter"})) {
        return std::nullopt;
    }
    const std::string_view payload = envelope->payload;
    const auto before_utc = get_unsigned_field(payload, "beforeUtc100ns");
    const auto before_id = get_unsigned_field(payload, "beforeId");
    const auto page_size = get_unsigned_field(payload, "pageSize");
    const auto from_utc = get_unsigned_field(payload, "fromUtc100ns");
    const auto to_utc = get_unsigned_field(payload, "toUtc100ns");
    // Optional: missing or unreadable (null, a string, a negative number) means 0.
    const std::uint64_t status_filter = get_unsigned_field(payload, "statusFilter").value_or(0);
    if (!before_utc || !before_id || *before_id > max_signed_64 || !page_size || *page_size < 1 || *page_size > 1000 ||
        !from_utc || !to_utc || *from_utc >= *to_utc || status_filter > 2) {
        return std::nullopt;
    }
    return RecentActivityRequest{*before_utc, static_cast<std::int64_t>(*before_id),   *page_size, *from_utc,
                                 *to_utc,     static_cast<std::uint8_t>(status_filter)};
}

std::optional<HistoryRequest> parse_history_request(std::string_view frame_text) {
    const auto envelope = parse_envelope(frame_text, request_sequence);
    if (!envelope || envelope->message_type != "historyRequest" ||
        !keys_occur_once(envelope->payload,
                         {"applicationKey", "beforeUtc100ns", "beforeId", "pageSize", "fromUtc100ns", "toUtc100ns",
                          "todayFromUtc100ns", "foregroundFilter", "trendBucketSeconds", "remoteFamily",
                          "remoteAddressHex", "remoteScopeId"})) {
        return std::nullopt;
    }
    const std::string_view payload = envelope->payload;
    auto application_key = get_non_empty_string_field(payload, "applicationKey");
    const auto before_utc = get_unsigned_field(payload, "beforeUtc100ns");
    const auto before_id = get_unsigned_field(payload, "beforeId");
    const auto page_size = get_unsigned_field(payload, "pageSize");
    // Optional keys: missing or unreadable (null, a string, a negative number) take their
    // default, except a text that is there but does not read.
    const std::uint64_t from_utc = get_unsigned_field(payload, "fromUtc100ns").value_or(0);
    const std::uint64_t to_utc = get_unsigned_field(payload, "toUtc100ns").value_or(max_signed_64);
    const std::uint64_t today_from_utc = get_unsigned_field(payload, "todayFromUtc100ns").value_or(from_utc);
    const std::uint64_t foreground_filter = get_unsigned_field(payload, "foregroundFilter").value_or(0);
    const std::uint64_t bucket_seconds = get_unsigned_field(payload, "trendBucketSeconds").value_or(900);
    const std::uint64_t remote_family = get_unsigned_field(payload, "remoteFamily").value_or(0);
    const auto remote_hex = get_optional_string_field(payload, "remoteAddressHex");
    const std::uint64_t remote_scope_id = get_unsigned_field(payload, "remoteScopeId").value_or(0);
    if (!application_key || !remote_hex || !before_utc || !before_id || *before_id > max_signed_64 || !page_size ||
        *page_size < 1 || *page_size > 500 || from_utc >= to_utc || today_from_utc > to_utc || foreground_filter > 2 ||
        bucket_seconds < 60 || bucket_seconds > 86400 || remote_scope_id > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    std::optional<Endpoint> remote;
    if (remote_family == 0) {
        if (!remote_hex->empty() || remote_scope_id != 0) {
            return std::nullopt;
        }
    } else if (remote_family == 4 || remote_family == 6) {
        Endpoint endpoint;
        endpoint.family = static_cast<std::uint8_t>(remote_family);
        if (!decode_address_hex(endpoint.family, *remote_hex, endpoint.address)) {
            return std::nullopt;
        }
        endpoint.scope_id = static_cast<std::uint32_t>(remote_scope_id);
        remote = endpoint;
    } else {
        return std::nullopt;
    }
    return HistoryRequest{std::move(*application_key),
                          *before_utc,
                          static_cast<std::int64_t>(*before_id),
                          *page_size,
                          from_utc,
                          to_utc,
                          today_from_utc,
                          static_cast<std::uint8_t>(foreground_filter),
                          static_cast<std::uint32_t>(bucket_seconds),
                          remote};
}

bool decode_address_hex(std::uint8_t family, std::string_view hex, std::array<std::uint8_t, 16>& address) {
    const std::size_t byte_count = family == 4 ? 4 : 16;
    if (hex.size() != byte_count * 2) {
        return false;
    }
    std::array<std::uint8_t, 16> decoded{};
    for (std::size_t i = 0; i < byte_count; ++i) {
        const int high = hex_digit_value(hex[2 * i]);
        const int low = hex_digit_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        decoded[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    address = decoded;
    return true;
}

}  // namespace vantrel
