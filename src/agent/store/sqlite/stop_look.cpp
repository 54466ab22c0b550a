// The stop of long work on the history database, between its rows and inside SQLite.
#include "agent/store/sqlite/stop_look.h"

#include <chrono>

#include <sqlite3.h>

namespace vantrel {
namespace {

// A few thousand steps take well under a millisecond, so a stop is seen at once, while the
// look itself costs nothing next to them.
constexpr int steps_between_looks = 4096;

constexpr std::chrono::milliseconds interrupt_watch_slice{25};

int interrupt_when_stopped(void* look) noexcept {
    return static_cast<const StopLook*>(look)->stop_requested() ? 1 : 0;
}

}  // namespace

void throw_if_stopped(const StopLook* look) {
    if (look != nullptr && look->stop_requested()) {
        throw StoreWorkStopped();
    }
}

void look_for_stop(sqlite3* connection, const StopLook* look) noexcept {
    if (look != nullptr) {
        sqlite3_progress_handler(connection, steps_between_looks, &interrupt_when_stopped, const_cast<StopLook*>(look));
    } else {
        sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    }
}

InterruptOnStop::InterruptOnStop(sqlite3* connection, const StopLook* look) {
    if (look != nullptr) {
        watcher_ = std::thread([this, connection, look] { watch(connection, *look); });
    }
}

InterruptOnStop::~InterruptOnStop() {
    {
        const std::lock_guard lock(mutex_);
        ended_flag_ = true;
    }
    ended_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
}

void InterruptOnStop::watch(sqlite3* connection, const StopLook& look) noexcept {
    std::unique_lock lock(mutex_);
    while (!ended_flag_) {
        if (look.stop_requested_elsewhere()) {
            sqlite3_interrupt(connection);
            return;
        }
        ended_.wait_for(lock, interrupt_watch_slice, [this] { return ended_flag_; });
    }
}

}  // namespace vantrel
