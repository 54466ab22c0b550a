#include "fake_wait_clock.h"

namespace vantrel::testing {

std::chrono::steady_clock::time_point FakeWaitClock::now() {
    const std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(elapsed_);
}

bool FakeWaitClock::pause(HANDLE dismissal, std::chrono::milliseconds duration) {
    DWORD real_pause = 1;
    {
        const std::lock_guard lock(mutex_);
        if (running_) {
            elapsed_ += duration;
            pauses_.push_back(duration);
            real_pause = 0;
        }
    }
    return WaitForSingleObject(dismissal, real_pause) == WAIT_OBJECT_0;
}

void FakeWaitClock::run() {
    const std::lock_guard lock(mutex_);
    running_ = true;
}

void FakeWaitClock::advance(std::chrono::milliseconds duration) {
    const std::lock_guard lock(mutex_);
    elapsed_ += duration;
}

std::chrono::milliseconds FakeWaitClock::elapsed() const {
    const std::lock_guard lock(mutex_);
    return elapsed_;
}

std::vector<std::chrono::milliseconds> FakeWaitClock::pauses() const {
    const std::lock_guard lock(mutex_);
    return pauses_;
}

}  // namespace vantrel::testing
