// How a connection to the history waits for a lock that another connection or program holds:
// in short slices that each look at the stop of the work under way, up to a limit.
#pragma once

#include <chrono>
#include <functional>

#include "agent/store/sqlite/stop_look.h"

struct sqlite3;

namespace vantrel {

inline constexpr std::chrono::milliseconds lock_wait_slice{25};
// As long as a statement waits for another connection's lock before it fails: a persistence
// step of the storage thread, a policy write or a batch of a prune holds it far shorter.
inline constexpr std::chrono::milliseconds lock_wait_limit{5000};
// The same for what the agent still writes once it was asked to stop (the policies' last
// states, the final persistence): another program may hold the lock for minutes, and the
// stop must not wait for it.
inline constexpr std::chrono::milliseconds stopping_lock_wait_limit{1000};

// How long a connection's waits for a lock go on, before and after the stop of the work it
// serves. Plain data, owned by the store it configures.
struct LockWaits {
    std::chrono::milliseconds limit = lock_wait_limit;
    std::chrono::milliseconds limit_once_stopped{0};       // what a stop still writes may wait this long
    std::function<void(std::chrono::milliseconds)> sleep;  // one slice; the thread's own sleep when empty
};

// The waits of what the agent writes once it was asked to stop.
inline LockWaits stopping_lock_waits() {
    return {.limit = stopping_lock_wait_limit, .limit_once_stopped = stopping_lock_wait_limit, .sleep = {}};
}

// Whether a wait that has already slept `slices` slices goes on: up to the limit while `stop`
// (may be null) has not asked to stop, up to the shorter one once it has.
bool keeps_waiting_for_lock(const LockWaits& waits, const StopLook* stop, int slices) noexcept;

// Sleeps one slice of a wait for a lock, through `waits.sleep` or the thread's own sleep.
// False when the sleep failed, which ends the wait.
bool sleep_one_lock_slice(const LockWaits& waits) noexcept;

// What SQLite's busy handler answers after `slices` slices of a wait: whether the wait goes on
// (`keeps_waiting_for_lock`), having slept one more slice.
bool waited_one_more_lock_slice(const LockWaits& waits, const StopLook* stop, int slices) noexcept;

// How a connection that no store owns (a bare one, as the reads of a salvage's state or of the
// policies at a start open) waits for another connection's lock: as `waits` say (none: not at
// all), looking at the stop of the work it serves (none: never). Plain pointers to what its
// caller owns, which outlive the connection.
struct BareLockWaits {
    const LockWaits* waits = nullptr;
    const StopLook* stop = nullptr;
};

// From now on `connection` waits for another connection's lock as `waits` say, which must
// outlive it.
void wait_for_locks(sqlite3* connection, const BareLockWaits& waits) noexcept;

}  // namespace vantrel
