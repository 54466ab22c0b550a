#include "agent/store/history_store.h"

#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "agent/store/database_location.h"
#include "agent/store/history_open.h"
#include "agent/store/history_recovery.h"
#include "agent/store/history_retention.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/stop_look.h"
#include "agent/store/store_error.h"
#include "agent/store/wal_gathering_vfs.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A persistence step runs thousands of statements, and each needs small blocks for its
// values, records and index keys. The writer's kept statements and a step's blocks need
// several hundred lookaside slots at once, far more than SQLite's default, so the rest came
// from the process heap, which under Wine walks long free lists: half of a churning step
// went there. 500 slots of 1200 bytes (600 KB, part of it split into small slots) hold
// what a step needs.
constexpr int writer_lookaside_slot_bytes = 1200;
constexpr int writer_lookaside_slots = 500;

fs::path with_suffix(const fs::path& path, const wchar_t* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

}  // namespace

void HistoryStore::throw_if_stopped() const {
    vantrel::throw_if_stopped(stop_);
}

std::unique_ptr<InterruptOnStop> HistoryStore::watch_long_step() const {
    return std::make_unique<InterruptOnStop>(connection_.get(), stop_);
}

void HistoryStore::salvage_step(SalvageStep step) const {
    if (salvage_steps_ != nullptr) {
        salvage_steps_->passed(salvage_phase_, step);
    }
}

fs::path HistoryStore::default_path() {
    return local_app_data_folder() / L"Vantrel" / L"Data" / L"vantrel.db";
}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, StoreOptions options)
    : HistoryStore(std::move(path), mode, current_schema_version, std::move(options),
                   mode == StoreOpenMode::writer ? OpenWork::long_work : OpenWork::short_work) {}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, int schema_version, StoreOptions options,
                           OpenWork open_work)
    : path_(std::move(path)),
      stop_(options.stop),
      lock_waits_(std::move(options.lock_waits)),
      salvage_steps_(options.salvage_steps) {
    prepare_folders();
    const auto open = [&] { HistoryOpen(*this, mode, schema_version, options.preparation).run(); };
    if (open_work == OpenWork::long_work) {
        run_long_work(open);
    } else {
        open();
    }
}

void HistoryStore::migrate_file(const fs::path& path, const StopLook* stop) {
    const HistoryStore migrated(path, StoreOpenMode::reader, current_schema_version, {.stop = stop},
                                OpenWork::long_work);
}

void HistoryStore::run_long_work(const std::function<void()>& work) {
    // SQLite asks the stop inside the statements of long work only: what the agent still
    // writes once its stop was asked (the last persistence, the policies' last states) must
    // run to its end.
    class Looking {
    public:
        explicit Looking(HistoryStore& store) noexcept : store_(store), was_looking_(store.looking_) {
            store_.look_inside_statements(true);
        }
        ~Looking() { store_.look_inside_statements(was_looking_); }
        Looking(const Looking&) = delete;
        Looking& operator=(const Looking&) = delete;

    private:
        HistoryStore& store_;
        const bool was_looking_;
    };
    const Looking looking(*this);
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

void HistoryStore::look_inside_statements(bool looking) noexcept {
    looking_ = looking;
    if (connection_) {
        look_for_stop(connection_.get(), looking_ ? stop_ : nullptr);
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

HistoryStore::HistoryStore(fs::path path) : path_(std::move(path)), stop_(nullptr), salvage_steps_(nullptr) {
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

HistoryStore::~HistoryStore() {
    if (connection_) {
        log_.before_close();
    }
}

void HistoryStore::refuse_links() const {
    // The database and the copy of what a damaged one still holds, each with its own files.
    for (const fs::path& database : {path_, salvage_copy_path(path_)}) {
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
    SqliteConnectionOptions options{.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX};
    if (writes) {
        // A writer commits through a layer that joins the commit's log writes into one call:
        // under Wine each write call waits for the server, and a churning step writes hundreds
        // of frames.
        options.file_layer = WalGatheringVfs::for_writers().name();
        options.lookaside_slot_bytes = writer_lookaside_slot_bytes;
        options.lookaside_slots = writer_lookaside_slots;
    }
    connection_ = open_hardened_connection(path_, options);
    // From its first statement on: another connection may be reading a long log left by a kill
    // into its index, during which every read meets a lock, and the open's check must wait
    // that out rather than fail.
    wait_for_locks();
    look_inside_statements(looking_);
}

WriteAheadLog::Connection HistoryStore::log_connection() noexcept {
    return {connection_.get(), stop_, &lock_waits_, with_suffix(path_, L"-wal"), &HistoryStore::on_busy, this};
}

void HistoryStore::wait_for_locks() noexcept {
    sqlite3_busy_handler(connection_.get(), &HistoryStore::on_busy, this);
}

BareLockWaits HistoryStore::bare_lock_waits() const noexcept {
    return {&lock_waits_, stop_};
}

// SQLite's own busy timeout sleeps without looking at anything, so a stop would wait it out;
// this one looks at the stop before every slice.
int HistoryStore::on_busy(void* store, int slices) noexcept {
    const auto& self = *static_cast<const HistoryStore*>(store);
    return waited_one_more_lock_slice(self.lock_waits_, self.stop_, slices) ? 1 : 0;
}

std::optional<int> HistoryStore::readable_schema_version() {
    try {
        return static_cast<int>(query_int64("PRAGMA user_version;"));
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

bool HistoryStore::database_is_sound() {
    // A lock is waited for as every statement waits for one, and fails the check once it outlasts
    // the wait: only SQLite's own verdict that the file is damaged moves it aside, never a lock or
    // an I/O error.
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

void HistoryStore::check_whole_file() {
    run_long_work([this] {
        if (!database_is_sound()) {
            throw StoreError(std::string("PRAGMA quick_check failed: ") + sqlite3_errstr(SQLITE_CORRUPT),
                             SQLITE_CORRUPT);
        }
    });
}

void HistoryStore::exec(const std::string& sql) {
    exec_sql(connection_.get(), sql);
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
    return StoreStatement::prepare(connection_.get(), sql);
}

std::int64_t HistoryStore::changes() const noexcept {
    return sqlite3_changes64(connection_.get());
}

std::int64_t HistoryStore::last_insert_rowid() const noexcept {
    return sqlite3_last_insert_rowid(connection_.get());
}

}  // namespace vantrel
