// The agent's messages on its two pipes.
#include "agent/host/protocol_messages.h"

#include "agent/host/json_writer.h"
#include "agent/host/protocol_envelope.h"
#include "agent/host/protocol_records.h"

namespace vantrel {
namespace {

// Room for the envelope and a few short members without growing.
constexpr std::size_t small_message_bytes = 256;

// Rough sizes of one array element, so that long lists grow the text only rarely.
constexpr std::size_t module_bytes_estimate = 160;
constexpr std::size_t policy_bytes_estimate = 512;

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

}  // namespace

std::string write_hello(std::uint64_t sequence, bool elevated, bool diagnostic) {
    std::string out;
    out.reserve(small_message_bytes);
    begin_envelope(out, "hello", sequence);
    out += "\"selectedVersion\":1,\"agentVersion\":\"1.0.3\",\"elevated\":";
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

}  // namespace vantrel
