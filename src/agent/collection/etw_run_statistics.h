// The counts one trace session run hands to the event pipeline when it ends.
#pragma once

#include <cstdint>

namespace vantrel {

// The counts of one trace session run.
struct EtwRunStatistics {
    std::uint32_t events_lost = 0;   // the session's EventsLost at its stop
    std::uint32_t buffers_lost = 0;  // the session's RealTimeBuffersLost at its stop
    std::uint64_t parse_failures = 0;
    std::uint64_t unsupported_events = 0;

    friend bool operator==(const EtwRunStatistics&, const EtwRunStatistics&) = default;
};

}  // namespace vantrel
