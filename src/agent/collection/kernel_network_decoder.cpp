#include "agent/collection/kernel_network_decoder.h"

#include <algorithm>
#include <initializer_list>

namespace vantrel {
namespace {

constexpr std::uint8_t family_ipv4 = 4;
constexpr std::uint8_t family_ipv6 = 6;

constexpr std::size_t address_length(std::uint8_t family) {
    return family == family_ipv4 ? 4 : 16;
}

std::uint64_t read_little_endian_32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(bytes[offset]) | static_cast<std::uint64_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint64_t>(bytes[offset + 2]) << 16 | static_cast<std::uint64_t>(bytes[offset + 3]) << 24;
}

std::uint64_t read_big_endian_16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(bytes[offset]) << 8 | bytes[offset + 1];
}

std::vector<std::uint8_t> read_bytes(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    const auto first = bytes.subspan(offset, length);
    return {first.begin(), first.end()};
}

// The value under the first of `names` that is present; other schemas of the provider
// name the same fields differently.
const KernelEventValue* find_property(const KernelEventProperties& properties,
                                      std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (const auto found = properties.find(name); found != properties.end()) {
            return &found->second;
        }
    }
    return nullptr;
}

const std::uint64_t* as_integer(const KernelEventValue* value) {
    return value == nullptr ? nullptr : std::get_if<std::uint64_t>(value);
}

constexpr std::uint64_t no_scope = 0;

// For optional integers: absent reads as 0, a value of another kind as null.
const std::uint64_t* integer_or_none(const KernelEventValue* value) {
    return value == nullptr ? &no_scope : as_integer(value);
}

// Null when absent, not bytes, or not exactly one address of `family` long.
const std::vector<std::uint8_t>* as_address(const KernelEventValue* value, std::uint8_t family) {
    const auto* bytes = value == nullptr ? nullptr : std::get_if<std::vector<std::uint8_t>>(value);
    return bytes != nullptr && bytes->size() == address_length(family) ? bytes : nullptr;
}

Endpoint make_endpoint(std::uint8_t family, const std::vector<std::uint8_t>& address, std::uint32_t scope_id,
                       std::uint16_t port) {
    Endpoint endpoint;
    endpoint.family = family;
    std::copy(address.begin(), address.end(), endpoint.address.begin());
    endpoint.scope_id = scope_id;
    endpoint.port = port;
    return endpoint;
}

KernelDecodeResult failed(KernelDecodeStatus status) {
    return {status, std::nullopt};
}

}  // namespace

KernelEventClass KernelNetworkDecoder::classify(std::uint16_t event_id) noexcept {
    constexpr std::uint8_t tcp = protocol_tcp;
    constexpr std::uint8_t udp = protocol_udp;
    switch (event_id) {
    case 10: return {tcp, family_ipv4, direction_sent, 0, 0, 1, 1};
    case 11: return {tcp, family_ipv4, direction_received, 0, 0, 1, 1};
    case 12: return {tcp, family_ipv4, direction_sent, 1, 0, 0, 1};
    case 13: return {tcp, family_ipv4, direction_sent, 0, 1, 0, 1};
    case 15: return {tcp, family_ipv4, direction_received, 1, 0, 0, 1};
    case 26: return {tcp, family_ipv6, direction_sent, 0, 0, 1, 1};
    case 27: return {tcp, family_ipv6, direction_received, 0, 0, 1, 1};
    case 28: return {tcp, family_ipv6, direction_sent, 1, 0, 0, 1};
    case 29: return {tcp, family_ipv6, direction_sent, 0, 1, 0, 1};
    case 31: return {tcp, family_ipv6, direction_received, 1, 0, 0, 1};
    case 42: return {udp, family_ipv4, direction_sent, 0, 0, 1, 1};
    case 43: return {udp, family_ipv4, direction_received, 0, 0, 1, 1};
    case 58: return {udp, family_ipv6, direction_sent, 0, 0, 1, 1};
    case 59: return {udp, family_ipv6, direction_received, 0, 0, 1, 1};
    default: return {};
    }
}

