// The envelope shared by every message on both agent pipes: writing its frame around a
// payload and reading the type and payload of a received request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::uint64_t protocol_version = 1;

// Appends the envelope up to the opening brace of the payload. The payload's members
// follow, then `end_envelope`. `message_type` is one of the protocol's fixed ASCII type
// names and is written as it is.
void begin_envelope(std::string& out, std::string_view message_type, std::uint64_t sequence);

// Closes the payload and the envelope.
void end_envelope(std::string& out);

// A received envelope; `payload` views the frame text, so it lives no longer than it.
struct ReceivedEnvelope {
    std::string message_type;  // decoded UTF-8
    std::string_view payload;  // the raw text of the payload object, braces included
};

// Nothing unless the document is well formed, holds each envelope key exactly once at
// its top level, protocol version 1, exactly `expected_sequence` and an object payload.
std::optional<ReceivedEnvelope> parse_envelope(std::string_view document, std::uint64_t expected_sequence);

}  // namespace vantrel
