// The salvage of a damaged history database, from the damage found to the report of what became
// of its rows: the one owner that decides and does it, keeps its files, and answers what an
// agent's start asks of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

// A salvage of the history as its files tell it.
struct SalvageUnderWay {
    std::filesystem::path damaged_file;  // moved aside to here, or about to be
    // The policies the damaged file held, as the salvage's record (or its copy) keeps them; none
    // when neither knows them: then the damaged file holds them, wherever it is.
    std::optional<std::vector<NetworkPolicy>> policies;
    // The damaged file was moved aside, and what lies at the history's place is the new history
    // the salvage carries into; otherwise the damaged file is still in place, as far as anything
    // says, and only the whole-file check can tell whether it is damaged.
    bool moved = true;
};

// The policies of the history as a start reads them before the storage thread opens it.
struct PoliciesAtStart {
    std::vector<NetworkPolicy> policies;
    // Read from the history's own file alone, passing over its long write-ahead log, which another
    // start may need seconds to read: the rows may hold later changes of them.
    bool rows_may_hold_more = false;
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
// `resume`; when no salvage was under way, the open checks the file and calls `begin` (damaged)
// or `no_damage` (sound); then, while salvaging, `set_aside` and, once the new file has this
// build's schema, `carry_over`.
//
// Three of its files tell what a salvage must know, each apart from the others: its record (the
// history's name followed by ".salvage", a `PolicyRecordFile`) names the damaged file and keeps
// the policies it held, from before anything else is done; the copy of what SQLite could still
// read of the damaged file (`SalvageFiles::copy`) keeps the same in its plan once its read-out is
// complete; and the new history at the history's place keeps the salvage's report and progress
// from its first round on. Where they say different things, the one that can be checked wins:
// a copy or a report SQLite reads over the record, a damaged file that is there over one that
// is not, and for a damaged file still in place, the whole-file check alone. So a file harmed in
// any way (damaged, deleted, held by another program, a folder in its place) never loses the
// salvage, and nothing a salvage did not write starts one or moves a file: a record that names a
// file that is not there, beside a history the check finds sound, is set aside and said in the
// agent log. The damaged file is moved aside (to its name followed by ".corrupt-" and the
// FILETIME, with its "-wal" and "-shm", all or none of them) and a new one started, which takes
// the rows of the copy (`CarryOver`) and the recorded policies it lacks before the copy and the
// record go. A stop or a crash at any moment leaves what the next writer's open finishes before
// anything else, and nothing writes into the damaged file meanwhile. A copy missing, damaged, cut
// short or of another file is read out again from the damaged file, wherever it is then; a new
// history found damaged before the salvage ended is set aside in turn and the rows carried again;
// the salvage ends with what it carried and why only when the damaged file cannot be read either.
// A lock or I/O error fails the open and leaves the files as they are. Once the salvage ends, the
// agent log names the damaged file and the rows carried over and left out, and the preparation is
// told. Every change the salvage makes to a file is told to the context's steps.
//
// Lives for one open of the history, or one question of a start, on the caller's thread.
class HistorySalvage {
public:
    explicit HistorySalvage(std::filesystem::path database, SalvageContext context = {});

    const SalvageFiles& files() const noexcept { return files_; }
    // The files the salvage keeps beside the history, and the new history it carries into once
    // its damaged file was moved aside (the first file of each: SQLite keeps its own beside the
    // copy and the history), as its files tell it now (see `under_way`).
    std::vector<std::filesystem::path> owned_files();

    // What a start asks before the storage thread opens the history.
    //
    // The salvage its files tell of, or none: then the database holds the rows, and what its
    // files left is what a salvage that ended did not delete. Only a file these name is ever
    // taken, and only in the database's folder: never a damaged file found beside it. Throws
    // StoreError or std::system_error naming the file when one it must read cannot be read for a
    // reason that may pass; with `lenient`, such a record or copy counts as saying nothing.
    std::optional<SalvageUnderWay> under_way(bool lenient);
    // Every policy of the history, enabled or not, read without writing into any file, so that
    // the agent enforces them before its storage thread has checked, upgraded or salvaged the
    // file: while a salvage is under way, as its record or copy keeps them; else from the damaged
    // file they name, wherever it is then; otherwise from the database, through read-only
    // connections of its own, passing over a long write-ahead log (see PoliciesAtStart). None
    // when there is no database yet. Must not run while the storage thread may move the file.
    // Throws the failure of the file read when it cannot be read; their rows then come from the
    // new file once the salvage has carried what can be read of them. Holds the folders open and
    // refuses links among them and at the files, as a store does ("Database path contains a
    // junction or symbolic link").
    PoliciesAtStart policies_at_start();

