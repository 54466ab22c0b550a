// The envelope every message on the agent pipe travels in, written around its payload: the
// agent's replies and the desktop's requests both go through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_writer.h"

namespace vantrel {

// The one version of the pipe protocol; both ends refuse any other.
inline constexpr std::uint64_t protocol_version = 1;

// Writes "protocolVersion", "messageType" and "sequence" in that order and opens the
// "payload" object, whose members the caller adds; `end` closes the payload and the
// envelope. Lives on the stack of the function that writes the message; the text must
// outlive it.
class EnvelopeWriter {
public:
    // `message_type` is one of the protocol's fixed ASCII type names.
    EnvelopeWriter(std::string& out, std::string_view message_type, std::uint64_t sequence);

    JsonObjectWriter& payload() { return payload_; }

    void end();

private:
    JsonObjectWriter envelope_;
    JsonObjectWriter payload_;
};

}  // namespace vantrel
