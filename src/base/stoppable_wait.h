// Waits on a condition variable that a stop request ends early.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vantrel {

// Waits on `condition` with `lock` held until `ready()` holds, and returns true; or returns
// false once a stop is requested on `stop` first. The token is looked at between slices of at
// most 25 ms rather than through condition_variable_any's stop_token overloads: those hook the
// token with a std::stop_callback, which on this toolchain can hang when it is destroyed while
// its callback runs on another thread, so a stop could hold the very thread it was to end.
template <typename Ready>
bool wait_unless_stopped(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         const std::stop_token& stop, Ready ready) {
    constexpr std::chrono::milliseconds slice{25};
    while (!ready()) {
        if (stop.stop_requested()) {
            return false;
        }
        condition.wait_for(lock, slice);
    }
    return true;
}

}  // namespace vantrel
