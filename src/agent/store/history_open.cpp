// The open sequence of the history database, one named step at a time.
#include "agent/store/history_open.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <windows.h>

#include "agent/identity/agent_log.h"
#include "agent/store/history_carry_over.h"
#include "agent/store/history_rollups.h"
#include "agent/store/network_policy_store.h"
#include "agent/store/salvage_record.h"
#include "agent/store/salvage_under_way.h"
#include "agent/store/schema_additions.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"
#include "agent/store/store_preparation.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Flows and sessions that an earlier run left without an end become empty intervals at
// their start; foreground intervals stay as they are.
constexpr const char* close_rows_left_open_sql =
    "BEGIN IMMEDIATE;"
    "UPDATE network_flow SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;"
    "UPDATE activity_session SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;"
    "COMMIT;";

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

bool remove_leftover_copy(const fs::path& copy) {
    return remove_leftover(copy, [&] { return remove_database_files(copy); });
}

bool remove_leftover_record(const SalvageRecord& record) {
    return remove_leftover(record.path(), [&] { return record.remove(); });
}

// The policies of the database file `file` as SQLite can read them; none when it finds the file
// damaged where they are. A failure that may pass fails the open.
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

// Tells the writer's preparation, when it has one, of a stage without a share done.
void report(StorePreparation* preparation, PreparationStage stage, bool alone) {
    if (preparation != nullptr) {
        preparation->progress(stage, std::nullopt, alone);
    }
}

std::uint64_t current_filetime() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

HistoryOpen::HistoryOpen(HistoryStore& store, StoreOpenMode mode, int schema_version,
                         StorePreparation* preparation) noexcept
    : store_(store), mode_(mode), schema_version_(schema_version), preparation_(preparation) {}

bool HistoryOpen::current() const noexcept {
    return writes() && schema_version_ == current_schema_version;
}

void HistoryOpen::run() {
    refuse_while_salvage_under_way();
    std::optional<SalvagePlan> salvage = finish_salvage_under_way();
    if (salvage) {
        // No connection of this program may keep the damaged file from being renamed.
        report(preparation_, PreparationStage::setting_aside, true);
    } else {
        store_.open(writes());
        salvage = check();
    }
    if (salvage) {
        set_aside(*salvage);
    }
    apply_settings();
    migrate();
    if (!current()) {
        return;
    }
    add_schema_additions();
    if (salvage) {
        carry_over(*salvage);
    }
    tell_salvage();
    bring_rollups_up_to_date();
    close_rows_left_open();
}

void HistoryOpen::refuse_while_salvage_under_way() {
    if (mode_ != StoreOpenMode::unchecked_writer) {
        return;
    }
    // The new file takes the rows of the damaged one first, as rows written before them would take
    // their ids.
    if (find_salvage_under_way(store_.path(), RecordReading::strict, store_.bare_lock_waits())) {
        throw StoreError("A salvage of the damaged history is under way", SQLITE_BUSY);
    }
    remove_leftovers();
}

std::optional<SalvagePlan> HistoryOpen::finish_salvage_under_way() {
    if (mode_ != StoreOpenMode::writer) {
        return std::nullopt;
    }
    const std::optional<SalvageUnderWay> salvage =
        find_salvage_under_way(store_.path(), RecordReading::strict, store_.bare_lock_waits());
    if (!salvage) {
        remove_leftovers();
        return std::nullopt;
    }
    recorded_policies_ = salvage->policies;
    std::string copy_failure;
    std::optional<SalvagePlan> plan = copy_plan_for(salvage->damaged_file, copy_failure);
    if (!plan) {
        plan = read_out_again(salvage->damaged_file, copy_failure);
    }
    complete_record(*plan);
    return plan;
}

