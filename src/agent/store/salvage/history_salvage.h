// The salvage of a damaged history database, from the damage found to the report of what became
// of its rows: the one owner that decides and does it, keeps its files, and answers what an
// agent's start asks of it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/policies/policy_record_file.h"
#include "agent/store/salvage/salvage_files.h"
#include "agent/store/salvage/salvage_read_out.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/salvage/salvage_steps.h"
#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

class CarryOver;
struct CarryOutcome;
class HistoryConnection;
class StorePreparation;

// A salvage of the history that is under way: its damaged file was read out (or is to be read
// out again), and its rows are not all carried into the new file at the history's place yet.
struct SalvageUnderWay {
    std::filesystem::path damaged_file;  // moved aside to here, or about to be
    // The policies the damaged file held, as the salvage's record keeps them; none when the
    // record does not know them yet, or the salvage has none (an earlier build's, or its record
    // was lost): then the damaged file holds them, wherever it is.
    std::optional<std::vector<NetworkPolicy>> policies;
};

// How a record that cannot be read for a reason that may pass (another program holds it) counts.
enum class RecordReading {
    strict,   // that failure is thrown: the record may name a salvage a later read finds
    lenient,  // as no record: what the new history keeps says the rest
};

// What a salvage looks at and tells as it goes. Plain pointers to what its caller owns, which
// outlive the salvage.
struct SalvageContext {
    // Its reads of the history wait for another connection's lock so, and its long work looks at
    // the stop there (none: never).
    BareLockWaits lock_waits = {};
    SalvageSteps* steps = nullptr;            // told of each step that changes a file; may be null
    StorePreparation* preparation = nullptr;  // told of its stages and of its end; may be null
};

// The salvage of the damaged history at `database`. The writer's open calls it, in this order:
// `resume` (a salvage under way) or, when its check finds the file damaged, `begin`; then
// `set_aside` and, once the new file has this build's schema, `carry_over`.
//
// The salvage's record (its name followed by ".salvage", a `PolicyRecordFile`) names the damaged
// file and keeps the policies it held (as SQLite reads them in place, else as its copy keeps
// them); what SQLite can still read of the
// file is read out into a copy beside it (`SalvageFiles::copy`), which gets the salvage's plan
// (the damaged file it holds the rows of); the damaged file is moved aside (to its name followed
// by ".corrupt-" and the FILETIME, with its "-wal" and "-shm", all or none of them) and a new one
// started, which takes the rows of the copy (`CarryOver`) and the recorded policies it lacks before
// the copy and the record go. From the record on, the salvage is the record's to finish: a stop or
// a crash at any moment leaves what the next writer's open finishes before anything else, taking
// only the file the record names, and nothing writes into the damaged file meanwhile. A copy
// missing, damaged, cut short or of another file is read out again from the damaged file, wherever
// it is then; the salvage ends with what it carried and why only when that file cannot be read
// either. A lock or I/O error during a read-out fails the open and leaves the files as they are.
// Once the salvage ends, the agent log names the damaged file and the rows carried over and left
// out, and the preparation is told. The end is a fact of the new history (its report completed),
// never of the copy or the record: one another program kept from being deleted is deleted at a
// later open, and never makes the salvage go on. Every change the salvage makes to a file is told
// to the context's steps.
//
// Lives for one open of the history, or one question of a start, on the caller's thread.
class HistorySalvage {
public:
    HistorySalvage(std::filesystem::path database, SalvageContext context = {});
    HistorySalvage(const HistorySalvage&) = delete;
    HistorySalvage& operator=(const HistorySalvage&) = delete;

    const SalvageFiles& files() const noexcept { return files_; }

    // What a start asks before the storage thread opens the history.
    //
    // The salvage under way, or none: then the database holds the rows, and a copy or a record
    // beside it is what a read-out that stopped or failed left, or what a salvage that ended did
    // not delete. The record names its damaged file from before that file moves aside; once the
    // new history keeps the report of that file's salvage, the report says whether it ended. A
    // salvage without a record goes on while the new history's latest report says it has not
    // ended. Only a file these name is ever taken, and only in the database's folder: never a
    // damaged file found beside it. Throws StoreError or std::system_error when a file it must
    // read cannot be read for a reason that may pass (see `reading` for the record).
    std::optional<SalvageUnderWay> under_way(RecordReading reading);
    // Every policy of the history, enabled or not, read without writing into any file, so that
    // the agent enforces them before its storage thread has checked, upgraded or salvaged the
    // file: while a salvage is under way, as its record keeps them (whatever became of the copy:
    // damaged, gone, held by another program, being read out again); for a salvage without a
    // record, from the damaged file its report names, wherever it is then; otherwise from the
    // database, through read-only connections of its own. None when there is no database yet.
    // Must not run while the storage thread may move the file. Throws the failure of the file
    // read when it cannot be read; their rows then come from the new file once the salvage has
    // carried what can be read of them. Holds the folders open and refuses links among them and
    // at the files, as a store does ("Database path contains a junction or symbolic link").
    std::vector<NetworkPolicy> policies_at_start();

    // The last persistence's open: throws StoreError (SQLITE_BUSY) while a salvage is under way,
    // as the new file takes the rows of the damaged one first, as rows written before them would
    // take their ids; otherwise deletes what an earlier salvage left.
    void refuse_while_under_way();
    // A writer's open, before it opens the history: true when a salvage is under way, which is
    // then ready to set aside (its copy read out again when it was lost, the record complete);
    // false once what an earlier salvage left is deleted.
    bool resume();
    // The writer's check found the history open on `history` damaged: records the salvage
    // (from here every start takes this file), reads out what SQLite can read of it while it is
    // in place, and completes the record.
    void begin(HistoryConnection& history);
    // Closes `history`, moves the damaged file aside (unless the new history already took its
    // place) and opens `history` again, as a writer, on the file at the history's place. A stop
    // asked for up to here leaves the damaged file where it is, for the next open.
    void set_aside(HistoryConnection& history);
    // The new history, of this build's schema, open on `history`, takes the rows (reading the
    // damaged file out again once when damage is met in the copy); the salvage ends, its files go,
    // and the agent log and the preparation are told.
    void carry_over(HistoryConnection& history);

private:
    // The record: the salvage it keeps, none when there is none (reading and refusing as
    // `PolicyRecordFile::read` does; one that names no damaged file of the history is none), and
    // the salvage under way written into it, but for the policies it would refuse to read back
    // (rows planted by hand), which the carry-over takes as the rows they are.
    std::optional<SalvageUnderWay> read_record() const;
    void write_record();
    void refuse_links() const;
    void remove_leftovers();
    std::optional<SalvagePlan> copy_plan_for(const std::filesystem::path& damaged_file, std::string& copy_failure);
    void read_out_again(const std::string& copy_failure);
    void read_out(HistoryConnection& damaged);
    void complete_record();
    void move_database_aside();
    void end(HistoryConnection& history, CarryOver& carrying, const CarryOutcome& outcome);
    void tell_carrying();
    void tell(const SalvageReport& report);

    SalvageFiles files_;
    SalvageContext context_;
    SalvageStepTeller steps_;
    PolicyRecordFile record_;
    std::optional<SalvageReport> latest_report_;  // of the file at the history's place, once read
    std::optional<SalvagePlan> plan_;             // of the salvage under way
    // The policies the damaged file held, as the record of the salvage under way keeps them; none
    // while they are not known (no salvage, a record lost, or one written before SQLite could
    // read them).
    std::optional<std::vector<NetworkPolicy>> recorded_policies_;
    bool damaged_file_moved_ = false;  // the file at the history's place is the new one
};

}  // namespace vantrel
