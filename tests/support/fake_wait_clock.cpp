#include "support/fake_wait_clock.h"

namespace vantrel::testing {

std::chrono::steady_clock::time_point FakeWaitClock::now() {
    const std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(elapsed_);
}

bool FakeWaitClock::pause(HANDLE dismissal, std::chrono::milliseconds duration) {
    {
        const std::lock_guard lock(mutex_);
        if (pauses_.size() < allowed_) {
            elapsed_ += duration;
            pauses_.push_back(duration);
            changed_.notify_all();
            return WaitForSingleObject(dismissal, 0) == WAIT_OBJECT_0;
        }
        held_ = true;
        changed_.notify_all();
    }
    const DWORD held_for = hold_ == Hold::briefly ? 1 : INFINITE;
    const bool dismissed = WaitForSingleObject(dismissal, held_for) == WAIT_OBJECT_0;
    const std::lock_guard lock(mutex_);
    held_ = false;
    return dismissed;
}

void FakeWaitClock::run() {
    const std::lock_guard lock(mutex_);
    allowed_ = every_pause;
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

bool FakeWaitClock::wait_for_pauses(std::size_t count) {
    return wait_for([this, count] { return pauses_.size() >= count; });
}

bool FakeWaitClock::wait_until_held() {
    return wait_for([this] { return held_; });
}

bool FakeWaitClock::wait_for(auto condition) {
    // Only a bound against a hung test; no test measures how long the wait took.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), condition);
}

}  // namespace vantrel::testing
