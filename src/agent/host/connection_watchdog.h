// Ends a wait for a pipe client that has run out of time.
#pragma once

#include <chrono>
#include <stop_token>
#include <thread>

#include "agent/host/wait_clock.h"

namespace vantrel {

// Requests a stop on one wait's stop source once `limit` has passed since construction.
// Its own thread checks the clock in slices of at most 25 ms, so destroying the watchdog
// (which dismisses it and joins the thread) takes at most one slice, and an expired limit
// is acted on within one slice. Owned by the thread that waits; the clock must outlive it.
class ConnectionWatchdog {
public:
    ConnectionWatchdog(std::stop_source wait, std::chrono::milliseconds limit, WaitClock& clock);

private:
    std::jthread thread_;
};

}  // namespace vantrel