KernelDecodeResult KernelNetworkDecoder::decode_payload(const KernelEventStamp& stamp,
                                                        std::span<const std::uint8_t> payload) {
    const KernelEventClass kind = classify(stamp.event_id);
    if (!kind.valid || stamp.event_version != 0) {
        return failed(KernelDecodeStatus::unsupported);
    }
    // pid (4), size (4), destination and source address, destination and source port (2 each)
    const std::size_t length = address_length(kind.family);
    if (payload.size() < 12 + 2 * length) {
        return failed(KernelDecodeStatus::parse_failure);
    }
    KernelEventProperties properties;
    properties.emplace("PID", read_little_endian_32(payload, 0));
    properties.emplace("size", read_little_endian_32(payload, 4));
    properties.emplace("daddr", read_bytes(payload, 8, length));
    properties.emplace("saddr", read_bytes(payload, 8 + length, length));
    properties.emplace("dport", read_big_endian_16(payload, 8 + 2 * length));
    properties.emplace("sport", read_big_endian_16(payload, 10 + 2 * length));
    return decode(stamp, properties);
}

KernelDecodeResult KernelNetworkDecoder::decode(const KernelEventStamp& stamp,
                                                const KernelEventProperties& properties) {
    const KernelEventClass kind = classify(stamp.event_id);
    if (!kind.valid || stamp.event_version != 0) {
        return failed(KernelDecodeStatus::unsupported);
    }

    const std::uint64_t* pid = as_integer(find_property(properties, {"PID", "pid", "ProcessId"}));
    const std::uint64_t* source_port = as_integer(find_property(properties, {"sport", "SourcePort"}));
    const std::uint64_t* destination_port = as_integer(find_property(properties, {"dport", "DestinationPort"}));
    if (pid == nullptr || source_port == nullptr || destination_port == nullptr) {
        return failed(KernelDecodeStatus::parse_failure);
    }
    if (*pid > 0xFFFFFFFF || *source_port > 0xFFFF || *destination_port > 0xFFFF) {
        return failed(KernelDecodeStatus::out_of_range);
    }

    const auto* source = as_address(find_property(properties, {"saddr", "SourceAddress"}), kind.family);
    const auto* destination = as_address(find_property(properties, {"daddr", "DestinationAddress"}), kind.family);
    if (source == nullptr || destination == nullptr) {
        return failed(KernelDecodeStatus::parse_failure);
    }

    // Scopes are optional: the fixed payload has none, other schemas may carry them.
    const std::uint64_t* source_scope = &no_scope;
    const std::uint64_t* destination_scope = &no_scope;
    if (kind.family == family_ipv6) {
        source_scope = integer_or_none(find_property(properties, {"saddr_scope", "SourceScopeId"}));
        destination_scope = integer_or_none(find_property(properties, {"daddr_scope", "DestinationScopeId"}));
        if (source_scope == nullptr || destination_scope == nullptr) {
            return failed(KernelDecodeStatus::parse_failure);
        }
        if (*source_scope > 0xFFFFFFFF || *destination_scope > 0xFFFFFFFF) {
            return failed(KernelDecodeStatus::out_of_range);
        }
    }

    std::uint64_t bytes = 0;
    if (kind.carries_size) {
        const std::uint64_t* size = as_integer(find_property(properties, {"size", "Size", "TransferSize"}));
        if (size == nullptr) {
            return failed(KernelDecodeStatus::parse_failure);
        }
        bytes = *size;
    }

    NetworkEvent event;
    event.sequence = stamp.sequence;
    event.event_id = stamp.event_id;
    event.event_version = stamp.event_version;
    event.qpc_time = stamp.qpc_time;
    event.utc_time_100ns = stamp.utc_time_100ns;
    event.process = {static_cast<std::uint32_t>(*pid), 0};
    event.application_key = L"process:" + std::to_wstring(*pid) + L":unknown-start";
    event.local = make_endpoint(kind.family, *source, static_cast<std::uint32_t>(*source_scope),
                                static_cast<std::uint16_t>(*source_port));
    event.remote = make_endpoint(kind.family, *destination, static_cast<std::uint32_t>(*destination_scope),
                                 static_cast<std::uint16_t>(*destination_port));
    event.protocol = kind.protocol;
    event.direction = kind.direction;
    event.bytes = bytes;
    event.opens_connection = kind.opens;
    event.closes_connection = kind.closes;
    event.evidence = evidence_kernel_event;
    return {KernelDecodeStatus::decoded, std::move(event)};
}

}  // namespace vantrel