    // The last persistence's open: throws StoreError (SQLITE_BUSY) while a salvage is under way,
    // as the new file takes the rows of the damaged one first, as rows written before them would
    // take their ids; otherwise deletes what an earlier salvage left.
    void refuse_while_under_way();
    // A writer's open, before it opens the history: true when a salvage whose damaged file was
    // moved aside is under way, which is then ready to set aside (its copy read out again when it
    // was lost, its record written anew when it was); false when none is, or its damaged file
    // may still be in place: the open's check tells.
    bool resume();
    // The writer's check found the history open on `history` damaged: records the salvage (from
    // here every start takes this file), reads out what SQLite can read of it while it is in place
    // (unless a complete copy of it is there already), and completes the record.
    void begin(HistoryConnection& history);
    // The writer's check found the history sound: a record that names a file that is not there is
    // set aside, said in the agent log, and what an earlier salvage left is deleted.
    void no_damage();
    // Closes `history`, moves the damaged file aside (unless the new history already took its
    // place) and opens `history` again, as a writer, on the new history at the history's place,
    // which, when an earlier start made it, is checked first and set aside when damaged. A stop
    // asked for up to here leaves the damaged file where it is, for the next open.
    void set_aside(HistoryConnection& history);
    // The new history, of this build's schema, open on `history`, takes the rows (reading the
    // damaged file out again once when damage is met in the copy); the salvage ends, its files go,
    // and the agent log and the preparation are told.
    void carry_over(HistoryConnection& history);

private:
    // What the record keeps of the salvage under way (its policies but those it would refuse to
    // read back, and the damaged file it names), and what a record says: none when it names no
    // damaged file of the history, or its text is no record.
    std::optional<std::vector<NetworkPolicy>> recordable_policies() const;
    PolicyFileMemberWriter record_members() const;
    std::optional<SalvageUnderWay> read_record() const;
    std::optional<SalvageUnderWay> decode_record(const std::string& text) const;
    std::optional<SalvageUnderWay> read_copy_plan() const;
    std::optional<SalvageUnderWay> decide(const std::optional<SalvageUnderWay>& copied) const;
    // Writes the record anew, for every start to find; a record that cannot be written (another
    // program holds it) is said in the agent log: the copy and the new history tell the rest.
    void write_record();
    void set_aside_folder(const std::filesystem::path& file) const;
    void refuse_links() const;
    void remove_leftovers();
    std::optional<SalvagePlan> copy_plan_for(const std::filesystem::path& damaged_file, std::string& copy_failure);
    void read_out_again(const std::string& copy_failure);
    void read_out(HistoryConnection& damaged);
    void complete_policies();
    void move_database_aside();
    void set_damaged_history_aside(HistoryConnection& history);
    void end(HistoryConnection& history, CarryOver& carrying, const CarryOutcome& outcome);
    void tell_carrying();
    void tell(const SalvageReport& report);

    SalvageFiles files_;
    SalvageContext context_;
    SalvageStepTeller steps_;
    PolicyRecordFile record_;
    std::optional<SalvageUnderWay> recorded_;     // what the record said at the last `under_way`
    std::optional<SalvageReport> latest_report_;  // of the file at the history's place, once read
    std::optional<SalvageUnderWay> found_;        // what the last `under_way` found
    std::optional<SalvagePlan> plan_;             // of the salvage under way
    // The policies the damaged file held, as the salvage under way keeps them; none while they
    // are not known (no salvage, or one that could not read them yet).
    std::optional<std::vector<NetworkPolicy>> recorded_policies_;
    bool damaged_file_moved_ = false;  // the file at the history's place is the new one
};

}  // namespace vantrel
