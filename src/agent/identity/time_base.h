// Converts raw QueryPerformanceCounter readings of trace events into UTC instants.
#pragma once

#include <cstdint>

namespace vantrel {

// One simultaneous reading of both clocks.
struct TimeAnchor {
    std::int64_t utc_100ns = 0;      // precise system time, 100 ns since 1601-01-01 UTC
    std::int64_t qpc = 0;            // counter value at the same moment
    std::int64_t qpc_frequency = 0;  // counter ticks per second
};

// Links the performance counter to UTC through one anchor captured at construction.
// Never re-anchored (a later change of the system clock is not followed) and
// immutable, so any thread may convert without locking.
class TimeBase {
public:
    TimeBase();  // captures the anchor; throws "QueryPerformanceCounter is unavailable"
    explicit TimeBase(const TimeAnchor& anchor) noexcept;

    static TimeAnchor capture();
    // The anchor from raw readings: the counter is read before and after the system
    // time, and the midpoint of the two readings is taken as simultaneous with it.
    static TimeAnchor anchor_from_readings(std::int64_t qpc_frequency, std::int64_t qpc_before, std::int64_t utc_100ns,
                                           std::int64_t qpc_after) noexcept;

    TimeAnchor capture_now() const;                        // a fresh reading; the stored anchor is unchanged
    std::int64_t to_utc(std::int64_t qpc) const noexcept;  // never negative

    const TimeAnchor& anchor() const noexcept { return anchor_; }

private:
    TimeAnchor anchor_;
};

}  // namespace vantrel
