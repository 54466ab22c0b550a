#include "agent/collection/snapshot_scheduler.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace vantrel {
namespace {

// One pause of the wait clock stays well inside a DWORD of milliseconds; longer waits
// are made of several.
constexpr std::chrono::milliseconds longest_pause{std::chrono::hours(24)};

std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point now,
                                                          std::int64_t delay_ms) {
    using std::chrono::steady_clock;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::time_point::max() - now);
    if (delay_ms >= room.count()) {
        return steady_clock::time_point::max();
    }
    return now + std::chrono::milliseconds(delay_ms);
}

}  // namespace

SnapshotScheduler::SnapshotScheduler(std::function<void()> callback, std::int64_t interval_ms, std::int64_t jitter_ms,
                                     std::uint32_t seed, WaitClock& clock)
    : callback_(std::move(callback)), interval_ms_(interval_ms), jitter_ms_(jitter_ms), engine_(seed), clock_(clock) {
    if (!callback_ || interval_ms_ <= 0 || jitter_ms_ < 0 || jitter_ms_ >= interval_ms_) {
        throw std::invalid_argument("Invalid snapshot scheduler configuration");
    }
}

SnapshotScheduler::~SnapshotScheduler() {
    stop();
}

void SnapshotScheduler::start() {
    if (thread_.joinable()) {
        throw std::logic_error("Snapshot scheduler is already running");
    }
    stop_.clear();
    thread_ = std::thread([this] { run(); });
}

void SnapshotScheduler::stop() noexcept {
    if (!thread_.joinable()) {
        return;
    }
    stop_.raise();
    thread_.join();
}

void SnapshotScheduler::run() noexcept {
    call_back();
    std::uniform_int_distribution<std::int64_t> offsets(-jitter_ms_, jitter_ms_);
    while (!stop_.raised()) {
        // Measured from the end of the previous call, so a slow callback delays the next.
        const auto deadline = saturating_deadline(clock_.now(), interval_ms_ + offsets(engine_));
        bool stopped = false;
        for (auto now = clock_.now(); !stopped && now < deadline; now = clock_.now()) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            stopped = clock_.pause(stop_.handle(), std::clamp(remaining, std::chrono::milliseconds(1), longest_pause));
        }
        if (stopped || stop_.raised()) {
            return;
        }
        call_back();
    }
}

void SnapshotScheduler::call_back() noexcept {
    try {
        callback_();
    } catch (...) {
        // A failed call leaves the schedule running; the callback reports its own failures.
    }
}

}  // namespace vantrel
