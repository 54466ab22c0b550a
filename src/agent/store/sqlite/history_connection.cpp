// One SQLite connection to a history file, and the statements, long work and log on it.
#include "agent/store/sqlite/history_connection.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/wal_gathering_vfs.h"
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

// The waits for another connection's lock are the connection's own (`LockWaits`), set as it opens.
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

}  // namespace

HistoryConnection::HistoryConnection(fs::path path, const StopLook* stop, LockWaits lock_waits)
    : path_(std::move(path)), stop_(stop), lock_waits_(std::move(lock_waits)) {
    prepare_folders();
}

HistoryConnection::~HistoryConnection() {
    close();
}

void HistoryConnection::prepare_folders() {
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
    pinned_folders_ = PinnedFolderChain::pin(folders_to_pin(fs::absolute(path_).parent_path()), false);
    if (!pinned_folders_) {
        throw std::runtime_error("Database path contains a junction or symbolic link");
    }
    refuse_links();  // once more, now that nobody can swap the folders under the files
}

void HistoryConnection::refuse_links() const {
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(path_, suffix));
    }
}

void HistoryConnection::open(bool writes) {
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

void HistoryConnection::close() noexcept {
    if (connection_) {
        log_.before_close();
        connection_.reset();
    }
}

void HistoryConnection::apply_settings(bool writes) {
    exec(connection_settings);
    exec(mapping_settings);
    if (writes) {
        exec(writer_settings);
    }
    log_.take_over(log_connection(), writes ? WriteAheadLog::Role::keeper : WriteAheadLog::Role::guest,
                   static_cast<int>(query_int64("PRAGMA wal_autocheckpoint;")));
}

void HistoryConnection::leave_log_on_close() noexcept {
    sqlite3_db_config(connection_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void HistoryConnection::throw_if_stopped() const {
    vantrel::throw_if_stopped(stop_);
}

std::unique_ptr<InterruptOnStop> HistoryConnection::watch_long_step() const {
    return std::make_unique<InterruptOnStop>(connection_.get(), stop_);
}

void HistoryConnection::run_long_work(const std::function<void()>& work) {
    // SQLite asks the stop inside the statements of long work only: what the agent still
    // writes once its stop was asked (the last persistence, the policies' last states) must
    // run to its end.
    class Looking {
    public:
        explicit Looking(HistoryConnection& connection) noexcept
            : connection_(connection), was_looking_(connection.looking_) {
            connection_.look_inside_statements(true);
        }
        ~Looking() { connection_.look_inside_statements(was_looking_); }
        Looking(const Looking&) = delete;
        Looking& operator=(const Looking&) = delete;

    private:
        HistoryConnection& connection_;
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

void HistoryConnection::look_inside_statements(bool looking) noexcept {
    looking_ = looking;
    if (connection_) {
        look_for_stop(connection_.get(), looking_ ? stop_ : nullptr);
    }
}

WriteAheadLog::Connection HistoryConnection::log_connection() noexcept {
    return {connection_.get(), stop_, &lock_waits_, with_suffix(path_, L"-wal"), &HistoryConnection::on_busy, this};
}

void HistoryConnection::wait_for_locks() noexcept {
    sqlite3_busy_handler(connection_.get(), &HistoryConnection::on_busy, this);
}

// SQLite's own busy timeout sleeps without looking at anything, so a stop would wait it out;
// this one looks at the stop before every slice.
int HistoryConnection::on_busy(void* connection, int slices) noexcept {
    const auto& self = *static_cast<const HistoryConnection*>(connection);
    return waited_one_more_lock_slice(self.lock_waits_, self.stop_, slices) ? 1 : 0;
}

std::optional<int> HistoryConnection::readable_schema_version() {
    try {
        return static_cast<int>(query_int64("PRAGMA user_version;"));
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

bool HistoryConnection::database_is_sound() {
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

void HistoryConnection::check_whole_file() {
    run_long_work([this] {
        if (!database_is_sound()) {
            throw StoreError(std::string("PRAGMA quick_check failed: ") + sqlite3_errstr(SQLITE_CORRUPT),
                             SQLITE_CORRUPT);
        }
    });
}

void HistoryConnection::checkpoint() {
    log_.copy();
}

void HistoryConnection::exec(const std::string& sql) {
    exec_sql(connection_.get(), sql);
}

std::int64_t HistoryConnection::query_int64(const std::string& sql) {
    StoreStatement statement = prepare(sql);
    if (!statement.step()) {
        throw std::runtime_error("SQLite query returned no rows");
    }
    return statement.column_int64(0);
}

std::string HistoryConnection::query_text(const std::string& sql) {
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

StoreStatement HistoryConnection::prepare(const std::string& sql) {
    return StoreStatement::prepare(connection_.get(), sql);
}

std::int64_t HistoryConnection::changes() const noexcept {
    return sqlite3_changes64(connection_.get());
}

std::int64_t HistoryConnection::last_insert_rowid() const noexcept {
    return sqlite3_last_insert_rowid(connection_.get());
}

}  // namespace vantrel
