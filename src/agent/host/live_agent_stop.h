// The live agent's stop condition, turned into what its waits end on.
#pragma once

#include <chrono>
#include <stop_token>
#include <thread>

#include <windows.h>

#include "agent/collection/stop_signal.h"
#include "agent/host/service_worker.h"
#include "base/wait_clock.h"

namespace vantrel {

inline constexpr std::chrono::milliseconds stop_condition_poll{50};

// Asks the stop condition (the service's stop event, for a worker) every 50 ms on a
// watcher thread of its own and, once it holds, requests a stop on its token and raises
// its event: the pipe server's waits end on the token, the monitor stream's pauses on the
// event, so the agent leaves whatever it waits for within a slice. The condition is
// never asked again after that. An empty condition starts no thread and never stops.
// Owned by the live agent; any thread may read the token and the event.
class LiveAgentStop {
public:
    explicit LiveAgentStop(StopCondition condition, WaitClock& clock = steady_wait_clock());
    ~LiveAgentStop();  // dismisses the watcher and joins it without delay

    LiveAgentStop(const LiveAgentStop&) = delete;
    LiveAgentStop& operator=(const LiveAgentStop&) = delete;

    std::stop_token token() const noexcept { return source_.get_token(); }
    HANDLE event() const noexcept { return raised_.handle(); }  // manual-reset

private:
    void watch(const StopCondition& condition, WaitClock& clock) noexcept;

    std::stop_source source_;
    StopSignal raised_;
    StopSignal dismissal_;  // raised by the destructor
    std::thread watcher_;   // last: it uses everything above
};

}  // namespace vantrel
