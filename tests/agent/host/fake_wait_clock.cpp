#include "fake_wait_clock.h"

#include <thread>

namespace vantrel::testing {

std::chrono::steady_clock::time_point FakeWaitClock::now() {
    const std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(elapsed_);
}

void FakeWaitClock::sleep_for(std::chrono::milliseconds duration) {
    {
        const std::lock_guard lock(mutex_);
        if (running_) {
            elapsed_ += duration;
            sleeps_.push_back(duration);
            moved_.notify_all();
            return;
        }
    }
    // A held clock: pause briefly rather than spin while the test gets ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeWaitClock::run() {
    const std::lock_guard lock(mutex_);
    running_ = true;
}

void FakeWaitClock::wait_until_elapsed(std::chrono::milliseconds elapsed) {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, [&] { return elapsed_ >= elapsed; });
}

std::chrono::milliseconds FakeWaitClock::elapsed() const {
    const std::lock_guard lock(mutex_);
    return elapsed_;
}

std::vector<std::chrono::milliseconds> FakeWaitClock::sleeps() const {
    const std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace vantrel::testing
