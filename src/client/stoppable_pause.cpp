#include "client/stoppable_pause.h"

#include <algorithm>

#include <windows.h>

#include "base/win32_error.h"

namespace vantrel::client {
namespace {

constexpr std::chrono::milliseconds slice{25};

// An event nobody signals: a pause on it lasts its whole duration. Made once and never
// closed, as a worker may still pause on it while the process exits.
HANDLE unsignalled_event() {
    static const HANDLE event = [] {
        const HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (created == nullptr) {
            throw_last_error("CreateEventW");
        }
        return created;
    }();
    return event;
}

}  // namespace

bool pause_unless_stopped(WaitClock& clock, const std::stop_token& stop, std::chrono::milliseconds duration) {
    const auto end = clock.now() + duration;
    for (;;) {
        if (stop.stop_requested()) {
            return true;
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(end - clock.now());
        if (remaining <= std::chrono::milliseconds::zero()) {
            return false;
        }
        clock.pause(unsignalled_event(), std::min(remaining, slice));
    }
}

}  // namespace vantrel::client
