// The open sequence of the history database, one named step at a time.
#pragma once

#include "agent/store/history_store.h"

namespace vantrel {

class StorePreparation;

// Runs the open sequence on a store whose folders are pinned and that has no connection yet.
// Every mode opens the connection, applies its settings and migrates the schema; what else a
// mode does is in `StoreOpenMode`. A writer's open checks the whole file and leaves a damaged
// one's salvage, and one under way, to `HistorySalvage`, which it calls at each of its steps.
// Lives for one construction of a store, on its thread.
class HistoryOpen {
public:
    HistoryOpen(HistoryStore& store, StoreOpenMode mode, int schema_version, const StoreOptions& options) noexcept;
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

    HistoryStore& store_;
    const StoreOpenMode mode_;
    const int schema_version_;
    StorePreparation* const preparation_;  // not owned; may be null
    SalvageSteps* const salvage_steps_;    // not owned; may be null
};

}  // namespace vantrel
