// One SQLite connection to a history file, with what all work on it looks at: the stop of the
// work it serves, its waits for another connection's lock, and the write-ahead log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/sqlite/lock_wait.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/sqlite/write_ahead_log.h"

struct sqlite3;

namespace vantrel {

// A connection to a history database file, and the statements, long work and log of the work on
// it. The store's open sequence opens and configures it (`HistoryStore`); the rows, the policy
// rows and a salvage work on it as they are given it. While it lives it holds the file's folders
// open, so none can be swapped for a link. Every user keeps its own on one thread; there is no
// lock of our own, as several connections share the file through write-ahead logging, and write
// transactions wait for a lock as `LockWaits` say. Not copyable or movable; statements and
// transactions must end before it does.
class HistoryConnection {
public:
    // Creates the folder of `path`, holds the folders open and refuses links among them and among
    // the files SQLite keeps for the database ("-journal", "-wal", "-shm"). Opens no connection
    // yet. Throws "Database path is empty", a file-system error ("create_directories"), or
    // "Database path contains a junction or symbolic link". `stop` (none: never) is the stop of
    // the work the connection serves and must outlive it.
    HistoryConnection(std::filesystem::path path, const StopLook* stop, LockWaits lock_waits);
    ~HistoryConnection();  // closes
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Opens the file (creating it): a writer's connection commits through the layer that gathers
    // the log's writes, with room for a persistence step's values. Waits for another connection's
    // lock from its first statement on. Throws StoreError "sqlite3_open_v2 failed".
    void open(bool writes);
    // Leaves the log as WriteAheadLog says, then closes the connection; the folders stay held.
    void close() noexcept;
    bool is_open() const noexcept { return static_cast<bool>(connection_); }
    // The connection's settings (write-ahead logging, a mapping of the file, a writer's cache and
    // log length), after which the log makes the copy that follows a commit: a writer keeps the
    // log, every other connection leaves it to the writer.
    void apply_settings(bool writes);
    // However the connection closes from now on, the log is not copied into the file and deleted:
    // a damaged file goes aside, or stays, with its log as it was found.
    void leave_log_on_close() noexcept;
    // SQLite's handle, for work that reads through it as it is (a salvage's read-out).
    sqlite3* handle() const noexcept { return connection_.get(); }

    // Runs one or more statements separated by semicolons. Throws "SQLite statement failed: ...".
    void exec(const std::string& sql);
    // Column 0 of the first row. Throws "SQLite query returned no rows".
    std::int64_t query_int64(const std::string& sql);
    // Column 0 of the first row, NULL as empty. Throws "sqlite3_step did not return a row".
    std::string query_text(const std::string& sql);
    StoreStatement prepare(const std::string& sql);
    // Rows changed by the last INSERT, UPDATE or DELETE, and the row id of the last insert.
    std::int64_t changes() const noexcept;
    std::int64_t last_insert_rowid() const noexcept;
    // The schema version; empty when SQLite cannot read the file as a database.
    std::optional<int> readable_schema_version();

    // Whether SQLite's whole-file check passes. A lock is waited for as every statement waits for
    // one, and fails the check once it outlasts the wait: only SQLite's own verdict that the file
    // is damaged answers false, never a lock or an I/O error, which are thrown.
    bool database_is_sound();
    // Reads the whole file again as `database_is_sound`, as long work; throws a StoreError of
    // SQLITE_CORRUPT when SQLite finds it damaged, which the next writer's open sets aside.
    void check_whole_file();
    void checkpoint();  // passive: moves what it can of the write-ahead log into the database
    WriteAheadLog& log() noexcept { return log_; }

    // Throws StoreWorkStopped once the stop asks: asked by long work between its rows and rounds.
    void throw_if_stopped() const;
    // While the returned watch lives, the stop also interrupts a long single step of SQLite's on
    // this connection that asks nothing itself (counting a table, sorting an index, checking the
    // whole file): see InterruptOnStop. The connection must stay open meanwhile.
    std::unique_ptr<InterruptOnStop> watch_long_step() const;
    const StopLook* stop() const noexcept { return stop_; }
    // How a bare connection beside this one waits for a lock: as this one does.
    BareLockWaits bare_lock_waits() const noexcept { return {&lock_waits_, stop_}; }
    // Runs `work` on this connection as long work: SQLite asks the stop inside its statements too,
    // and a statement the stop interrupted ends the work with StoreWorkStopped, as a stop between
    // two does, the transaction under way rolled back. Other statements run to their end.
    void run_long_work(const std::function<void()>& work);

private:
    void refuse_links() const;
    void prepare_folders();
    void look_inside_statements(bool looking) noexcept;         // SQLite asks the stop inside statements
    WriteAheadLog::Connection log_connection() noexcept;        // what the log needs of `connection_`
    void wait_for_locks() noexcept;                             // as `lock_waits_` say, from now on
    static int on_busy(void* connection, int slices) noexcept;  // SQLite's busy handler

    std::filesystem::path path_;
    const StopLook* const stop_;  // not owned; may be null
    const LockWaits lock_waits_;  // asked by the connection's busy handler until it has closed
    // Held until the connection has closed: SQLite deletes its "-wal" and "-shm" files then.
    std::optional<PinnedFolderChain> pinned_folders_;
    WriteAheadLog log_;  // of `connection_`
    SqliteConnection connection_;
    bool looking_ = false;  // long work is under way: its statements ask the stop
};

}  // namespace vantrel
