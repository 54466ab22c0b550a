// The stop of long work on the history database, between its rows and inside SQLite.
#include "agent/store/stop_look.h"

#include <sqlite3.h>

namespace vantrel {
namespace {

// A few thousand steps take well under a millisecond, so a stop is seen at once, while the
// look itself costs nothing next to them.
constexpr int steps_between_looks = 4096;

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

}  // namespace vantrel
