#include "base/wait_clock.h"

namespace vantrel {

std::chrono::steady_clock::time_point SteadyWaitClock::now() {
    return std::chrono::steady_clock::now();
}

bool SteadyWaitClock::pause(HANDLE dismissal, std::chrono::milliseconds duration) {
    return WaitForSingleObject(dismissal, static_cast<DWORD>(duration.count())) == WAIT_OBJECT_0;
}

WaitClock& steady_wait_clock() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static SteadyWaitClock* const clock = new SteadyWaitClock;
    return *clock;
}

}  // namespace vantrel
