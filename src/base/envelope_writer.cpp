// The envelope every message on the agent pipe travels in.
#include "base/envelope_writer.h"

namespace vantrel {
namespace {

// The envelope's members before the payload; returns the text, at the payload's value.
std::string& write_envelope_header(JsonObjectWriter& envelope, std::string_view message_type, std::uint64_t sequence) {
    envelope.number("protocolVersion", protocol_version);
    envelope.string("messageType", message_type);
    envelope.number("sequence", sequence);
    return envelope.member("payload");
}

}  // namespace

EnvelopeWriter::EnvelopeWriter(std::string& out, std::string_view message_type, std::uint64_t sequence)
    : envelope_(out), payload_(write_envelope_header(envelope_, message_type, sequence)) {}

void EnvelopeWriter::end() {
    payload_.end();
    envelope_.end();
}

}  // namespace vantrel
