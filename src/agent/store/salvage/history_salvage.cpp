// The salvage of a damaged history database, one decision and one change of a file at a time.
#include "agent/store/salvage/history_salvage.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "agent/identity/agent_log.h"
#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/salvage/salvage_carry_over.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const PolicyFileKind salvage_record_kind = {
    .suffix = L".salvage",
    .subject = "The salvage record",
    .subject_is_plural = false,
    .name = "salvage record",
    .policies_may_be_unknown = true,
};

void rename_file(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        throw fs::filesystem_error("rename", from, to, in_win32_category(error));
    }
}

// Whether a file is there; a failure to tell is a failure of the work that asks.
bool file_exists(const fs::path& file) {
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (error) {
        throw fs::filesystem_error("exists", file, in_win32_category(error));
    }
    return exists;
}

// A file that cannot be told apart from a missing one counts as there: reading it says why.
bool may_exist(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) || error;
}

// Deletes a file of a salvage that ended or never began (its copy, its record). Another program
// (an antivirus, a backup tool) may hold it without sharing its deletion, for hours: every open
// tries again, and the log says so once. True when there was one and it is gone.
bool remove_leftover(const fs::path& file, const std::function<std::error_code()>& remove) {
    static std::atomic<bool> logged{false};
    if (!file_exists(file)) {
        return false;
    }
    const std::error_code error = remove();
    if (error && !logged.exchange(true)) {
        log_agent_event("The salvage's " + sqlite_file_name(file) + " could not be deleted (" +
                        std::string(error.category().name()) + " " + std::to_string(error.value()) +
                        "); every open of the history tries again");
    }
    return !error;
}

// The policies of the database file `file` as SQLite can read them; none when it finds the file
// damaged where they are. A failure that may pass fails the salvage's step.
std::optional<std::vector<NetworkPolicy>> readable_policies(const fs::path& file) {
    try {
        return read_policies_read_only(file);
    } catch (const StoreError& error) {
        if (means_passing_failure(error)) {
            throw;
        }
        return std::nullopt;
    }
}

// Tells the preparation, when there is one, of a stage without a share done.
void report(StorePreparation* preparation, PreparationStage stage) {
    if (preparation != nullptr) {
        preparation->progress(stage, std::nullopt, true);
    }
}

}  // namespace

HistorySalvage::HistorySalvage(fs::path database, SalvageContext context)
    : files_(std::move(database)),
      context_(context),
      steps_(context.steps),
      record_(files_.database(), salvage_record_kind) {}

std::optional<SalvageUnderWay> HistorySalvage::read_record() const {
    std::optional<std::string> damaged_file;
    const auto member = [&](std::string_view key, JsonReader& reader) {
        if (key != "damagedFile" || damaged_file) {
            return false;
        }
        damaged_file = reader.read_string();
        return true;
    };
    std::optional<fs::path> named;
    const auto complete = [&] {
        if (!damaged_file) {
            throw std::runtime_error("Incomplete salvage record");
        }
        const fs::path name(utf8_to_utf16(*damaged_file));
        if (!name.has_parent_path()) {
            named = files_.damaged_file(name);
        }
        if (!named) {
            throw std::runtime_error("The salvage record names no damaged file of the history");
        }
    };
    std::optional<PolicyFileText> text = record_.read(member, complete);
    if (!text) {
        return std::nullopt;
    }
    return SalvageUnderWay{std::move(*named), std::move(text->policies)};
}

void HistorySalvage::write_record() {
    std::optional<std::vector<NetworkPolicy>> policies = recorded_policies_;
    if (policies) {
        std::erase_if(*policies, [](const NetworkPolicy& policy) { return policy_record_refusal(policy).has_value(); });
    }
    record_.write(policies, [this](JsonObjectWriter& object) {
        object.string("damagedFile", plan_->damaged_file.filename().wstring());
    });
    steps_.passed(SalvageStep::record_written);
}

void HistorySalvage::refuse_links() const {
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(files_.copy(), suffix));
    }
}

