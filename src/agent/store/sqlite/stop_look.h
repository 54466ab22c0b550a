// How long work on the history database (the checks and the salvage of a writer's open, the
// rebuild of the rollups, pruning) sees a stop: it looks between its rows and its rounds,
// and SQLite looks for it inside its own statements.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

struct sqlite3;

namespace vantrel {

// Whether the long work under way is to be given up. Cheap, and never throws.
class StopLook {
public:
    virtual ~StopLook() = default;
    // Asked by the work's own thread, from inside SQLite too.
    virtual bool stop_requested() const noexcept = 0;
    // Asked by a watching thread while the work's thread is inside a step of SQLite that asks
    // nothing (see InterruptOnStop), so it must be safe from any thread; by default the same.
    virtual bool stop_requested_elsewhere() const noexcept { return stop_requested(); }
};

// The stop of a thread with a stop token, as long work on its database connections looks at
// it. Lives no longer than the token it refers to.
class StopTokenLook final : public StopLook {
public:
    explicit StopTokenLook(const std::stop_token& stop) noexcept : stop_(stop) {}
    bool stop_requested() const noexcept override { return stop_.stop_requested(); }

private:
    const std::stop_token& stop_;
};

// Ends long work on the database that its StopLook asked to stop: what it committed stays,
// the transaction under way rolls back, and the next run of the work goes on from there.
class StoreWorkStopped final : public std::exception {
public:
    const char* what() const noexcept override { return "The work on the history database was asked to stop"; }
};

// Throws StoreWorkStopped when `look` (none: never) asks to stop.
void throw_if_stopped(const StopLook* look);

// How far one call of long work that goes on in rounds (a trim of the history) may go before
// it gives its thread back, to go on later from what it committed. Asked before each of its
// batches only, never inside SQLite, so that a batch that takes longer than the round still
// ends. The work goes through its stages in a fixed order, each a batch at a time until a batch
// comes back short: a batch that goes on within a stage follows a full one, whose rows were
// really there to go, and one that begins a stage follows the stages before it done.
class WorkRound {
public:
    enum class Batch {
        begins_a_stage,      // the stages before it in this call are done
        goes_on_in_a_stage,  // the batch before it, in the same stage, was full
    };

    virtual ~WorkRound() = default;
    virtual bool over(Batch next) const noexcept = 0;
};

// Ends a round of long work before the work is done: what its batches committed stays, and the
// next round goes on from there.
class RoundEnded final : public std::exception {
public:
    enum class Why {
        time_is_up,          // the round's share of the thread is spent
        log_held_by_reader,  // another program's reader keeps the long log from being copied back
    };
    explicit RoundEnded(Why why) noexcept : why_(why) {}
    Why why() const noexcept { return why_; }
    const char* what() const noexcept override {
        return why_ == Why::time_is_up ? "The round of work on the history is over"
                                       : "The history's log is held by another program's reader";
    }

private:
    Why why_;
};

// From now on SQLite asks `look` every few thousand virtual machine steps of the statements on
// `connection` and interrupts the one under way (SQLITE_INTERRUPT) once it asks to stop; a
// null look ends that. A connection has one such handler at a time, replaced by the next.
void look_for_stop(sqlite3* connection, const StopLook* look) noexcept;

// While it lives, a thread of its own asks `look` (`stop_requested_elsewhere`) every 25 ms and
// interrupts the statement under way on `connection` (sqlite3_interrupt) once it asks to
// stop: SQLite's whole-file check reads the whole file in one step of its machine, during
// which it calls no progress handler. Without a look it does nothing. Lives on the thread that owns the connection.
class InterruptOnStop {
public:
    InterruptOnStop(sqlite3* connection, const StopLook* look);
    ~InterruptOnStop();  // ends the watch at once and joins the thread
    InterruptOnStop(const InterruptOnStop&) = delete;
    InterruptOnStop& operator=(const InterruptOnStop&) = delete;

private:
    void watch(sqlite3* connection, const StopLook& look) noexcept;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool ended_flag_ = false;  // guarded by mutex_
    std::thread watcher_;      // last: it uses the members above
};

}  // namespace vantrel
