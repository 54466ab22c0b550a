// Reading the envelope of a received request.
#include "agent/host/protocol_envelope.h"

#include "agent/host/json_reader.h"
#include "base/utf.h"

namespace vantrel {

std::optional<ReceivedEnvelope> parse_envelope(std::string_view document, std::uint64_t expected_sequence) {
    // Checked once for the whole text, skipped members included: every text the request
    // carries is then UTF-8, and so is every reply that repeats one.
    if (!is_valid_utf8(document)) {
        return std::nullopt;
    }
    const auto version = find_json_key(document, "protocolVersion");
    const auto message_type = find_json_key(document, "messageType");
    const auto sequence = find_json_key(document, "sequence");
    const auto payload = find_json_key(document, "payload");
    if (!version || !message_type || !sequence || !payload) {
        return std::nullopt;
    }
    if (parse_unsigned_value(*version) != protocol_version || parse_unsigned_value(*sequence) != expected_sequence) {
        return std::nullopt;
    }
    if (payload->size() < 2 || !payload->starts_with('{') || !payload->ends_with('}')) {
        return std::nullopt;
    }
    auto type = parse_string_value(*message_type);
    if (!type) {
        return std::nullopt;
    }
    return ReceivedEnvelope{std::move(*type), *payload};
}

}  // namespace vantrel
