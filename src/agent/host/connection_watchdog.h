// Releases a server that waits for a pipe client once its wait is over.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/unique_handle.h"
#include "base/wait_clock.h"

namespace vantrel {

// Watches one wait for a client: once `stop` is requested or the optional `limit` has
// passed since construction, it fires, which wakes the server through `wake_pipe_server`.
// Its own thread checks in slices of at most 25 ms, so a stop or an expired limit takes
// effect within one slice. Owned by the serving thread, which creates it once the pipe
// instance exists and destroys it once the wait is over; the clock must outlive it.
//
// The stop is watched rather than hooked with std::stop_callback because this toolchain's
// std::stop_callback, destroyed while its callback runs on another thread, can hang.
class ConnectionWatchdog {
public:
    ConnectionWatchdog(std::wstring pipe_name, std::stop_token stop, std::optional<std::chrono::milliseconds> limit,
                       WaitClock& clock);
    ~ConnectionWatchdog();  // dismisses the watchdog and joins its thread without delay

    ConnectionWatchdog(const ConnectionWatchdog&) = delete;
    ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

    // True once the wait is over: the server must not serve whatever client it got.
    bool fired() const noexcept { return fired_.load(); }

private:
    void watch(std::stop_token stop, std::optional<std::chrono::milliseconds> limit, WaitClock& clock) noexcept;

    std::wstring pipe_name_;
    std::atomic<bool> fired_{false};
    UniqueHandle dismissal_;  // manual-reset event, set by the destructor
    std::thread thread_;
};

}  // namespace vantrel
