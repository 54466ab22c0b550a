// The open sequence of the history database, one named step at a time.
#pragma once

#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

class HistoryConnection;
class SalvageSteps;
class StopLook;
class StorePreparation;

// What an open checks and prepares besides the connection, its settings and the schema.
enum class StoreOpenMode : int {
    // Query service, network policy coordinator: opens at once, with no check beyond SQLite
    // reading the file as a database of a known schema version; never moves a file.
    reader = 0,
    // Storage thread, one-shot modes: checks the whole file and moves a damaged one aside,
    // brings the schema additions and rollups up to date, and closes the rows an earlier
    // run left open.
    writer = 1,
    // The last persistence at shutdown: a writer that skips the whole-file check and the
    // rebuild of the rollups, which read the whole file and could hold up the agent's stop
    // for minutes; the storage thread had the file open a moment before, and the next
    // writer open sums the rollups. Refuses to open while a salvage is under way.
    unchecked_writer = 2,
};

// What a store serves besides its file. Plain data; the pointers are not owned and must
// outlive the store.
struct StoreOptions {
    // The one stop of the work the connection serves (none: never). Once it asks, long work on
    // the store ends with StoreWorkStopped (SQLite's statements are interrupted), its waits for a
    // lock go on only as `lock_waits` allows after a stop, and its log is left as WriteAheadLog
    // says.
    const StopLook* stop = nullptr;
    LockWaits lock_waits = {};
    // Told by a writer's open of each stage of its work as it comes and of a salvage once it
    // ended.
    StorePreparation* preparation = nullptr;
    // Told by a writer's open of each step at which a salvage changes a file (see HistorySalvage).
    SalvageSteps* salvage_steps = nullptr;
};

// Runs the open sequence on a connection whose folders are pinned and that is not open yet (the
// store's, see HistoryStore). Every mode opens the connection, applies its settings and migrates
// the schema; what else a mode does is in `StoreOpenMode`. A writer's open checks the whole file and leaves a damaged
// one's salvage, and one under way, to `HistorySalvage`, which it calls at each of its steps.
// Lives for one construction of a store, on its thread.
class HistoryOpen {
public:
    HistoryOpen(HistoryConnection& store, StoreOpenMode mode, int schema_version, const StoreOptions& options) noexcept;
    HistoryOpen(const HistoryOpen&) = delete;
    HistoryOpen& operator=(const HistoryOpen&) = delete;

    void run();

private:
    bool writes() const noexcept { return mode_ != StoreOpenMode::reader; }
    bool current() const noexcept;  // a writer of this build's schema

    bool sound();  // the whole-file check
    void migrate();
    void add_schema_additions();
    void bring_rollups_up_to_date();
    void close_rows_left_open();

    HistoryConnection& store_;
    const StoreOpenMode mode_;
    const int schema_version_;
    StorePreparation* const preparation_;  // not owned; may be null
    SalvageSteps* const salvage_steps_;    // not owned; may be null
};

}  // namespace vantrel
