// The plain values in which every collector hands an observation to the event pipeline:
// kernel and connection-table network events, DNS answers and WFP identities.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "agent/identity/application_key.h"
#include "agent/identity/process_identity.h"

namespace vantrel {

// One side of a connection. Equality and order compare every field, in the order of
// declaration: family, address bytes as unsigned bytes, scope id, port.
struct Endpoint {
    std::uint8_t family = 4;                 // 4 (IPv4) or 6 (IPv6)
    std::array<std::uint8_t, 16> address{};  // network byte order; IPv4 fills the first 4 bytes, the rest stay 0
    std::uint32_t scope_id = 0;              // IPv6 zone; 0 for IPv4 and when not known
    std::uint16_t port = 0;                  // host byte order; 0 where the source has none

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
    friend std::strong_ordering operator<=>(const Endpoint&, const Endpoint&) = default;
};

// Builds an IPv4 endpoint; the 12 unused address bytes are always zero, so endpoints
// of the same address compare equal whichever collector produced them.
inline Endpoint make_ipv4_endpoint(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port) {
    Endpoint endpoint;
    endpoint.family = 4;
    std::copy(bytes.begin(), bytes.end(), endpoint.address.begin());
    endpoint.port = port;
    return endpoint;
}

inline Endpoint make_ipv6_endpoint(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id,
                                   std::uint16_t port) {
    return Endpoint{6, bytes, scope_id, port};
}

inline constexpr std::uint8_t protocol_tcp = 6;
inline constexpr std::uint8_t protocol_udp = 17;

inline constexpr std::uint8_t direction_sent = 0;
inline constexpr std::uint8_t direction_received = 1;

// What the pipeline knew about the foreground window when it completed an event.
inline constexpr std::uint8_t foreground_unknown = 0;  // no foreground process known
inline constexpr std::uint8_t foreground_active = 1;   // the event's process held the foreground
inline constexpr std::uint8_t foreground_background = 2;

// How an event, and through it a flow, was attributed to its process. Stored and
// sent as the bit set itself.
inline constexpr std::uint32_t evidence_kernel_event = 0x01;
inline constexpr std::uint32_t evidence_connection_table = 0x02;
inline constexpr std::uint32_t evidence_image_path = 0x04;
inline constexpr std::uint32_t evidence_package_family = 0x10;
inline constexpr std::uint32_t evidence_wfp_identity = 0x28;  // two bits, always set together

// One kernel TCP/UDP event or one connection-table row. Created by its collector and
// moved into the event pipeline, which completes identity, names and foreground state.
struct NetworkEvent {
    std::uint64_t sequence = 0;  // running number within one trace session run, from 1; 0 for table rows
    std::uint16_t event_id = 0;  // kernel event id; 0 for table rows
    std::uint8_t event_version = 0;
    std::int64_t qpc_time = 0;        // performance-counter ticks
    std::int64_t utc_time_100ns = 0;  // 100 ns since 1601-01-01 UTC
    ProcessKey process;               // start time 0 until the pipeline identifies the instance
    ApplicationKey application_key;   // provisional "process:<pid>:unknown-start" from the kernel decoder
    Endpoint local;
    Endpoint remote;
    std::uint8_t protocol = protocol_tcp;
    std::uint8_t direction = direction_sent;
    std::uint8_t tcp_state = 0;          // MIB_TCP_STATE 1-12 from table rows, else 0
    std::uint64_t bytes = 0;             // payload bytes of send and receive events
    std::uint8_t opens_connection = 0;   // 1 for connect and accept
    std::uint8_t closes_connection = 0;  // 1 for disconnect
    std::uint8_t confidence = 0;         // 0 traced, 2 seen in a connection table
    std::uint8_t foreground_state = foreground_unknown;
    std::uint32_t evidence = 0;         // evidence_* bits
    std::vector<std::wstring> domains;  // names the process resolved to `remote`, attached by the pipeline
};

// One completed DNS-client query.
struct DnsResolutionEvent {
    std::uint32_t pid = 0;  // the asking process, never 0
    std::int64_t utc_time_100ns = 0;
    std::wstring query_name;          // trimmed, without trailing dots, lower case, 1-253 characters
    std::vector<Endpoint> addresses;  // answers in first-seen order without duplicates; scope 0, port 0
};

// The domain names given with one event. Lists with the same nonzero id hold the same
// names, so a receiver that took a list may skip it when it comes again.
struct AttachedDomains {
    std::span<const std::wstring> names;
    std::uint64_t id = 0;  // 0 when the list is not known to repeat
};

// One WFP allow or drop net event, naming the image that owned a connection.
struct WfpIdentityEvent {
    std::uint64_t utc_time_100ns = 0;  // the net event's FILETIME
    Endpoint local;
    Endpoint remote;
    std::uint8_t protocol = protocol_tcp;  // 17 for UDP, otherwise 6
    std::wstring image_path;               // drive-letter path where it could be mapped, else the device path
    std::wstring user_sid;                 // empty when absent or invalid
    std::wstring package_sid;              // empty when absent or invalid
    bool allowed = false;
};

// Where producers hand their observations to the pipeline.
using NetworkEventSink = std::function<void(NetworkEvent)>;
using DnsResolutionSink = std::function<void(DnsResolutionEvent)>;
using WfpIdentitySink = std::function<void(WfpIdentityEvent)>;

}  // namespace vantrel
