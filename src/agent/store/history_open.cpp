// The open sequence of the history database, one named step at a time.
#include "agent/store/history_open.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <windows.h>

#include "agent/identity/agent_log.h"
#include "agent/store/database_location.h"
#include "agent/store/history_carry_over.h"
#include "agent/store/history_rollups.h"
#include "agent/store/salvage_under_way.h"
#include "agent/store/schema_additions.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/sqlite_connection.h"
#include "agent/store/store_error.h"
#include "agent/store/store_preparation.h"
#include "agent/store/store_transaction.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The waits for another connection's lock are the store's own (`LockWaits`), set with these.
constexpr const char* connection_settings =
    "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
    "PRAGMA wal_autocheckpoint=256; PRAGMA journal_size_limit=8388608;";

// Pages are read through a mapping of the file rather than one read call each: under Wine
// every read of a locked file is a round trip to the server, which made a query over a
// month of flows take seconds, and on Windows it spares the calls as well. As large as
// SQLite allows; the file is local, in the user's profile.
constexpr const char* mapping_settings = "PRAGMA mmap_size=2147418112;";

// The writer's persistence steps touch the same pages of the flows and their indexes step
// after step: a cache that holds them spares most reads, and a log that takes several
// steps before it is checkpointed writes each such page into the database once for them
// all. A step with ten thousand churning flows writes about 1700 pages to the log: at 4096
// pages it is checkpointed every third such step rather than every second, which writes a
// fifth fewer pages into the database per step and syncs a third less often. The log, 16 MiB
// and a step at most, goes back to the journal size limit after each checkpoint.
constexpr const char* writer_settings = "PRAGMA cache_size=-32768; PRAGMA wal_autocheckpoint=4096;";

// Flows and sessions that an earlier run left without an end become empty intervals at
// their start; foreground intervals stay as they are.
constexpr const char* close_rows_left_open_sql =
    "BEGIN IMMEDIATE;"
    "UPDATE network_flow SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;"
    "UPDATE activity_session SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;"
    "COMMIT;";

