// Turns Microsoft-Windows-Kernel-Network TCP and UDP event payloads into network events,
// without touching TDH: the payload of every supported event has a fixed layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "agent/collection/network_event.h"

namespace vantrel {

// What an event id says about its event. Every field is 0 for ids that are not decoded.
struct KernelEventClass {
    std::uint8_t protocol = 0;  // 6 or 17
    std::uint8_t family = 0;    // 4 or 6
    std::uint8_t direction = 0;
    std::uint8_t opens = 0;         // connect and accept
    std::uint8_t closes = 0;        // disconnect
    std::uint8_t carries_size = 0;  // send and receive: the size field counts payload bytes
    std::uint8_t valid = 0;

    friend bool operator==(const KernelEventClass&, const KernelEventClass&) = default;
};

// One named value of an event: an integer, or bytes such as an address.
using KernelEventValue = std::variant<std::uint64_t, std::vector<std::uint8_t>>;
using KernelEventProperties = std::unordered_map<std::string, KernelEventValue>;

// The session counts `unsupported` apart from the other failures.
enum class KernelDecodeStatus : std::uint8_t {
    decoded = 0,
    unsupported = 1,    // id not decoded, or an event version other than 0
    parse_failure = 2,  // payload too short, or a property missing or of the wrong kind or length
    out_of_range = 3,   // a process id above 32 bits or a port above 16 bits
};

struct KernelDecodeResult {
    KernelDecodeStatus status = KernelDecodeStatus::unsupported;
    std::optional<NetworkEvent> event;  // present only when decoded
};

// Where and when one event was seen; copied into the event it becomes.
struct KernelEventStamp {
    std::uint16_t event_id = 0;
    std::uint8_t event_version = 0;
    std::uint64_t sequence = 0;  // the session's running event number
    std::int64_t qpc_time = 0;   // raw counter ticks
    std::int64_t utc_time_100ns = 0;
};

// Stateless: any thread may call it. Never throws for malformed input (every rejection is
// a status); only allocation failures propagate.
class KernelNetworkDecoder {
public:
    static KernelEventClass classify(std::uint16_t event_id) noexcept;

    // Parses the fixed payload (process id, size, destination and source address,
    // destination and source port) and decodes the result.
    static KernelDecodeResult decode_payload(const KernelEventStamp& stamp, std::span<const std::uint8_t> payload);

    // Builds the event from named properties, accepting the names other schemas of
    // the provider give the same fields.
    static KernelDecodeResult decode(const KernelEventStamp& stamp, const KernelEventProperties& properties);
};

}  // namespace vantrel