// What a read-out that stopped or failed left, or a salvage that ended did not delete: a copy
// (whatever its plan says) and a record are meaningless without a salvage under way.
void HistoryOpen::remove_leftovers() {
    entering(SalvagePhase::carry_over);
    if (remove_leftover_copy(salvage_copy_path(store_.path()))) {
        store_.salvage_step(SalvageStep::copy_deleted);
    }
    if (remove_leftover_record(SalvageRecord(store_.path()))) {
        store_.salvage_step(SalvageStep::record_deleted);
    }
}

// The plan of the copy when it holds the rows of `damaged_file`: its read-out was complete. None
// when the copy is gone, was left by a read-out that stopped, holds the rows of another file, or
// is damaged (`copy_failure` then says how). A copy that cannot be read for now (another program
// holds it) fails the open: it may be the one that holds the rows.
std::optional<SalvagePlan> HistoryOpen::copy_plan_for(const fs::path& damaged_file, std::string& copy_failure) const {
    std::optional<SalvagePlan> plan;
    try {
        plan = read_salvage_plan(salvage_copy_path(store_.path()));
    } catch (const StoreError& error) {
        if (!means_damaged_file(error)) {
            throw;
        }
        copy_failure = error.what();
        return std::nullopt;
    }
    if (!plan || plan->backup.filename() != damaged_file.filename()) {
        return std::nullopt;
    }
    plan->backup = damaged_file;
    return plan;
}

