#include "agent/host/connection_watchdog.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds slice{25};

// Measured against a deadline rather than by adding up slices, because a real sleep
// often lasts longer than asked and the limit would drift by that much per slice.
void watch(std::stop_token dismissed, std::stop_source wait, std::chrono::milliseconds limit, WaitClock& clock) {
    const auto deadline = clock.now() + limit;
    while (!dismissed.stop_requested()) {
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now());
        if (remaining <= std::chrono::milliseconds::zero()) {
            wait.request_stop();
            return;
        }
        clock.sleep_for(std::min(remaining, slice));
    }
}

}  // namespace

ConnectionWatchdog::ConnectionWatchdog(std::stop_source wait, std::chrono::milliseconds limit, WaitClock& clock)
    : thread_(watch, std::move(wait), limit, std::ref(clock)) {}

}  // namespace vantrel
