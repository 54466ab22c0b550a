// The agent's messages on its two pipes.
#include "agent/host/protocol_messages.h"

#include "agent/host/json_writer.h"
#include "agent/host/protocol_envelope.h"

namespace vantrel {
namespace {

// Room for the envelope and a few short members without growing.
constexpr std::size_t small_message_bytes = 256;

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

}  // namespace vantrel
