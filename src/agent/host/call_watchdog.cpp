#include "agent/host/call_watchdog.h"

#include <algorithm>
#include <utility>

#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds slice{25};

UniqueHandle create_dismissal_event() {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        throw_last_error("CreateEventW failed");
    }
    return event;
}

}  // namespace

CallWatchdog::CallWatchdog(std::stop_token stop, std::chrono::steady_clock::time_point deadline, WaitClock& clock,
                           std::function<void()> cut)
    : cut_(std::move(cut)),
      dismissal_(create_dismissal_event()),
      thread_(&CallWatchdog::watch, this, std::move(stop), deadline, std::ref(clock)) {}

CallWatchdog::~CallWatchdog() {
    SetEvent(dismissal_.get());
    thread_.join();
}

// The deadline is compared with the clock rather than counted down by slices, because a
// real pause often lasts longer than asked and the limit would drift by that much.
void CallWatchdog::watch(std::stop_token stop, std::chrono::steady_clock::time_point deadline,
                         WaitClock& clock) noexcept {
    for (;;) {
        std::chrono::milliseconds next_pause = slice;
        if (!fired_.load()) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now());
            if (stop.stop_requested() || remaining <= std::chrono::milliseconds::zero()) {
                fired_.store(true);
            } else {
                next_pause = std::min(remaining, slice);
            }
        }
        if (fired_.load()) {
            try {
                cut_();
            } catch (...) {
                // Nothing more can be done for the call; its caller still sees `fired`.
            }
        }
        if (clock.pause(dismissal_.get(), next_pause)) {
            return;
        }
    }
}

}  // namespace vantrel
