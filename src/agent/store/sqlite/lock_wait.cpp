// The waits of a history connection for another connection's lock.
#include "agent/store/sqlite/lock_wait.h"

#include <thread>

#include <sqlite3.h>

namespace vantrel {
namespace {

int wait_as_told(void* waits, int slices) noexcept {
    const auto& bare = *static_cast<const BareLockWaits*>(waits);
    return bare.waits != nullptr && waited_one_more_lock_slice(*bare.waits, bare.stop, slices) ? 1 : 0;
}

}  // namespace

bool keeps_waiting_for_lock(const LockWaits& waits, const StopLook* stop, int slices) noexcept {
    const bool stopped = stop != nullptr && stop->stop_requested();
    return slices >= 0 && lock_wait_slice * slices < (stopped ? waits.limit_once_stopped : waits.limit);
}

bool sleep_one_lock_slice(const LockWaits& waits) noexcept {
    try {
        if (waits.sleep) {
            waits.sleep(lock_wait_slice);
        } else {
            std::this_thread::sleep_for(lock_wait_slice);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool waited_one_more_lock_slice(const LockWaits& waits, const StopLook* stop, int slices) noexcept {
    return keeps_waiting_for_lock(waits, stop, slices) && sleep_one_lock_slice(waits);
}

void wait_for_locks(sqlite3* connection, const BareLockWaits& waits) noexcept {
    sqlite3_busy_handler(connection, &wait_as_told, const_cast<BareLockWaits*>(&waits));
}

}  // namespace vantrel
