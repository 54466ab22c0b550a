// The open sequence of the history database, one named step at a time, and the salvage of a
// damaged file that a writer's open carries out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/policy_model/network_policy.h"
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
// The salvage of a damaged file, which a writer's open carries out: the salvage's record
// (`SalvageRecord`) names the damaged file and keeps the policies it held (as SQLite reads them
// in place, else as its copy keeps them); what SQLite can still read of the file is read out
// into a copy beside it (`salvage_copy_path`), which gets the salvage's plan (the damaged file it
// holds the rows of); the damaged file is moved aside (to its name followed by ".corrupt-" and
// the FILETIME, with its "-wal" and "-shm", all or none of them) and a new one started, which
// takes the rows of the copy (`carry_over_rows`) before the copy and the record go. From the
// record on, the salvage is the record's to finish: a stop or a crash at any moment leaves what
// the next writer's open finishes before anything else, taking only the file the record names,
// and nothing writes into the damaged file meanwhile. A copy missing, damaged, cut short or of
// another file is read out again from the damaged file, wherever it is then; the salvage ends
// with what it carried and why only when that file cannot be read either. A lock or I/O error
// during the check or a read-out fails the open and leaves the files as they are. Once the
// salvage ends, the agent log names the kept file and the rows carried over and left out, and
// `preparation` is told. The end is a fact of the new history (its report completed), never of
// the copy or the record: one another program kept from being deleted is deleted at a later
// open, and never makes the salvage go on. Every change the salvage makes to a file is told to
// the store's salvage steps.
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

    void refuse_while_salvage_under_way();
    std::optional<SalvagePlan> finish_salvage_under_way();
    void remove_leftovers();
    std::optional<SalvagePlan> copy_plan_for(const std::filesystem::path& damaged_file,
                                             std::string& copy_failure) const;
    SalvagePlan read_out_again(const std::filesystem::path& damaged_file, const std::string& copy_failure);
    std::optional<SalvagePlan> check();
    std::filesystem::path record_salvage();
    SalvagePlan read_out(const std::filesystem::path& damaged_file);
    void complete_record(const SalvagePlan& plan);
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
    void entering(SalvagePhase phase) noexcept { store_.salvage_phase_ = phase; }

    HistoryStore& store_;
    const StoreOpenMode mode_;
    const int schema_version_;
    StorePreparation* const preparation_;  // not owned; may be null
    // The policies the damaged file held, as the record of the salvage under way keeps them;
    // none while they are not known (no salvage, a record lost, or one written before SQLite
    // could read them).
    std::optional<std::vector<NetworkPolicy>> recorded_policies_;
};

}  // namespace vantrel
