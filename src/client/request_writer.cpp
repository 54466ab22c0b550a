// The request texts: one envelope writer shared by every request, and the checks each
// request passes before it is written.
#include "client/request_writer.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <stdexcept>

#include "base/hex_digits.h"

namespace vantrel::client {
namespace {

constexpr std::uint64_t hello_sequence = 0;
// A query connection carries exactly one hello and one request.
constexpr std::uint64_t request_sequence = 1;
constexpr std::uint64_t history_trend_bucket_seconds = 900;
constexpr std::uint8_t max_activity_filter = 2;

void append_decimal(std::string& out, std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

void append_escaped(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char byte : text) {
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default:
            if (static_cast<unsigned char>(byte) < 0x20) {
                out.append("\\u00");
                out.push_back(lower_hex_digits[static_cast<unsigned char>(byte) >> 4]);
                out.push_back(lower_hex_digits[byte & 0x0F]);
            } else {
                out.push_back(byte);
            }
        }
    }
    out.push_back('"');
}

// Writes one envelope around the payload's members, in the order they are added, without
// whitespace. Strings and the whole text are held to the agent's limits as they are written.
class RequestText {
public:
    RequestText(std::string_view message_type, std::uint64_t sequence) {
        text_.append(R"({"protocolVersion":1,"messageType":")");
        text_.append(message_type);
        text_.append(R"(","sequence":)");
        append_decimal(text_, sequence);
        text_.append(R"(,"payload":{)");
    }

    void add_string(std::string_view key, std::string_view value) {
        begin_member(key);
        append_string(value);
    }

    void add_number(std::string_view key, std::uint64_t value) {
        begin_member(key);
        append_decimal(text_, value);
    }

    void add_null(std::string_view key) {
        begin_member(key);
        text_.append("null");
    }

    void add_string_list(std::string_view key, const std::vector<std::string>& values) {
        begin_member(key);
        text_.push_back('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) {
                text_.push_back(',');
            }
            append_string(values[i]);
        }
        text_.push_back(']');
    }

    void begin_object(std::string_view key) {
        begin_member(key);
        text_.push_back('{');
        first_member_ = true;
    }

    void end_object() {
        text_.push_back('}');
        first_member_ = false;
    }

    std::string finish() && {
        text_.append("}}");
        if (text_.size() > max_request_bytes) {
            throw std::invalid_argument("Agent request exceeds 512 KiB");
        }
        return std::move(text_);
    }

private:
    // Escapes add bytes the agent takes off again, so the limit is on the unescaped text.
    void append_string(std::string_view value) {
        if (value.size() > max_request_string_bytes) {
            throw std::invalid_argument("Agent request text exceeds 4096 bytes");
        }
        append_escaped(text_, value);
    }

    void begin_member(std::string_view key) {
        if (!first_member_) {
            text_.push_back(',');
        }
        first_member_ = false;
        text_.push_back('"');
        text_.append(key);
        text_.append("\":");
    }

    std::string text_;
    bool first_member_ = true;  // of the object being written
};

std::string build_policy_id_request(std::string_view message_type, std::string_view request_id,
                                    std::string_view policy_id) {
    if (request_id.empty() || policy_id.empty()) {
        throw std::invalid_argument("A network policy ID is required");
    }
    RequestText text(message_type, request_sequence);
    text.add_string("requestId", request_id);
    text.add_string("policyId", policy_id);
    return std::move(text).finish();
}

}  // namespace

std::string build_hello_request() {
    RequestText text("helloRequest", hello_sequence);
    text.add_number("minimumVersion", 1);
    text.add_number("maximumVersion", 1);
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
    text.add_string("requestId", request_id);
    text.begin_object("policy");
    text.add_string("policyId", definition.policyId);
    text.add_number("scope", definition.scope);
    text.add_string("applicationKey", definition.applicationKey);
    text.add_string("displayName", definition.displayName);
    if (definition.targetFamily == 0) {
        text.add_null("targetFamily");
    } else {
        text.add_number("targetFamily", definition.targetFamily);
    }
    text.add_string("targetAddressHex", definition.targetAddressHex);
    text.add_string("sourceSurface", definition.sourceSurface);
    text.add_string_list("imagePaths", definition.imagePaths);
    text.end_object();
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
    text.add_string("applicationKey", application_key);
    text.add_number("beforeUtc100ns", before_utc_100ns);
    text.add_number("beforeId", static_cast<std::uint64_t>(before_id));
    text.add_number("pageSize", page_size);
    text.add_number("fromUtc100ns", from_utc_100ns);
    text.add_number("toUtc100ns", to_utc_100ns);
    text.add_number("todayFromUtc100ns", from_utc_100ns);
    text.add_number("foregroundFilter", foreground_filter);
    text.add_number("trendBucketSeconds", history_trend_bucket_seconds);
    text.add_number("remoteFamily", target != nullptr ? target->family : 0);
    text.add_string("remoteAddressHex", target != nullptr ? std::string_view(target->addressHex) : std::string_view());
    text.add_number("remoteScopeId", target != nullptr ? target->scopeId : 0);
    return std::move(text).finish();
}

std::string build_process_module_request(std::uint32_t process_id, std::uint64_t creation_time_100ns) {
    if (process_id == 0 || creation_time_100ns == 0) {
        throw std::invalid_argument("A live process identity is required");
    }
    RequestText text("processModuleRequest", request_sequence);
    text.add_number("processId", process_id);
    text.add_number("creationTime100ns", creation_time_100ns);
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
    text.add_number("beforeUtc100ns", before_utc_100ns);
    text.add_number("beforeId", static_cast<std::uint64_t>(before_id));
    text.add_number("pageSize", page_size);
    text.add_number("fromUtc100ns", from_utc_100ns);
    text.add_number("toUtc100ns", to_utc_100ns);
    text.add_number("statusFilter", status_filter);
    return std::move(text).finish();
}

std::string escape_request_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_escaped(out, text);
    return out;
}

std::string make_request_id() {
    static std::atomic<std::uint64_t> next_number{0};
    const std::uint64_t number = next_number.fetch_add(1, std::memory_order_relaxed);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    std::string id = "native-";
    append_decimal(id, static_cast<std::uint64_t>(nanoseconds.count()));
    id.push_back('-');
    append_decimal(id, number);
    return id;
}

}  // namespace vantrel::client