std::optional<SalvageUnderWay> HistorySalvage::under_way(RecordReading reading) {
    std::optional<SalvageUnderWay> recorded;
    try {
        recorded = read_record();
    } catch (const std::system_error&) {
        if (reading == RecordReading::strict) {
            throw;
        }
    }
    latest_report_ = latest_report(files_.database(), context_.lock_waits);
    if (recorded) {
        if (latest_report_ && latest_report_->ended() &&
            SalvageFiles::same_damaged_file(latest_report_->backup, recorded->damaged_file)) {
            return std::nullopt;
        }
        return recorded;
    }
    if (latest_report_ && !latest_report_->ended()) {
        if (std::optional<fs::path> damaged_file = files_.damaged_file(latest_report_->backup.filename())) {
            return SalvageUnderWay{std::move(*damaged_file), std::nullopt};
        }
    }
    return std::nullopt;
}

std::vector<NetworkPolicy> HistorySalvage::policies_at_start() {
    const fs::path& database = files_.database();
    // As a store does: the agent may run as LocalSystem on folders the user can change.
    const std::optional<PinnedFolderChain> pinned =
        PinnedFolderChain::pin(folders_to_pin(fs::absolute(database).parent_path()), false);
    if (!pinned) {
        if (may_exist(database.parent_path())) {
            throw std::runtime_error("Database path contains a junction or symbolic link");
        }
        return {};  // no history yet
    }
    // A record another program holds is passed over, as the writer's open waits for it: the
    // damaged file the new history's report names then holds them, else the history itself.
    const std::optional<SalvageUnderWay> salvage = under_way(RecordReading::lenient);
    if (salvage && salvage->policies) {
        return *salvage->policies;
    }
    // The damaged file moves aside only once the record was written: until then it is in place.
    const fs::path source = salvage && may_exist(salvage->damaged_file) ? salvage->damaged_file : database;
    if (!may_exist(source)) {
        return {};
    }
    refuse_link_at(source);
    return read_policies_read_only(source, context_.lock_waits);
}

void HistorySalvage::refuse_while_under_way() {
    refuse_links();
    if (under_way(RecordReading::strict)) {
        throw StoreError("A salvage of the damaged history is under way", SQLITE_BUSY);
    }
    remove_leftovers();
}

bool HistorySalvage::resume() {
    refuse_links();
    const std::optional<SalvageUnderWay> salvage = under_way(RecordReading::strict);
    if (!salvage) {
        remove_leftovers();
        return false;
    }
    // The history that keeps this salvage's report is the new one, whatever became of the
    // damaged file since: it stays.
    damaged_file_moved_ =
        latest_report_ && SalvageFiles::same_damaged_file(latest_report_->backup, salvage->damaged_file);
    recorded_policies_ = salvage->policies;
    std::string copy_failure;
    plan_ = copy_plan_for(salvage->damaged_file, copy_failure);
    if (!plan_) {
        plan_ = SalvagePlan{salvage->damaged_file};
        read_out_again(copy_failure);
    }
    complete_record();
    // No connection of this program may keep the damaged file from being renamed.
    report(context_.preparation, PreparationStage::setting_aside);
    return true;
}

// What a read-out that stopped or failed left, or a salvage that ended did not delete: a copy
// (whatever its plan says) and a record are meaningless without a salvage under way.
void HistorySalvage::remove_leftovers() {
    steps_.entering(SalvagePhase::carry_over);
    const fs::path copy = files_.copy();
    if (remove_leftover(copy, [&] { return remove_database_files(copy); })) {
        steps_.passed(SalvageStep::copy_deleted);
    }
    if (remove_leftover(record_.path(), [&] { return record_.remove(); })) {
        steps_.passed(SalvageStep::record_deleted);
    }
}

// The plan of the copy when it holds the rows of `damaged_file`: its read-out was complete. None
// when the copy is gone, was left by a read-out that stopped, holds the rows of another file, or
// is damaged (`copy_failure` then says how). A copy that cannot be read for now (another program
// holds it) fails the open: it may be the one that holds the rows.
std::optional<SalvagePlan> HistorySalvage::copy_plan_for(const fs::path& damaged_file, std::string& copy_failure) {
    std::optional<SalvagePlan> plan;
    try {
        plan = read_salvage_plan(files_.copy());
    } catch (const StoreError& error) {
        if (!means_damaged_file(error)) {
            throw;
        }
        copy_failure = error.what();
        return std::nullopt;
    }
    if (!plan || !SalvageFiles::same_damaged_file(plan->damaged_file, damaged_file)) {
        return std::nullopt;
    }
    plan->damaged_file = damaged_file;
    return plan;
}