fs::path with_suffix(const fs::path& path, const wchar_t* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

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

// Deletes the copy of a salvage that ended or never began. Another program (an antivirus, a
// backup tool) may hold it without sharing its deletion, for hours: every open tries again,
// and the log says so once.
void remove_leftover_copy(const fs::path& copy) {
    static std::atomic<bool> logged{false};
    if (const std::error_code error = remove_database_files(copy); error && !logged.exchange(true)) {
        log_agent_event("The salvage's copy " + sqlite_file_name(copy) + " could not be deleted (" +
                        std::string(error.category().name()) + " " + std::to_string(error.value()) +
                        "); every open of the history tries again");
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
        store_.open_connection(writes());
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

void HistoryOpen::refuse_while_salvage_under_way() const {
    if (mode_ != StoreOpenMode::unchecked_writer) {
        return;
    }
    const std::optional<SalvageUnderWay> salvage = find_salvage_under_way(store_.path_, CopyReading::strict);
    const fs::path copy = salvage_copy_path(store_.path_);
    if (!salvage && file_exists(copy) && read_salvage_plan(copy)) {
        remove_leftover_copy(copy);  // of a salvage that ended
        return;
    }
    // A salvage under way, or the copy a read-out left as it stopped or failed, whose damaged
    // file is still in place: the new file takes the rows of the damaged one first, as rows
    // written before them would take their ids, and a read-out still to come must find the
    // damaged file as it was.
    if (salvage || file_exists(copy)) {
        throw StoreError("A salvage of the damaged history is under way", SQLITE_BUSY);
    }
}

std::optional<SalvagePlan> HistoryOpen::finish_salvage_under_way() {
    if (mode_ != StoreOpenMode::writer) {
        return std::nullopt;
    }
    const std::optional<SalvageUnderWay> salvage = find_salvage_under_way(store_.path_, CopyReading::strict);
    if (!salvage) {
        // What a read-out that stopped or failed left, or the copy of a salvage that ended.
        remove_leftover_copy(salvage_copy_path(store_.path_));
        return std::nullopt;
    }
    if (salvage->plan) {
        return salvage->plan;
    }
    return read_out_again(salvage->damaged_file, salvage->copy_failure);
}

// The salvage's copy was lost or damaged after its rounds began: the kept damaged file is read
// out again into a new copy (each round carries rows by their ids, which the read-out keeps),
// or, when that cannot be, the salvage ends with what its rounds carried.
SalvagePlan HistoryOpen::read_out_again(const fs::path& backup, const std::string& copy_failure) {
    report(preparation_, PreparationStage::setting_aside, true);
    const fs::path copy = salvage_copy_path(store_.path_);
    if (const std::error_code error = remove_database_files(copy)) {
        throw fs::filesystem_error("remove", copy, in_win32_category(error));
    }
    const std::string lost = copy_failure.empty()
                                 ? "The copy of the damaged file's rows is gone"
                                 : "The copy of the damaged file's rows is damaged (" + copy_failure + ")";
    SalvagePlan plan{backup};
    try {
        if (!file_exists(backup)) {
            throw std::runtime_error("the damaged file is gone");
        }
        const SqliteConnection kept = open_hardened_connection(backup, {.flags = SQLITE_OPEN_READWRITE});
        sqlite3_db_config(kept.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        recover_readable_rows(kept.get(), copy, store_.stop_);
        log_agent_event(lost + "; read out again from " + sqlite_file_name(backup));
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
    sqlite3_db_config(store_.connection_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    report(preparation_, PreparationStage::setting_aside, true);
    return read_out();
}

SalvagePlan HistoryOpen::read_out() {
    const fs::path copy = salvage_copy_path(store_.path_);
    SalvagePlan plan{with_suffix(store_.path_, (L".corrupt-" + std::to_wstring(current_filetime())).c_str())};
    try {
        // Read while the file and its log are still in place, through the connection that
        // found the damage.
        recover_readable_rows(store_.connection_.get(), copy, store_.stop_);
    } catch (const StoreError& error) {
        // A failure that may pass leaves the file in place, to be read out again, and what
        // the read-out left keeps the last persistence off the damaged file until then.
        // Only SQLite's verdict that the file is damaged makes its rows unreadable: any other
        // failure leaves it in place, as a passing one does.
        if (!means_damaged_file(error)) {
            throw;
        }
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure = error.what();
    }
    write_salvage_plan(copy, plan);
    return plan;
}

void HistoryOpen::set_aside(const SalvagePlan& plan) {
    // A stop asked for up to here leaves the damaged file where it is: the next open finds
    // the plan and goes on from here.
    store_.throw_if_stopped();
    store_.connection_.reset();
    // The history that keeps this salvage's report is the new one, whatever became of the
    // damaged file since: it stays.
    if (const std::optional<SalvageReport> kept = latest_kept_salvage(store_.path_);
        !kept || kept->backup != plan.backup) {
        move_database_aside(plan.backup);
    }
    store_.open_connection(writes());
}

void HistoryOpen::move_database_aside(const fs::path& backup) {
    store_.refuse_links();
    const fs::path& path = store_.path_;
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
    store_.wait_for_locks();
    store_.exec(connection_settings);
    store_.exec(mapping_settings);
    if (writes()) {
        store_.exec(writer_settings);
    }
    // From here the store's log makes the copy that follows a commit, at the length set above:
    // a writer keeps the log, every other connection leaves it to the writer.
    store_.log_.take_over(store_.log_connection(), writes() ? WriteAheadLog::Role::keeper : WriteAheadLog::Role::guest,
                          static_cast<int>(store_.query_int64("PRAGMA wal_autocheckpoint;")));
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
    const auto carrying = [this](const SalvagePlan& from) {
        if (!from.rows_unreadable) {
            report(preparation_, PreparationStage::carrying_over, true);
        }
    };
    carrying(plan);
    const fs::path copy = salvage_copy_path(store_.path_);
    store_.salvage_ = carry_over_rows(store_, copy, plan, [&](const std::string& copy_failure) {
        SalvagePlan again = read_out_again(plan.backup, copy_failure);
        carrying(again);
        return again;
    });
    remove_leftover_copy(copy);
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
