#include "agent/host/wait_clock.h"

#include <thread>

namespace vantrel {

std::chrono::steady_clock::time_point SteadyWaitClock::now() {
    return std::chrono::steady_clock::now();
}

void SteadyWaitClock::sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

WaitClock& steady_wait_clock() {
    static SteadyWaitClock clock;
    return clock;
}

}  // namespace vantrel
