// Cuts short a blocking call that has no time limit of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

#include "base/unique_handle.h"
#include "base/wait_clock.h"

namespace vantrel {

// Watches one blocking call (FlushFileBuffers on a pipe, which waits for the client for as
// long as it takes): once `stop` is requested or `deadline` has passed, it fires and runs
// `cut` on its own thread to make the call return, again every slice until dismissed, as
// the call may not have begun when it first fires. Its thread checks in slices of at most
// 25 ms, so a stop or the deadline takes effect within one slice.
// Owned by the thread that makes the call, which creates it just before the call and
// destroys it just after; the clock must outlive it.
//
// The stop is watched rather than hooked with std::stop_callback because this toolchain's
// std::stop_callback, destroyed while its callback runs on another thread, can hang.
class CallWatchdog {
public:
    CallWatchdog(std::stop_token stop, std::chrono::steady_clock::time_point deadline, WaitClock& clock,
                 std::function<void()> cut);
    ~CallWatchdog();  // dismisses the watchdog and joins its thread without delay

    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // True once it has fired: the call, whatever it returned, was cut short.
    bool fired() const noexcept { return fired_.load(); }

private:
    void watch(std::stop_token stop, std::chrono::steady_clock::time_point deadline, WaitClock& clock) noexcept;

    std::function<void()> cut_;
    std::atomic<bool> fired_{false};
    UniqueHandle dismissal_;  // manual-reset event, set by the destructor
    std::thread thread_;      // last: it uses everything above
};

}  // namespace vantrel
