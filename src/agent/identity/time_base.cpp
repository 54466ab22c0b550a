#include "agent/identity/time_base.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <windows.h>

namespace vantrel {
namespace {

std::int64_t read_counter() {
    LARGE_INTEGER value{};
    if (!QueryPerformanceCounter(&value)) {
        throw std::runtime_error("QueryPerformanceCounter is unavailable");
    }
    return value.QuadPart;
}

}  // namespace

TimeBase::TimeBase() : anchor_(capture()) {}

TimeBase::TimeBase(const TimeAnchor& anchor) noexcept : anchor_(anchor) {}

TimeAnchor TimeBase::capture() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) {
        throw std::runtime_error("QueryPerformanceCounter is unavailable");
    }
    const std::int64_t before = read_counter();
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t after = read_counter();
    const auto utc =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return anchor_from_readings(frequency.QuadPart, before, utc, after);
}

TimeAnchor TimeBase::anchor_from_readings(std::int64_t qpc_frequency, std::int64_t qpc_before, std::int64_t utc_100ns,
                                          std::int64_t qpc_after) noexcept {
    return TimeAnchor{utc_100ns, qpc_before + (qpc_after - qpc_before) / 2, qpc_frequency};
}

TimeAnchor TimeBase::capture_now() const {
    return capture();
}

std::int64_t TimeBase::to_utc(std::int64_t qpc) const noexcept {
    // Differences wrap rather than overflow, and the quotient saturates, so even a
    // corrupt timestamp converts without undefined behaviour.
    const auto ticks =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(qpc) - static_cast<std::uint64_t>(anchor_.qpc));
    constexpr double limit = 9.2e18;  // just inside the range of a signed 64-bit integer
    const double quotient = static_cast<double>(ticks) * 10000000.0 / static_cast<double>(anchor_.qpc_frequency);
    const auto delta = static_cast<std::int64_t>(std::clamp(quotient, -limit, limit));
    if (delta < 0 && static_cast<std::uint64_t>(-delta) > static_cast<std::uint64_t>(anchor_.utc_100ns)) {
        return 0;
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(anchor_.utc_100ns) + static_cast<std::uint64_t>(delta));
}

}  // namespace vantrel
