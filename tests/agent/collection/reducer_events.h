// Events and clocks shared by the flow reducer tests: a counter of 1000 ticks per second
// whose tick 0 is a whole UTC second, and one browser connection to vary.
#pragma once

#include <cstdint>
#include <string>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/flow_reducer.h"
#include "agent/collection/network_event.h"

namespace vantrel::testing {

inline constexpr std::int64_t ticks_per_second = 1000;
inline constexpr std::uint64_t utc_origin = unix_epoch_utc_100ns + 1700000000ull * 10000000;
inline constexpr std::uint64_t origin_second = 1700000000;

constexpr std::int64_t seconds(std::int64_t count) {
    return count * ticks_per_second;
}

// The UTC instant at which the counter reads `ticks`.
constexpr std::uint64_t utc_at(std::int64_t ticks) {
    return utc_origin + static_cast<std::uint64_t>(ticks) * (10000000 / ticks_per_second);
}

inline const ApplicationKey browser_key = L"file:c:\\apps\\browser.exe";
inline const ApplicationKey mailer_key = L"file:c:\\apps\\mailer.exe";

inline FlowReducer make_reducer(std::size_t window = 65536) {
    return FlowReducer(ticks_per_second, 30, 15, window);
}

// A kernel-traced TCP send of 100 bytes by the browser, process 1234 not yet identified.
inline NetworkEvent traffic(std::int64_t ticks, std::uint64_t bytes = 100) {
    NetworkEvent event;
    event.qpc_time = ticks;
    event.utc_time_100ns = static_cast<std::int64_t>(utc_at(ticks));
    event.process = {1234, 0};
    event.application_key = browser_key;
    event.local = make_ipv4_endpoint({10, 0, 0, 2}, 50000);
    event.remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
    event.protocol = protocol_tcp;
    event.bytes = bytes;
    event.evidence = evidence_kernel_event;
    return event;
}

inline NetworkEvent udp_traffic(std::int64_t ticks, std::uint64_t bytes = 100) {
    NetworkEvent event = traffic(ticks, bytes);
    event.protocol = protocol_udp;
    event.remote.port = 53;
    return event;
}

inline NetworkEvent opening(std::int64_t ticks) {
    NetworkEvent event = traffic(ticks, 0);
    event.opens_connection = 1;
    return event;
}

inline NetworkEvent closing(std::int64_t ticks) {
    NetworkEvent event = traffic(ticks, 0);
    event.closes_connection = 1;
    return event;
}

}  // namespace vantrel::testing
