#include "agent/collection/foreground_tracker.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vantrel {

ForegroundTracker::ForegroundTracker(ForegroundSink sink, std::int64_t poll_interval_ms, ForegroundSource& source,
                                     ProcessIdentitySources identities, WaitClock& clock)
    : sink_(std::move(sink)),
      poll_interval_ms_(poll_interval_ms),
      source_(source),
      identities_(std::move(identities)),
      clock_(clock) {
    if (!sink_ || poll_interval_ms_ <= 0) {
        throw std::invalid_argument("Invalid foreground tracker configuration");
    }
}

ForegroundTracker::~ForegroundTracker() {
    stop();
}

void ForegroundTracker::start() {
    if (thread_.joinable()) {
        throw std::logic_error("Foreground tracker is already running");
    }
    stop_.clear();
    thread_ = std::thread([this] { poll_loop(); });
}

void ForegroundTracker::stop() noexcept {
    if (!thread_.joinable()) {
        return;
    }
    stop_.raise();
    thread_.join();
    const std::lock_guard lock(mutex_);
    if (!intervals_.empty() && !intervals_.back().endedUtc100ns) {
        intervals_.back().endedUtc100ns = identities_.system_now_utc_100ns();
    }
}

std::vector<ForegroundInterval> ForegroundTracker::intervals() const {
    const std::lock_guard lock(mutex_);
    return intervals_;
}

void ForegroundTracker::prune(const std::vector<ForegroundInterval>& persisted, std::uint64_t cutoff_utc_100ns) {
    const std::lock_guard lock(mutex_);
    std::erase_if(intervals_, [&](const ForegroundInterval& interval) {
        return interval.endedUtc100ns && *interval.endedUtc100ns <= cutoff_utc_100ns &&
               std::find(persisted.begin(), persisted.end(), interval) != persisted.end();
    });
}

void ForegroundTracker::poll_loop() noexcept {
    std::optional<Observation> previous;  // none before the first poll
    do {
        try {
            const std::uint32_t pid = source_.foreground_process_id();
            if (!previous || pid != previous->pid) {
                const Observation current = observe(pid);
                // Two processes that are both not known are the same state: nothing to record.
                if (!previous || current.known != previous->known || (current.known && current.key != previous->key)) {
                    record(current);
                    sink_(current.known ? std::optional(current.pid) : std::nullopt);
                }
                previous = current;
            }
        } catch (...) {
            // A failed poll changes nothing; the next one asks again.
        }
    } while (!clock_.pause(stop_.handle(), std::chrono::milliseconds(poll_interval_ms_)));
}

ForegroundTracker::Observation ForegroundTracker::observe(std::uint32_t pid) const {
    if (pid != 0) {
        const ProcessIdentity identity = identities_.query(pid, 0);
        if (identity.key) {
            return {pid, true, *identity.key};
        }
    }
    // A process whose creation time cannot be read is no better known than no process.
    return {pid, false, {}};
}

void ForegroundTracker::record(const Observation& observation) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = identities_.system_now_utc_100ns();
    if (!intervals_.empty() && !intervals_.back().endedUtc100ns) {
        ForegroundInterval& open = intervals_.back();
        if ((open.state == 1) == observation.known && (!observation.known || open.process == observation.key)) {
            return;  // the open interval already describes this state
        }
        open.endedUtc100ns = now;
    }
    intervals_.push_back({observation.key, static_cast<std::uint8_t>(observation.known ? 1 : 0), now, std::nullopt});
}

}  // namespace vantrel
