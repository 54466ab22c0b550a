// What the agent's background loops take from their surroundings (pauses, the time,
// standard error and the agent log), replaceable so tests drive them without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stop_token>
#include <string_view>

namespace vantrel {

// A plain bundle of the loops' outside world. The members are called from the loop's own
// thread only; the system bundle is stateless and shared by every loop.
struct BackgroundLoopContext {
    std::function<void(std::chrono::milliseconds)> sleep;  // one slice of a pause
    std::function<std::uint64_t()> utc_now;                // precise system time, 100 ns since 1601
    std::ostream& errors;                                  // standard error
    std::function<void(std::string_view)> log;             // the agent log; must not throw

    // The thread's sleep, the precise system clock, std::cerr and log_agent_event.
    static const BackgroundLoopContext& system();
};

inline constexpr std::chrono::milliseconds pause_slice{100};

// Pauses for `slices` slices of 100 ms, looking at `stop` before each, so a stop is
// seen within one slice. False when the pause ended because a stop was requested.
bool pause_unless_stopped(const BackgroundLoopContext& context, const std::stop_token& stop, int slices);

}  // namespace vantrel
