// The request texts: every request written inside the pipe's envelope by its keyed
// object writer, after the checks each request passes.
#include "client/request_writer.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "base/envelope_writer.h"
#include "base/utf.h"

namespace vantrel::client {
namespace {

constexpr std::uint64_t hello_sequence = 0;
// A query connection carries exactly one hello and one request.
constexpr std::uint64_t request_sequence = 1;
constexpr std::uint64_t history_trend_bucket_seconds = 900;
constexpr std::uint8_t max_activity_filter = 2;

// A request's string as the agent's reader takes it: at most `max_request_string_bytes`,
// UTF-8, and free of the control characters a text of `kind` may not hold. Escapes add
// bytes the agent takes off again, so the limit is on the unescaped text.
std::string_view request_string(std::string_view value, TextKind kind = TextKind::identifier) {
    if (value.size() > max_request_string_bytes) {
        throw std::invalid_argument("Agent request text exceeds 4096 bytes");
    }
    if (!is_valid_utf8(value) || holds_control_character(value, kind)) {
        throw std::invalid_argument("Agent request text is not UTF-8 or holds a control character");
    }
    return value;
}

// One request: its envelope, the payload's members as the builder adds them, and the
// agent's limit on the whole text.
class RequestText {
public:
    RequestText(std::string_view message_type, std::uint64_t sequence) : envelope_(text_, message_type, sequence) {}
    RequestText(const RequestText&) = delete;
    RequestText& operator=(const RequestText&) = delete;

    JsonObjectWriter& payload() { return envelope_.payload(); }

