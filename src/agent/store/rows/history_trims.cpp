// The hand-off of clients' trims of the history from the query thread to the storage thread.
#include "agent/store/rows/history_trims.h"

#include <algorithm>

#include "base/stoppable_wait.h"

namespace vantrel {

std::uint64_t HistoryTrims::ask() {
    const std::lock_guard lock(mutex_);
    ++asked_;
    told_.notify_all();
    return asked_;
}

HistoryTrims::Outcome HistoryTrims::wait(std::uint64_t ticket, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!wait_unless_stopped(told_, lock, stop, [&] { return trimmed_ >= ticket || failed_ >= ticket; })) {
        return Outcome::stopped;
    }
    return trimmed_ >= ticket ? Outcome::trimmed : Outcome::storage_failed;
}

bool HistoryTrims::pending() const {
    const std::lock_guard lock(mutex_);
    return asked_ > std::max(trimmed_, failed_);
}

std::uint64_t HistoryTrims::asked_so_far() const {
    const std::lock_guard lock(mutex_);
    return asked_;
}

void HistoryTrims::trimmed(std::uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    trimmed_ = std::max(trimmed_, ticket);
    told_.notify_all();
}

void HistoryTrims::failed() {
    const std::lock_guard lock(mutex_);
    failed_ = asked_;
    told_.notify_all();
}

}  // namespace vantrel
