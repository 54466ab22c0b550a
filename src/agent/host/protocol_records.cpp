// JSON objects for the agent's records inside protocol messages.
#include "agent/host/protocol_records.h"

#include "agent/host/json_writer.h"

namespace vantrel {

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

}  // namespace vantrel