    std::string finish() && {
        envelope_.end();
        if (text_.size() > max_request_bytes) {
            throw std::invalid_argument("Agent request exceeds 512 KiB");
        }
        return std::move(text_);
    }

private:
    std::string text_;
    EnvelopeWriter envelope_;  // writes into `text_`, declared before it
};

std::string build_policy_id_request(std::string_view message_type, std::string_view request_id,
                                    std::string_view policy_id) {
    if (request_id.empty() || policy_id.empty()) {
        throw std::invalid_argument("A network policy ID is required");
    }
    RequestText text(message_type, request_sequence);
    JsonObjectWriter& payload = text.payload();
    payload.string("requestId", request_string(request_id));
    payload.string("policyId", request_string(policy_id));
    return std::move(text).finish();
}

}  // namespace

std::string build_hello_request() {
    RequestText text("helloRequest", hello_sequence);
    JsonObjectWriter& payload = text.payload();
    payload.number("minimumVersion", 1);
    payload.number("maximumVersion", 1);
    return std::move(text).finish();
}

std::string build_list_policies_request() {
    return RequestText("listNetworkPolicies", request_sequence).finish();
}

std::string build_disable_policy_request(std::string_view request_id, std::string_view policy_id) {
    return build_policy_id_request("disableNetworkPolicy", request_id, policy_id);
}

std::string build_retry_policy_request(std::string_view request_id, std::string_view policy_id) {
    return build_policy_id_request("retryNetworkPolicy", request_id, policy_id);
}

std::string build_enable_policy_request(std::string_view request_id, const NetworkPolicyDefinition& definition) {
    if (request_id.empty() || definition.policyId.empty() || definition.imagePaths.empty()) {
        throw std::invalid_argument("Incomplete network policy definition");
    }
    if (definition.imagePaths.size() > max_policy_image_paths) {
        throw std::invalid_argument("A network policy names more than 64 image paths");
    }
    RequestText text("enableNetworkPolicy", request_sequence);
    JsonObjectWriter& payload = text.payload();
    payload.string("requestId", request_string(request_id));
    JsonObjectWriter policy(payload.member("policy"));
    policy.string("policyId", request_string(definition.policyId));
    policy.number("scope", definition.scope);
    policy.string("applicationKey", request_string(definition.applicationKey));
    policy.string("displayName", request_string(definition.displayName, TextKind::shown_name));
    if (definition.targetFamily == 0) {
        policy.null("targetFamily");
    } else {
        policy.number("targetFamily", definition.targetFamily);
    }
    policy.string("targetAddressHex", request_string(definition.targetAddressHex));
    policy.string("sourceSurface", request_string(definition.sourceSurface));
    append_array(policy.member("imagePaths"), definition.imagePaths,
                 [](std::string& out, const std::string& path) { escape_json_string(out, request_string(path)); });
    policy.end();
    return std::move(text).finish();
}

std::string build_history_request(std::string_view application_key, std::uint64_t before_utc_100ns,
                                  std::int64_t before_id, std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                  std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                  const EndpointRecord* target) {
    if (application_key.empty() || before_id < 0 || page_size < 1 || page_size > max_history_page_size ||
        from_utc_100ns >= to_utc_100ns || foreground_filter > max_activity_filter) {
        throw std::invalid_argument("Invalid history request");
    }
    if (target != nullptr && target->family != 4 && target->family != 6) {
        throw std::invalid_argument("Invalid history target");
    }
    RequestText text("historyRequest", request_sequence);
    JsonObjectWriter& payload = text.payload();
    payload.string("applicationKey", request_string(application_key));
    payload.number("beforeUtc100ns", before_utc_100ns);
    payload.number("beforeId", static_cast<std::uint64_t>(before_id));
    payload.number("pageSize", page_size);
    payload.number("fromUtc100ns", from_utc_100ns);
    payload.number("toUtc100ns", to_utc_100ns);
    payload.number("todayFromUtc100ns", from_utc_100ns);
    payload.number("foregroundFilter", foreground_filter);
    payload.number("trendBucketSeconds", history_trend_bucket_seconds);
    payload.number("remoteFamily", target != nullptr ? target->family : 0);
    payload.string("remoteAddressHex",
                   request_string(target != nullptr ? std::string_view(target->addressHex) : std::string_view()));
    payload.number("remoteScopeId", target != nullptr ? target->scopeId : 0);
    return std::move(text).finish();
}

std::string build_process_module_request(std::uint32_t process_id, std::uint64_t creation_time_100ns) {
    if (process_id == 0 || creation_time_100ns == 0) {
        throw std::invalid_argument("A live process identity is required");
    }
    RequestText text("processModuleRequest", request_sequence);
    JsonObjectWriter& payload = text.payload();
    payload.number("processId", process_id);
    payload.number("creationTime100ns", creation_time_100ns);
    return std::move(text).finish();
}

std::string build_storage_status_request(std::string_view request_id) {
    if (request_id.empty()) {
        throw std::invalid_argument("A request ID is required");
    }
    RequestText text("getStorageStatus", request_sequence);
    text.payload().string("requestId", request_string(request_id));
    return std::move(text).finish();
}

std::string build_recent_activity_request(std::uint64_t before_utc_100ns, std::int64_t before_id,
                                          std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                          std::uint64_t to_utc_100ns, std::uint8_t status_filter) {
    if (before_id < 0 || page_size < 1 || page_size > max_recent_activity_page_size || from_utc_100ns >= to_utc_100ns ||
        status_filter > max_activity_filter) {
        throw std::invalid_argument("Invalid recent activity request");
    }
    RequestText text("recentActivityRequest", request_sequence);
    JsonObjectWriter& payload = text.payload();
    payload.number("beforeUtc100ns", before_utc_100ns);
    payload.number("beforeId", static_cast<std::uint64_t>(before_id));
    payload.number("pageSize", page_size);
    payload.number("fromUtc100ns", from_utc_100ns);
    payload.number("toUtc100ns", to_utc_100ns);
    payload.number("statusFilter", status_filter);
    return std::move(text).finish();
}

std::string escape_request_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    escape_json_string(out, text);
    return out;
}

std::string make_request_id() {
    static std::atomic<std::uint64_t> next_number{0};
    const std::uint64_t number = next_number.fetch_add(1, std::memory_order_relaxed);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    std::string id = "native-";
    append_unsigned(id, static_cast<std::uint64_t>(nanoseconds.count()));
    id.push_back('-');
    append_unsigned(id, number);
    return id;
}

}  // namespace vantrel::client
