// Cuts short blocking calls that have no time limit of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/unique_handle.h"
#include "base/wait_clock.h"

namespace vantrel {

// Watches blocking calls (FlushFileBuffers on a pipe, which waits for the client for as long
// as it takes) one at a time, on one thread of its own that lives as long as the watchdog,
// so a call costs no thread: the caller arms it just before the call and disarms it just
// after. Once the armed watch's `stop` is requested or its `deadline` has passed, it fires
// and runs `cut` on its thread to make the call return, again every slice until disarmed,
// as the call may not have begun when it first fires. An armed watch checks in slices of at
// most 25 ms, so a stop or the deadline takes effect within one slice; a disarmed watchdog
// waits without slices.
// Owned by the thread that makes the calls, which alone arms and disarms it; a watch's clock
// must outlive the watch.
//
// The stop is watched rather than hooked with std::stop_callback because this toolchain's
// std::stop_callback, destroyed while its callback runs on another thread, can hang.
class CallWatchdog {
public:
    CallWatchdog();   // starts the thread
    ~CallWatchdog();  // ends any watch and joins the thread without delay

    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Watches the next call. The watchdog must not be armed already.
    void arm(std::stop_token stop, std::chrono::steady_clock::time_point deadline, WaitClock& clock,
             std::function<void()> cut);
    // Ends the watch; once it returns, `cut` runs no more. True when the watch had fired: the
    // call, whatever it returned, was cut short.
    bool disarm();

private:
    struct Watch {
        std::stop_token stop;
        std::chrono::steady_clock::time_point deadline;
        WaitClock* clock;  // not owned
        std::function<void()> cut;
    };

    void run() noexcept;
    bool follow(Watch& watch) noexcept;  // until the dismissal; whether it fired

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Watch> armed_;  // armed, not yet taken up by the thread
    bool following_ = false;      // the thread follows a watch
    bool fired_ = false;          // the last watch followed fired
    bool ending_ = false;
    UniqueHandle dismissal_;  // manual-reset event, set to end the watch followed
    std::thread thread_;      // last: it uses everything above
};

}  // namespace vantrel
