#include "agent/store/history_store.h"

#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <windows.h>

#include "agent/identity/agent_log.h"
#include "agent/store/database_location.h"
#include "agent/store/history_carry_over.h"
#include "agent/store/history_recovery.h"
#include "agent/store/history_rollups.h"
#include "agent/store/schema_additions.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/stop_look.h"
#include "agent/store/store_error.h"
#include "agent/store/store_transaction.h"
#include "agent/store/wal_gathering_vfs.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The copy of what a damaged database still holds, beside it until carried over.
constexpr const wchar_t* recovered_copy_suffix = L".recovered";

// A database file and those SQLite keeps beside it: a rollback journal while the schema is
// created or the log mode set, the log and its index after.
constexpr const wchar_t* database_file_suffixes[] = {L"", L"-journal", L"-wal", L"-shm"};

constexpr const char* connection_settings =
    "PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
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

// A persistence step runs thousands of statements, and each needs small blocks for its
// values, records and index keys. The writer's kept statements and a step's blocks need
// several hundred lookaside slots at once, far more than SQLite's default, so the rest came
// from the process heap, which under Wine walks long free lists: half of a churning step
// went there. 500 slots of 1200 bytes (600 KB, part of it split into small slots) hold
// what a step needs.
constexpr int writer_lookaside_slot_bytes = 1200;
constexpr int writer_lookaside_slots = 500;

// Flows and sessions that an earlier run left without an end become empty intervals at
// their start; foreground intervals stay as they are.
constexpr const char* close_rows_left_open =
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

// The files of a database that is no longer wanted; one that cannot be deleted stays.
void remove_database_files(const fs::path& database) noexcept {
    for (const wchar_t* suffix : database_file_suffixes) {
        std::error_code ignored;
        fs::remove(with_suffix(database, suffix), ignored);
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

void HistoryStore::ConnectionCloser::operator()(sqlite3* connection) const noexcept {
    sqlite3_close(connection);
}

HistoryStore::StopScope::StopScope(HistoryStore& store, const StopLook* look) noexcept : store_(store) {
    store_.look_ = look;
    if (store_.connection_) {
        look_for_stop(store_.connection_.get(), look);
    }
}

HistoryStore::StopScope::~StopScope() {
    store_.look_ = nullptr;
    if (store_.connection_) {
        look_for_stop(store_.connection_.get(), nullptr);
    }
}

void HistoryStore::throw_if_stopped() const {
    vantrel::throw_if_stopped(look_);
}

std::unique_ptr<InterruptOnStop> HistoryStore::watch_long_step() const {
    return std::make_unique<InterruptOnStop>(connection_.get(), look_);
}

fs::path HistoryStore::default_path() {
    return local_app_data_folder() / L"Vantrel" / L"Data" / L"vantrel.db";
}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, StorePreparation* preparation)
    : HistoryStore(std::move(path), mode, current_schema_version, preparation) {}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, int schema_version, StorePreparation* preparation)
    : path_(std::move(path)) {
    prepare_folders();
    if (mode == StoreOpenMode::unchecked_writer && file_exists(with_suffix(path_, recovered_copy_suffix))) {
        // The new file takes the rows of the damaged one first: rows written before them would
        // take their ids, and a read-out still to come must find the damaged file as it was.
        throw StoreError("A salvage of the damaged history is under way", SQLITE_BUSY);
    }
    run_looking(mode == StoreOpenMode::writer ? preparation : nullptr,
                [&] { open(mode, schema_version, preparation); });
}

void HistoryStore::run_looking(const StopLook* look, const std::function<void()>& work) {
    const StopScope looking(*this, look);
    try {
        work();
    } catch (const StoreError& error) {
        // A statement the stop interrupted ends the work as a stop between two does.
        if ((error.result_code() & 0xff) == SQLITE_INTERRUPT) {
            throw_if_stopped();
        }
        throw;
    }
}

void HistoryStore::open(StoreOpenMode mode, int schema_version, StorePreparation* preparation) {
    const bool writes = mode != StoreOpenMode::reader;
    const fs::path copy = with_suffix(path_, recovered_copy_suffix);
    std::optional<SalvagePlan> salvage;
    if (mode == StoreOpenMode::writer) {
        // A salvage under way comes first; a copy without its plan is what a read-out that
        // stopped or failed left, and goes.
        salvage = read_salvage_plan(copy);
        if (!salvage) {
            remove_database_files(copy);
        }
    }
    if (salvage) {
        // No connection of this program may keep the damaged file from being renamed.
        report(preparation, PreparationStage::setting_aside, true);
    } else {
        open_connection(writes);
        if (mode == StoreOpenMode::writer) {
            salvage = check_for_damage(preparation);
        }
    }
    if (salvage) {
        // A stop asked for up to here leaves the damaged file where it is: the next open
        // finds the plan and goes on from here.
        throw_if_stopped();
        connection_.reset();
        move_database_aside(salvage->backup);
        open_connection(writes);
    }
    exec(connection_settings);
    exec(mapping_settings);
    if (writes) {
        exec(writer_settings);
    }
    migrate(schema_version, preparation);
    const bool current = writes && schema_version == current_schema_version;
    if (current) {
        {
            StoreTransaction transaction(*this);
            create_schema_additions(*this);
            transaction.commit();
        }
        if (salvage) {
            if (!salvage->rows_unreadable) {
                report(preparation, PreparationStage::carrying_over, true);
            }
            set_aside_ = carry_over_rows(*this, copy, *salvage);
            remove_database_files(copy);
        }
    }
    if (set_aside_) {
        // Told before the rollups are summed: a stop may end the open during that long work.
        log_agent_event(set_aside_log_line(*set_aside_));
        if (preparation != nullptr) {
            preparation->set_aside(*set_aside_);
        }
    }
    if (current) {
        if (mode == StoreOpenMode::writer) {
            bring_rollups_up_to_date(*this, [preparation](std::uint32_t percent) {
                if (preparation != nullptr) {
                    preparation->progress(PreparationStage::rebuilding_summaries, percent, false);
                }
            });
        }
        exec(close_rows_left_open);
    }
}