// The salvage's copy is gone, damaged, or of another file: the damaged file its record names is
// read out again into a new copy (each round carries rows by their ids, which the read-out
// keeps), wherever that file is (moved aside, or still in place when the copy went before the
// move); or, when that cannot be, the salvage ends with what its rounds carried. The record
// names the file throughout, so a stop or a kill at any moment of this leaves it to the next
// open.
SalvagePlan HistoryOpen::read_out_again(const fs::path& damaged_file, const std::string& copy_failure) {
    entering(SalvagePhase::read_out_again);
    report(preparation_, PreparationStage::setting_aside, true);
    const fs::path copy = salvage_copy_path(store_.path());
    const bool copy_left = file_exists(copy);
    if (const std::error_code error = remove_database_files(copy)) {
        throw fs::filesystem_error("remove", copy, in_win32_category(error));
    }
    if (copy_left) {
        store_.salvage_step(SalvageStep::copy_deleted);
    }
    const std::string lost = copy_failure.empty()
                                 ? "The copy of the damaged file's rows is gone"
                                 : "The copy of the damaged file's rows is damaged (" + copy_failure + ")";
    // The damaged file is moved aside only once a copy of it is complete: until then it is the
    // database in place; once the new history keeps its report, it was moved and is gone.
    const std::optional<SalvageReport> kept = latest_kept_salvage(store_.path());
    const bool moved = file_exists(damaged_file) || (kept && kept->backup.filename() == damaged_file.filename());
    const fs::path source = moved ? damaged_file : store_.path();
    SalvagePlan plan{damaged_file};
    try {
        if (!file_exists(source)) {
            throw std::runtime_error("the damaged file is gone");
        }
        const SqliteConnection kept = open_hardened_connection(source, {.flags = SQLITE_OPEN_READWRITE});
        sqlite3_db_config(kept.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        recover_readable_rows(kept.get(), copy, store_.stop());
        store_.salvage_step(SalvageStep::copy_read_out);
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
    store_.salvage_step(SalvageStep::plan_written);
    return plan;
}

// The plan of the salvage the check began, or none for a sound file.
std::optional<SalvagePlan> HistoryOpen::check() {
    if (mode_ != StoreOpenMode::writer) {
        return std::nullopt;
    }
    // Readers change nothing in a database of this build's schema, so they may go on while
    // the check reads; a file of another version is theirs once it has been made this
    // build's.
    report(preparation_, PreparationStage::checking, store_.readable_schema_version() != current_schema_version);
    if (store_.database_is_sound()) {
        return std::nullopt;
    }
    // However the open ends from here, closing must not checkpoint the log into the damaged
    // file and delete it: both go aside, or stay, as they were found.
    store_.leave_log_on_close();
    report(preparation_, PreparationStage::setting_aside, true);
    SalvagePlan plan = read_out(record_salvage());
    complete_record(plan);
    return plan;
}

// Names the damaged file beside the history before anything else of the salvage is done, with
// the policies it holds as far as SQLite can read them in place: from here every start takes
// this file, and nothing writes into it while it is in place (a read-out that stops or fails
// leaves it to the next writer's open). The damaged file's name, in the database's folder.
fs::path HistoryOpen::record_salvage() {
    entering(SalvagePhase::read_out);
    const fs::path damaged_file = store_.path().parent_path() / (store_.path().filename().native() + L".corrupt-" +
                                                                 std::to_wstring(current_filetime()));
    recorded_policies_ = readable_policies(store_.path());
    SalvageRecord(store_.path()).write(RecordedSalvage{damaged_file, recorded_policies_});
    store_.salvage_step(SalvageStep::record_written);
    return damaged_file;
}

SalvagePlan HistoryOpen::read_out(const fs::path& damaged_file) {
    const fs::path copy = salvage_copy_path(store_.path());
    if (remove_leftover_copy(copy)) {
        store_.salvage_step(SalvageStep::copy_deleted);
    }
    SalvagePlan plan{damaged_file};
    try {
        // Read while the file and its log are still in place, through the connection that
        // found the damage.
        recover_readable_rows(store_.handle(), copy, store_.stop());
        store_.salvage_step(SalvageStep::copy_read_out);
    } catch (const StoreError& error) {
        // A failure that may pass leaves the file in place, to be read out again. Only SQLite's
        // verdict that the file is damaged makes its rows unreadable: any other failure leaves it
        // in place, as a passing one does.
        if (!means_damaged_file(error)) {
            throw;
        }
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure = error.what();
    }
    write_salvage_plan(copy, plan);
    store_.salvage_step(SalvageStep::plan_written);
    return plan;
}

// Before the damaged file moves aside, the record keeps the policies it held, whatever becomes of
// the copy: as SQLite read them in place, else as the copy keeps them.
void HistoryOpen::complete_record(const SalvagePlan& plan) {
    if (recorded_policies_) {
        return;
    }
    std::optional<std::vector<NetworkPolicy>> policies;
    if (!plan.rows_unreadable) {
        policies = readable_policies(salvage_copy_path(store_.path()));
    }
    recorded_policies_ = policies.value_or(std::vector<NetworkPolicy>{});
    SalvageRecord(store_.path()).write(RecordedSalvage{plan.backup, recorded_policies_});
    store_.salvage_step(SalvageStep::record_written);
}

void HistoryOpen::set_aside(const SalvagePlan& plan) {
    // A stop asked for up to here leaves the damaged file where it is: the next open finds
    // the record and goes on from here.
    store_.throw_if_stopped();
    store_.close();
    // The history that keeps this salvage's report is the new one, whatever became of the
    // damaged file since: it stays.
    if (const std::optional<SalvageReport> kept = latest_kept_salvage(store_.path());
        !kept || kept->backup.filename() != plan.backup.filename()) {
        move_database_aside(plan.backup);
    }
    store_.open(writes());
}

void HistoryOpen::move_database_aside(const fs::path& backup) {
    const fs::path& path = store_.path();
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(path, suffix));
    }
    // After a stop or a crash between the renames, the database went first: a file still
    // beside its path is its own until a new database is made there.
    const bool database_moved = file_exists(backup);
    const bool new_database = database_moved && file_exists(path);
    std::vector<std::pair<fs::path, fs::path>> moved;
    try {
        for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
            const fs::path from = with_suffix(path, suffix);
            if ((database_moved && (*suffix == L'\0' || new_database)) || !file_exists(from)) {
                continue;
            }
            rename_file(from, with_suffix(backup, suffix));
            moved.emplace_back(from, with_suffix(backup, suffix));
            store_.salvage_step(SalvageStep::renamed);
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

void HistoryOpen::apply_settings() {
    store_.apply_settings(writes());
}

void HistoryOpen::migrate() {
    const int version = std::stoi(store_.query_text("PRAGMA user_version;"));
    if (version > current_schema_version) {
        throw NewerSchemaError();
    }
    if (version < 0) {
        return;
    }
    if (version < schema_version_) {
        report(preparation_, version == 0 ? PreparationStage::creating : PreparationStage::upgrading, true);
    }
    const std::vector<SchemaStep>& steps = schema_steps();
    for (int next = version + 1; next <= schema_version_; ++next) {
        apply_schema_step(steps[static_cast<std::size_t>(next - 1)], next);
    }
}

// Another connection may upgrade the same file at the same moment (the agent's storage
// thread beside a reader of another process): a step runs only when, under the write lock,
// the file is still at the version before it.
void HistoryOpen::apply_schema_step(const SchemaStep& step, int version) {
    const auto still_due = [&] { return store_.query_int64("PRAGMA user_version;") == version - 1; };
    if (!step.batch.empty()) {
        // The batch begins its own transaction; it is begun here, before the check.
        constexpr std::string_view begin = "BEGIN IMMEDIATE;";
        store_.exec(std::string(begin));
        if (!still_due()) {
            store_.exec("ROLLBACK;");
            return;
        }
        store_.exec(std::string(step.batch.substr(step.batch.starts_with(begin) ? begin.size() : 0)));
        return;
    }
    StoreTransaction transaction(store_);
    if (!still_due()) {
        return;
    }
    if (!step.first.empty()) {
        store_.exec(std::string(step.first));
    }
    for (const SchemaColumn& column : step.columns) {
        add_column_if_missing(column);
    }
    store_.exec(std::string(step.closing));
    transaction.commit();
}

void HistoryOpen::add_column_if_missing(const SchemaColumn& column) {
    if (store_.query_int64(column_check_sql(column)) == 0) {
        store_.exec(column_addition_sql(column));
    }
}

void HistoryOpen::add_schema_additions() {
    StoreTransaction transaction(store_);
    create_schema_additions(store_);
    transaction.commit();
}

void HistoryOpen::carry_over(const SalvagePlan& plan) {
    entering(SalvagePhase::carry_over);
    store_.salvage_step(SalvageStep::history_created);
    const auto carrying = [this](const SalvagePlan& from) {
        if (!from.rows_unreadable) {
            report(preparation_, PreparationStage::carrying_over, true);
        }
    };
    carrying(plan);
    const fs::path copy = salvage_copy_path(store_.path());
    const std::vector<NetworkPolicy> recorded = recorded_policies_.value_or(std::vector<NetworkPolicy>{});
    store_.salvage_ = carry_over_rows(store_, copy, plan, recorded, [&](const std::string& copy_failure) {
        SalvagePlan again = read_out_again(plan.backup, copy_failure);
        entering(SalvagePhase::carry_over);
        carrying(again);
        return again;
    });
    remove_leftovers();
}

void HistoryOpen::tell_salvage() {
    if (!store_.salvage_) {
        return;
    }
    // Told before the rollups are summed: a stop may end the open during that long work.
    log_agent_event(salvage_log_line(*store_.salvage_));
    if (preparation_ != nullptr) {
        preparation_->salvage_ended(*store_.salvage_);
    }
}

void HistoryOpen::bring_rollups_up_to_date() {
    if (mode_ != StoreOpenMode::writer) {
        return;
    }
    vantrel::bring_rollups_up_to_date(store_, [this](std::uint32_t percent) {
        if (preparation_ != nullptr) {
            preparation_->progress(PreparationStage::rebuilding_summaries, percent, false);
        }
    });
}

void HistoryOpen::close_rows_left_open() {
    store_.exec(close_rows_left_open_sql);
}

}  // namespace vantrel
