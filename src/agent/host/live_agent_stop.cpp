// The watcher that turns a stop condition into a stop token and an event.
#include "agent/host/live_agent_stop.h"

#include <utility>

namespace vantrel {

LiveAgentStop::LiveAgentStop(StopCondition condition, WaitClock& clock) {
    if (condition) {
        watcher_ = std::thread([this, condition = std::move(condition), &clock] { watch(condition, clock); });
    }
}

LiveAgentStop::~LiveAgentStop() {
    dismissal_.raise();
    if (watcher_.joinable()) {
        watcher_.join();
    }
}

void LiveAgentStop::watch(const StopCondition& condition, WaitClock& clock) noexcept {
    do {
        bool stop = true;
        try {
            stop = condition();
        } catch (...) {
            // A condition that cannot be asked any more is taken as the request to stop:
            // ending gracefully beats running on without a way to be stopped.
        }
        if (stop) {
            source_.request_stop();
            raised_.raise();
            return;
        }
    } while (!clock.pause(dismissal_.handle(), stop_condition_poll));
}

}  // namespace vantrel