void HistoryStore::refuse_newer_schema(const fs::path& path) {
    HistoryStore store(path);
    if (!store.connection_) {
        return;
    }
    if (const std::optional<int> version = store.readable_schema_version();
        version && *version > current_schema_version) {
        throw NewerSchemaError();
    }
}

HistoryStore::HistoryStore(fs::path path) : path_(std::move(path)) {
    prepare_folders();
    // A missing file is the writer's to make, schema and all, before anyone else reads it.
    std::error_code error;
    if (fs::exists(path_, error) || error) {
        open_connection(false);
    }
}

void HistoryStore::prepare_folders() {
    if (path_.empty()) {
        throw std::invalid_argument("Database path is empty");
    }
    refuse_links();
    if (path_.has_parent_path()) {
        std::error_code error;
        fs::create_directories(path_.parent_path(), error);
        if (error) {
            throw fs::filesystem_error("create_directories", path_.parent_path(), in_win32_category(error));
        }
    }
    pin_folders();
    refuse_links();  // once more, now that nobody can swap the folders under the files
}

std::optional<SalvagePlan> HistoryStore::check_for_damage(StorePreparation* preparation) {
    // Readers change nothing in a database of this build's schema, so they may go on while
    // the check reads; a file of another version is theirs once it has been made this
    // build's.
    report(preparation, PreparationStage::checking, readable_schema_version() != current_schema_version);
    if (database_is_sound()) {
        return std::nullopt;
    }
    // However the open ends from here, closing must not checkpoint the log into the damaged
    // file and delete it: both go aside, or stay, as they were found.
    sqlite3_db_config(connection_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    report(preparation, PreparationStage::setting_aside, true);
    return read_out(with_suffix(path_, recovered_copy_suffix));
}

SalvagePlan HistoryStore::read_out(const fs::path& copy) {
    SalvagePlan plan{with_suffix(path_, (L".corrupt-" + std::to_wstring(current_filetime())).c_str())};
    try {
        // Read while the file and its log are still in place, through the connection that
        // found the damage.
        recover_readable_rows(connection_.get(), copy, look_);
    } catch (const StoreError& error) {
        // A failure that may pass leaves the file in place, to be read out again, and what
        // the read-out left keeps the last persistence off the damaged file until then.
        if (means_passing_failure(error)) {
            throw;
        }
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure = error.what();
    }
    write_salvage_plan(copy, plan);
    return plan;
}

HistoryStore::~HistoryStore() = default;

void HistoryStore::refuse_links() const {
    // The database and the copy of what a damaged one still holds, each with its own files.
    for (const fs::path& database : {path_, with_suffix(path_, recovered_copy_suffix)}) {
        for (const wchar_t* suffix : database_file_suffixes) {
            const fs::path file = with_suffix(database, suffix);
            if (has_link_below_local_app_data(file) || leads_elsewhere(file)) {
                throw std::runtime_error("Database path contains a junction or symbolic link");
            }
        }
    }
}

void HistoryStore::pin_folders() {
    const fs::path folder = fs::absolute(path_).parent_path();
    pinned_folders_ = PinnedFolderChain::pin(folders_to_pin(folder), false);
    if (!pinned_folders_) {
        throw std::runtime_error("Database path contains a junction or symbolic link");
    }
}

void HistoryStore::open_connection(bool writes) {
    sqlite3* connection = nullptr;
    // A writer commits through a layer that joins the commit's log writes into one call: under
    // Wine each write call waits for the server, and a churning step writes hundreds of frames.
    const char* layer = writes ? WalGatheringVfs::for_writers().name() : nullptr;
    const int result = sqlite3_open_v2(sqlite_file_name(path_).c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, layer);
    connection_.reset(connection);
    if (result != SQLITE_OK) {
        StoreError error = make_sqlite_error(connection, "sqlite3_open_v2 failed");
        connection_.reset();
        throw error;
    }
    // The file sits in the user's profile and may be read by a privileged agent: a
    // crafted schema must not reach functions or writes beyond plain SQL.
    // Triggers stay off as well: the only ones in the file mark the rollups out of date for
    // other programs, and this build keeps the rollups itself in the same transactions.
    if (sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK ||
        (writes && sqlite3_db_config(connection, SQLITE_DBCONFIG_LOOKASIDE, nullptr, writer_lookaside_slot_bytes,
                                     writer_lookaside_slots) != SQLITE_OK)) {
        throw make_sqlite_error(connection, "sqlite3_db_config failed");
    }
    exec("PRAGMA trusted_schema=OFF;");
    look_for_stop(connection, look_);
}

std::optional<int> HistoryStore::readable_schema_version() {
    try {
        return static_cast<int>(query_int64("PRAGMA user_version;"));
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

bool HistoryStore::database_is_sound() {
    // Runs before the busy timeout is set, so a lock fails at once; only SQLite's own
    // verdict that the file is damaged moves it aside, never a passing lock or I/O error.
    const auto watch = watch_long_step();
    try {
        return query_text("PRAGMA quick_check;") == "ok";
    } catch (const StoreError& error) {
        if (means_damaged_file(error)) {
            return false;
        }
        throw;
    }
}

void HistoryStore::check_whole_file(const StopLook* look) {
    run_looking(look, [this] {
        if (!database_is_sound()) {
            throw StoreError(std::string("PRAGMA quick_check failed: ") + sqlite3_errstr(SQLITE_CORRUPT),
                             SQLITE_CORRUPT);
        }
    });
}

void HistoryStore::move_database_aside(const fs::path& backup) {
    refuse_links();
    // After a stop or a crash between the renames, the database went first: a file still
    // beside its path is its own until a new database is made there.
    const bool database_moved = file_exists(backup);
    const bool new_database = database_moved && file_exists(path_);
    std::vector<std::pair<fs::path, fs::path>> moved;
    try {
        for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
            const fs::path from = with_suffix(path_, suffix);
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

void HistoryStore::exec(const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(connection_.get(), sql.c_str(), nullptr, nullptr, &message);
    if (result == SQLITE_OK) {
        return;
    }
    std::string text = "SQLite statement failed: ";
    text += message != nullptr ? message : sqlite3_errmsg(connection_.get());
    sqlite3_free(message);
    throw StoreError(text, result);
}

std::int64_t HistoryStore::query_int64(const std::string& sql) {
    StoreStatement statement = prepare(sql);
    if (!statement.step()) {
        throw std::runtime_error("SQLite query returned no rows");
    }
    return statement.column_int64(0);
}

std::string HistoryStore::query_text(const std::string& sql) {
    StoreStatement statement = prepare(sql);
    bool row = false;
    try {
        row = statement.step();
    } catch (const StoreError&) {
        // Reported below with the same SQLite message under this query's own text.
    }
    if (!row) {
        throw make_sqlite_error(connection_.get(), "sqlite3_step did not return a row");
    }
    return statement.column_text(0);
}

StoreStatement HistoryStore::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw make_sqlite_error(connection_.get(), "sqlite3_prepare_v2 failed");
    }
    return StoreStatement(connection_.get(), statement);
}

std::int64_t HistoryStore::changes() const noexcept {
    return sqlite3_changes64(connection_.get());
}

std::int64_t HistoryStore::last_insert_rowid() const noexcept {
    return sqlite3_last_insert_rowid(connection_.get());
}

void HistoryStore::migrate(int schema_version, StorePreparation* preparation) {
    const int version = std::stoi(query_text("PRAGMA user_version;"));
    if (version > current_schema_version) {
        throw NewerSchemaError();
    }
    if (version < 0) {
        return;
    }
    if (version < schema_version) {
        report(preparation, version == 0 ? PreparationStage::creating : PreparationStage::upgrading, true);
    }
    const std::vector<SchemaStep>& steps = schema_steps();
    for (int next = version + 1; next <= schema_version; ++next) {
        apply_schema_step(steps[static_cast<std::size_t>(next - 1)], next);
    }
}

// Another connection may upgrade the same file at the same moment (the agent's storage
// thread beside a reader of another process): a step runs only when, under the write lock,
// the file is still at the version before it.
void HistoryStore::apply_schema_step(const SchemaStep& step, int version) {
    const auto still_due = [&] { return query_int64("PRAGMA user_version;") == version - 1; };
    if (!step.batch.empty()) {
        // The batch begins its own transaction; it is begun here, before the check.
        constexpr std::string_view begin = "BEGIN IMMEDIATE;";
        exec(std::string(begin));
        if (!still_due()) {
            exec("ROLLBACK;");
            return;
        }
        exec(std::string(step.batch.substr(step.batch.starts_with(begin) ? begin.size() : 0)));
        return;
    }
    StoreTransaction transaction(*this);
    if (!still_due()) {
        return;
    }
    if (!step.first.empty()) {
        exec(std::string(step.first));
    }
    for (const SchemaColumn& column : step.columns) {
        add_column_if_missing(column);
    }
    exec(std::string(step.closing));
    transaction.commit();
}

void HistoryStore::add_column_if_missing(const SchemaColumn& column) {
    if (query_int64(column_check_sql(column)) == 0) {
        exec(column_addition_sql(column));
    }
}

}  // namespace vantrel
