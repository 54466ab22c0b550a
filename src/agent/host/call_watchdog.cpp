#include "agent/host/call_watchdog.h"

#include <algorithm>
#include <utility>

#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds slice{25};

UniqueHandle create_dismissal_event() {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        throw_last_error("CreateEventW failed");
    }
    return event;
}

}  // namespace

CallWatchdog::CallWatchdog() : dismissal_(create_dismissal_event()), thread_(&CallWatchdog::run, this) {}

CallWatchdog::~CallWatchdog() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        armed_.reset();
        SetEvent(dismissal_.get());
    }
    changed_.notify_all();
    thread_.join();
}

void CallWatchdog::arm(std::stop_token stop, std::chrono::steady_clock::time_point deadline, WaitClock& clock,
                       std::function<void()> cut) {
    {
        const std::lock_guard lock(mutex_);
        ResetEvent(dismissal_.get());
        fired_ = false;
        armed_ = Watch{std::move(stop), deadline, &clock, std::move(cut)};
    }
    changed_.notify_all();
}

bool CallWatchdog::disarm() {
    std::unique_lock lock(mutex_);
    // A watch the thread has not taken up yet is simply dropped.
    armed_.reset();
    SetEvent(dismissal_.get());
    changed_.wait(lock, [this] { return !following_; });
    return fired_;
}

void CallWatchdog::run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || armed_.has_value(); });
        if (ending_) {
            return;
        }
        Watch watch = std::move(*armed_);
        armed_.reset();
        following_ = true;
        lock.unlock();
        const bool fired = follow(watch);
        lock.lock();
        fired_ = fired;
        following_ = false;
        changed_.notify_all();
    }
}

// The deadline is compared with the clock rather than counted down by slices, because a
// real pause often lasts longer than asked and the limit would drift by that much.
bool CallWatchdog::follow(Watch& watch) noexcept {
    bool fired = false;
    for (;;) {
        std::chrono::milliseconds next_pause = slice;
        if (!fired) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(watch.deadline - watch.clock->now());
            if (watch.stop.stop_requested() || remaining <= std::chrono::milliseconds::zero()) {
                fired = true;
            } else {
                next_pause = std::min(remaining, slice);
            }
        }
        if (fired) {
            try {
                watch.cut();
            } catch (...) {
                // Nothing more can be done for the call; its caller still learns it fired.
            }
        }
        if (watch.clock->pause(dismissal_.get(), next_pause)) {
            return fired;
        }
    }
}

}  // namespace vantrel