// The salvage's copy is gone, damaged, or of another file: the damaged file its record names is
// read out again into a new copy (each round carries rows by their ids, which the read-out
// keeps), wherever that file is (moved aside, or still in place when the copy went before the
// move); or, when that cannot be, the salvage ends with what its rounds carried. The record
// names the file throughout, so a stop or a kill at any moment of this leaves it to the next
// open.
void HistorySalvage::read_out_again(const std::string& copy_failure) {
    steps_.entering(SalvagePhase::read_out_again);
    report(context_.preparation, PreparationStage::setting_aside);
    const fs::path copy = files_.copy();
    const bool copy_left = file_exists(copy);
    if (const std::error_code error = remove_database_files(copy)) {
        throw fs::filesystem_error("remove", copy, in_win32_category(error));
    }
    if (copy_left) {
        steps_.passed(SalvageStep::copy_deleted);
    }
    const std::string lost = copy_failure.empty()
                                 ? "The copy of the damaged file's rows is gone"
                                 : "The copy of the damaged file's rows is damaged (" + copy_failure + ")";
    // The damaged file is moved aside only once a copy of it is complete: until then it is the
    // database in place; once the new history keeps its report, it was moved and is gone.
    const fs::path damaged_file = plan_->damaged_file;
    const fs::path source = file_exists(damaged_file) || damaged_file_moved_ ? damaged_file : files_.database();
    SalvagePlan plan{damaged_file};
    try {
        if (!file_exists(source)) {
            throw std::runtime_error("the damaged file is gone");
        }
        const SqliteConnection damaged = open_hardened_connection(source, {.flags = SQLITE_OPEN_READWRITE});
        sqlite3_db_config(damaged.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        recover_readable_rows(damaged.get(), copy, context_.lock_waits.stop);
        steps_.passed(SalvageStep::copy_read_out);
        log_agent_event(lost + "; read out again from " + sqlite_file_name(source));
    } catch (const StoreError& error) {
        if (means_passing_failure(error)) {
            throw;
        }
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure = lost + " and the damaged file could not be read again: " + error.what();
    } catch (const std::runtime_error& error) {
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure = lost + " and " + error.what();
    }
    write_salvage_plan(copy, plan);
    steps_.passed(SalvageStep::plan_written);
    plan_ = std::move(plan);
}

void HistorySalvage::begin(HistoryConnection& history) {
    refuse_links();
    // However the open ends from here, closing must not checkpoint the log into the damaged
    // file and delete it: both go aside, or stay, as they were found.
    history.leave_log_on_close();
    report(context_.preparation, PreparationStage::setting_aside);
    // The damaged file is named beside the history before anything else of the salvage is done,
    // with the policies it holds as far as SQLite can read them in place: from here every start
    // takes this file, and nothing writes into it while it is in place (a read-out that stops or
    // fails leaves it to the next writer's open).
    steps_.entering(SalvagePhase::read_out);
    plan_ = SalvagePlan{files_.new_damaged_file()};
    recorded_policies_ = readable_policies(files_.database());
    write_record();
    read_out(history);
    complete_record();
}

void HistorySalvage::read_out(HistoryConnection& damaged) {
    const fs::path copy = files_.copy();
    if (remove_leftover(copy, [&] { return remove_database_files(copy); })) {
        steps_.passed(SalvageStep::copy_deleted);
    }
    try {
        // Read while the file and its log are still in place, through the connection that
        // found the damage.
        recover_readable_rows(damaged.handle(), copy, context_.lock_waits.stop);
        steps_.passed(SalvageStep::copy_read_out);
    } catch (const StoreError& error) {
        // Only SQLite's verdict that the file is damaged makes its rows unreadable: any other
        // failure leaves the file in place, to be read out again, as a passing one does.
        if (!means_damaged_file(error)) {
            throw;
        }
        remove_database_files(copy);
        plan_->rows_unreadable = true;
        plan_->failure = error.what();
    }
    write_salvage_plan(copy, *plan_);
    steps_.passed(SalvageStep::plan_written);
}

// Before the damaged file moves aside, the record keeps the policies it held, whatever becomes of
// the copy: as SQLite read them in place, else as the copy keeps them.
void HistorySalvage::complete_record() {
    if (recorded_policies_) {
        return;
    }
    std::optional<std::vector<NetworkPolicy>> policies;
    if (!plan_->rows_unreadable) {
        policies = readable_policies(files_.copy());
    }
    recorded_policies_ = policies.value_or(std::vector<NetworkPolicy>{});
    write_record();
}

void HistorySalvage::set_aside(HistoryConnection& history) {
    throw_if_stopped(context_.lock_waits.stop);
    history.close();
    if (!damaged_file_moved_) {
        move_database_aside();
        damaged_file_moved_ = true;
    }
    history.open(true);
}

void HistorySalvage::move_database_aside() {
    const fs::path& path = files_.database();
    const fs::path& damaged_file = plan_->damaged_file;
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(path, suffix));
    }
    refuse_links();
    // After a stop or a crash between the renames, the database went first: a file still
    // beside its path is its own until a new database is made there.
    const bool database_moved = file_exists(damaged_file);
    const bool new_database = database_moved && file_exists(path);
    std::vector<std::pair<fs::path, fs::path>> moved;
    try {
        for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
            const fs::path from = with_suffix(path, suffix);
            if ((database_moved && (*suffix == L'\0' || new_database)) || !file_exists(from)) {
                continue;
            }
            rename_file(from, with_suffix(damaged_file, suffix));
            moved.emplace_back(from, with_suffix(damaged_file, suffix));
            steps_.passed(SalvageStep::renamed);
        }
    } catch (...) {
        // The damaged file and its log move together: the log alone would be played into
        // whatever database came to its name.
        for (auto entry = moved.rbegin(); entry != moved.rend(); ++entry) {
            std::error_code ignored;
            fs::rename(entry->second, entry->first, ignored);
        }
        throw;
    }
}

