// The open sequence of the history database, one named step at a time, and the salvage of a
// damaged file that a writer's open carries out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/store/history_recovery.h"
#include "agent/store/history_store.h"

namespace vantrel {

class StorePreparation;
struct SchemaColumn;
struct SchemaStep;

// Runs the open sequence on a store whose folders are pinned and that has no connection yet.
// Every mode opens the connection, applies its settings and migrates the schema; what else a
// mode does is in `StoreOpenMode`.
//
// The salvage of a damaged file, which a writer's open carries out: what SQLite can still read
// of it is read out into a copy beside it (`salvage_copy_path`), the copy gets the salvage's
// plan, the damaged file is moved aside (to its name followed by ".corrupt-" and the FILETIME,
// with its "-wal" and "-shm", all or none of them) and a new one started, which takes the rows
// of the copy (`carry_over_rows`) before the copy goes. From the plan on, the salvage is the
// copy's to finish: a stop or a crash after it leaves what the next writer's open finishes
// before anything else; one before it starts again. A copy lost or damaged after the rename is
// read out again from the kept file, or the salvage ends with what it carried and why. A lock
// or I/O error during the check or the read-out fails the open and leaves the file where it
// is, rather than set aside a file SQLite could read. Once the salvage ends, the agent log
// names the kept file and the rows carried over and left out, and `preparation` is told.
// The end is a fact of the new history (its report completed), never of the copy: a copy
// another program kept from being deleted is deleted at a later open, and never makes the
// salvage go on.
//
// Lives for one construction of a store, on its thread.
class HistoryOpen {
public:
    HistoryOpen(HistoryStore& store, StoreOpenMode mode, int schema_version, StorePreparation* preparation) noexcept;
    HistoryOpen(const HistoryOpen&) = delete;
    HistoryOpen& operator=(const HistoryOpen&) = delete;

    void run();

private:
    bool writes() const noexcept { return mode_ != StoreOpenMode::reader; }
    bool current() const noexcept;  // a writer of this build's schema

    void refuse_while_salvage_under_way() const;
    std::optional<SalvagePlan> finish_salvage_under_way();
    SalvagePlan read_out_again(const std::filesystem::path& backup, const std::string& copy_failure);
    std::optional<SalvagePlan> check();
    SalvagePlan read_out();
    void set_aside(const SalvagePlan& plan);
    void move_database_aside(const std::filesystem::path& backup);
    void apply_settings();
    void migrate();
    void apply_schema_step(const SchemaStep& step, int version);  // the step to `version`
    void add_column_if_missing(const SchemaColumn& column);
    void add_schema_additions();
    void carry_over(const SalvagePlan& plan);
    void tell_salvage();
    void bring_rollups_up_to_date();
    void close_rows_left_open();

    HistoryStore& store_;
    const StoreOpenMode mode_;
    const int schema_version_;
    StorePreparation* const preparation_;  // not owned; may be null
};

}  // namespace vantrel
