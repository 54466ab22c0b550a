// libFuzzer target: every input is one frame body given to all nine decoders of the agent's
// messages. Each must return a message or throw std::runtime_error; anything else (another
// exception, a crash, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "client/agent_messages.h"

namespace {

using namespace vantrel::client;

template <typename Decode>
void decode_or_refuse(Decode decode, std::string_view frame) {
    try {
        decode(frame);
    } catch (const std::runtime_error&) {
        // A refused frame is a correct outcome.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    decode_or_refuse(parse_hello_message, frame);
    decode_or_refuse(peek_message_type, frame);
    decode_or_refuse(parse_snapshot_message, frame);
    decode_or_refuse(parse_delta_message, frame);
    decode_or_refuse(parse_history_page, frame);
    decode_or_refuse(parse_recent_activity_page, frame);
    decode_or_refuse(parse_policy_snapshot, frame);
    decode_or_refuse(parse_policy_operation_result, frame);
    decode_or_refuse(parse_process_module_snapshot, frame);
    return 0;
}
