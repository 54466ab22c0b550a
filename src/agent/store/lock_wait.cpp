// The waits of a history connection for another connection's lock.
#include "agent/store/lock_wait.h"

#include <thread>

namespace vantrel {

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

}  // namespace vantrel
