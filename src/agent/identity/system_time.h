// System time as the agent stores it: 64-bit counts of 100 ns since 1601-01-01 UTC.
#pragma once

#include <cstdint>

#include <windows.h>

namespace vantrel {

constexpr std::uint64_t filetime_to_100ns(const FILETIME& time) noexcept {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// GetSystemTimeAsFileTime: the coarse system clock, enough for marking events.
inline std::uint64_t system_time_utc_100ns() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return filetime_to_100ns(now);
}

// GetSystemTimePreciseAsFileTime: for instants that end up in stored intervals and cutoffs.
inline std::uint64_t precise_system_time_utc_100ns() noexcept {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return filetime_to_100ns(now);
}

}  // namespace vantrel