void HistorySalvage::carry_over(HistoryConnection& history) {
    steps_.entering(SalvagePhase::carry_over);
    steps_.passed(SalvageStep::history_created);
    tell_carrying();
    CarryOver carrying(history, plan_->damaged_file, steps_);
    if (!carrying.ended()) {
        CarryOutcome outcome;
        try {
            outcome = carrying.carry(files_.copy(), *plan_, CopyDamage::read_out_again);
        } catch (const StoreError& error) {
            if (means_passing_failure(error)) {
                throw;
            }
            // The damaged file may still give every row the copy lost: it is read out again once,
            // and the rounds go on after the last one committed, the new copy keeping the rows' ids.
            read_out_again(error.what());
            steps_.entering(SalvagePhase::carry_over);
            tell_carrying();
            outcome = carrying.carry(files_.copy(), *plan_, CopyDamage::ends_the_salvage);
        }
        end(history, carrying, outcome);
    }
    remove_leftovers();
    tell(carrying.report());
}

// Ends the salvage as `outcome` says, in a transaction of its own: the policies its record kept
// are in the history with the report's end, whatever the copy held of them, as the record goes
// once the salvage has ended.
void HistorySalvage::end(HistoryConnection& history, CarryOver& carrying, const CarryOutcome& outcome) {
    carrying.restore_indexes();
    StoreTransaction transaction(history);
    carrying.end(outcome);
    NetworkPolicyStore policies(history);
    for (const NetworkPolicy& policy : recorded_policies_.value_or(std::vector<NetworkPolicy>{})) {
        policies.add_if_missing(policy);
    }
    transaction.commit();
    steps_.passed(SalvageStep::report_ended);
}

void HistorySalvage::tell_carrying() {
    if (!plan_->rows_unreadable) {
        report(context_.preparation, PreparationStage::carrying_over);
    }
}

void HistorySalvage::tell(const SalvageReport& report) {
    // Told before the rollups are summed: a stop may end the open during that long work.
    log_agent_event(salvage_log_line(report));
    if (context_.preparation != nullptr) {
        context_.preparation->salvage_ended(report);
    }
}

}  // namespace vantrel
