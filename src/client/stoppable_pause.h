// Pauses on a wait clock that a stop request ends early.
#pragma once

#include <chrono>
#include <stop_token>

#include "base/wait_clock.h"

namespace vantrel::client {

// Pauses for `duration` on `clock` and returns false, or returns true once a stop is
// requested on `stop` (also before the pause). The token is looked at between slices of
// at most 25 ms rather than hooked with std::stop_callback, which on this toolchain can
// hang when it is destroyed while its callback runs on another thread. Any thread.
bool pause_unless_stopped(WaitClock& clock, const std::stop_token& stop, std::chrono::milliseconds duration);

}  // namespace vantrel::client
