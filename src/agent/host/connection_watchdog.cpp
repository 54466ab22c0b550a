#include "agent/host/connection_watchdog.h"

#include <algorithm>
#include <utility>

#include "agent/host/pipe_server.h"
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

ConnectionWatchdog::ConnectionWatchdog(std::wstring pipe_name, std::stop_token stop,
                                       std::optional<std::chrono::milliseconds> limit, WaitClock& clock)
    : pipe_name_(std::move(pipe_name)),
      dismissal_(create_dismissal_event()),
      thread_(&ConnectionWatchdog::watch, this, std::move(stop), limit, std::ref(clock)) {}

ConnectionWatchdog::~ConnectionWatchdog() {
    SetEvent(dismissal_.get());
    thread_.join();
}

// The limit is measured against a deadline rather than by adding up slices, because a
// real pause often lasts longer than asked and the limit would drift by that much.
void ConnectionWatchdog::watch(std::stop_token stop, std::optional<std::chrono::milliseconds> limit,
                               WaitClock& clock) noexcept {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) {
        deadline = clock.now() + *limit;
    }
    for (;;) {
        std::chrono::milliseconds next_pause = slice;
        if (deadline) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock.now());
            next_pause = std::min(remaining, slice);
        }
        if (stop.stop_requested() || next_pause <= std::chrono::milliseconds::zero()) {
            fired_.store(true);
            // One wake is enough: it fails only while a client holds the one instance, and
            // then the server's wait has ended anyway.
            wake_pipe_server(pipe_name_);
            return;
        }
        if (clock.pause(dismissal_.get(), next_pause)) {
            return;
        }
    }
}

}  // namespace vantrel
