// Reading the envelope of a received request: its type and its payload. (Messages are
// written inside `EnvelopeWriter`, which both ends of the pipe share.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/envelope_writer.h"

namespace vantrel {

// A received envelope; `payload` views the frame text, so it lives no longer than it.
struct ReceivedEnvelope {
    std::string message_type;  // decoded UTF-8
    std::string_view payload;  // the raw text of the payload object, braces included
};

// Nothing unless the document is well-formed UTF-8 and JSON, holds each envelope key
// exactly once at its top level, protocol version 1, exactly `expected_sequence` and an
// object payload.
std::optional<ReceivedEnvelope> parse_envelope(std::string_view document, std::uint64_t expected_sequence);

}  // namespace vantrel
