// How long work on the history database (the checks and the salvage of a writer's open, the
// rebuild of the rollups, pruning) sees a stop: it looks between its rows and its rounds,
// and SQLite looks for it inside its own statements.
#pragma once

#include <exception>

struct sqlite3;

namespace vantrel {

// Whether the long work under way is to be given up. Asked by the work's own thread, from
// inside SQLite too: cheap, and never throws.
class StopLook {
public:
    virtual ~StopLook() = default;
    virtual bool stop_requested() const noexcept = 0;
};

// Ends long work on the database that its StopLook asked to stop: what it committed stays,
// the transaction under way rolls back, and the next run of the work goes on from there.
class StoreWorkStopped final : public std::exception {
public:
    const char* what() const noexcept override { return "The work on the history database was asked to stop"; }
};

// Throws StoreWorkStopped when `look` (none: never) asks to stop.
void throw_if_stopped(const StopLook* look);

// From now on SQLite asks `look` every few thousand virtual machine steps of the statements on
// `connection` and interrupts the one under way (SQLITE_INTERRUPT) once it asks to stop; a
// null look ends that. A connection has one such handler at a time, replaced by the next.
void look_for_stop(sqlite3* connection, const StopLook* look) noexcept;

}  // namespace vantrel
