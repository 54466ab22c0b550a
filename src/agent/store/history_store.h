// The agent's connection to its SQLite history database, and the only way into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/automatic_log_copy.h"
#include "agent/store/lock_wait.h"
#include "agent/store/salvage_report.h"
#include "agent/store/sqlite_connection.h"
#include "agent/store/store_preparation.h"
#include "agent/store/store_statement.h"

struct sqlite3;

namespace vantrel {

// What an open checks and prepares besides the connection, its settings and the schema.
enum class StoreOpenMode : int {
    // Query service, network policy coordinator: opens at once, with no check beyond SQLite
    // reading the file as a database of a known schema version; never moves a file.
    reader = 0,
    // Storage thread, one-shot modes: checks the whole file and moves a damaged one aside,
    // brings the schema additions and rollups up to date, and closes the rows an earlier
    // run left open.
    writer = 1,
    // The last persistence at shutdown: a writer that skips the whole-file check and the
    // rebuild of the rollups, which read the whole file and could hold up the agent's stop
    // for minutes; the storage thread had the file open a moment before, and the next
    // writer open sums the rollups. Refuses to open while a salvage is under way.
    unchecked_writer = 2,
};

// One connection to the history database, opened, configured and migrated to the current
// schema by its constructor. Every user builds its own and keeps it on one thread; there
// is no lock of our own, as several connections share the file through write-ahead
// logging, and write transactions wait up to SQLite's busy timeout. While it lives it
// holds the database's folders open, so none can be swapped for a link.
// Not copyable or movable; statements and transactions must end before it does.
class HistoryStore {
public:
    // "vantrel.db" in Vantrel\Data under "LOCALAPPDATA" of the process environment.
    // Throws "LOCALAPPDATA is unavailable".
    static std::filesystem::path default_path();

    // Creates the folder, holds the folders of the database open and refuses links among
    // them and among the files SQLite keeps beside the database and beside the copy a salvage
    // reads out ("-journal", "-wal", "-shm"), then runs the open sequence (`HistoryOpen`).
    // Throws on any failure, with the connection closed: a reader reports a damaged file
    // ("file is not a database", "database disk image is malformed") and leaves it for the
    // writer's next open. A writer's open tells `preparation`, when given, of each stage of
    // its work as it comes and of a salvage once it ended, and asks it whether to stop
    // (throwing StoreWorkStopped once it says so). Its waits for locks, the open's included,
    // are `lock_waits`'s. The copy of the log that follows a commit looks at `log_copy_stop`
    // (none: never) from the open on, as `AutomaticLogCopy` says: for a connection whose commits
    // may meet a long log as the agent's stop is asked.
    HistoryStore(std::filesystem::path path, StoreOpenMode mode, StorePreparation* preparation = nullptr,
                 LockWaits lock_waits = {}, const StopLook* log_copy_stop = nullptr);

    // Opens the database only as far as its schema version and closes it again, creating
    // its folder as a writer would (but not the file): throws NewerSchemaError for a
    // database of a newer build and what an open throws when the file cannot be opened at
    // all. A file SQLite cannot read as a database passes: a writer's open sets it aside.
    static void refuse_newer_schema(const std::filesystem::path& path);
    // Brings the database at `path` to this build's schema as a reader's open does, looking at
    // `look` (none: never) as long work does.
    static void migrate_file(const std::filesystem::path& path, const StopLook* look);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // The salvage of a damaged database this open ended; empty when it ended none.
    const std::optional<SalvageReport>& salvage() const noexcept { return salvage_; }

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

    // Retention, pruning and clearing of the closed history. Pruning deletes a batch of rows
    // per transaction, so a first retention of a long history neither holds the write lock
    // nor grows the log for long; it looks at `look` (none: never) between its batches and
    // inside them, and ends with StoreWorkStopped at a stop, or between two batches once the
    // look's round is over, the batches before it done.
    std::uint32_t retention_days();  // 0, 1, 7 or 30; throws "History retention setting is invalid"
    void set_retention_days(std::uint32_t days);
    // Prunes what is older than the retention, from now, after finishing a clear a stop ended.
    void apply_history_retention(const StopLook* look = nullptr);
    void prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds, const StopLook* look = nullptr);
    // Deletes the closed history of up to now in batches, as pruning does; the instant is
    // stored first (`record_clear`), so a clear a stop ended is finished by the next
    // `apply_history_retention` or clear, and what came after the instant stays.
    void clear_history(const StopLook* look = nullptr);
    // Stores now as the instant up to which the next `apply_history_retention` clears, taking
    // the rows of a clear asked before it and not yet finished too.
    void record_clear();
    void checkpoint();  // passive: moves what it can of the write-ahead log into the database
    // The same, telling how far it got: the log's pages, and those of them now in the database;
    // empty when another connection's checkpoint ran at the same moment.
    struct LogCopy {
        std::int64_t log_pages = 0;
        std::int64_t copied_pages = 0;
    };
    std::optional<LogCopy> copy_log();
    // Once all of the log is in the database: empties it, so that the next commit starts it
    // anew instead of adding to it. False, at once, while a reader still reads from it;
    // another program's write lock is waited for as a statement waits for it, then thrown.
    bool let_log_start_anew();
    std::int64_t page_size();  // bytes
    // For the agent's stop: a log longer than a prune lets it grow stays for the next open to
    // copy into the database, where the copy that follows this connection's commits and
    // its close would copy it and keep the stop waiting (seconds for a batch of a trim). What
    // the log holds is committed either way.
    void leave_long_log_to_next_open() noexcept;
    // Sleeps one slice of a wait for another connection, as the waits for a lock do. False
    // when the sleep failed.
    bool sleep_one_slice() const noexcept { return sleep_one_lock_slice(lock_waits_); }
    // Reads the whole file again, as a writer's open does, looking at `look` as pruning does;
    // throws a StoreError of SQLITE_CORRUPT when SQLite finds it damaged, which the next
    // writer's open sets aside.
    void check_whole_file(const StopLook* look = nullptr);

    // Throws StoreWorkStopped when the long work under way on this store was asked to stop:
    // asked by that work between its rows and rounds.
    void throw_if_stopped() const;
    // While the returned watch lives, a stop of the long work under way also interrupts a long
    // single step of SQLite's on this connection that asks nothing itself (counting a table,
    // sorting an index, checking the whole file): see InterruptOnStop. The connection must
    // stay open meanwhile.
    std::unique_ptr<InterruptOnStop> watch_long_step() const;
    const StopLook* stop_look() const noexcept { return look_; }  // of the long work under way
    // Runs `work` on this store looking at `look` (none: never) as long work does: SQLite's
    // statements every few thousand steps, the work between its rows; a stop ends it with
    // StoreWorkStopped, the transaction under way rolled back.
    void run_looking(const StopLook* look, const std::function<void()>& work);

private:
    friend class HistoryStoreTestAccess;  // builds databases of earlier schema versions
    friend class HistoryOpen;             // the open sequence, on the connection it opens

    HistoryStore(std::filesystem::path path, StoreOpenMode mode, int schema_version, StorePreparation* preparation,
                 const StopLook* look = nullptr, LockWaits lock_waits = {}, const StopLook* log_copy_stop = nullptr);
    explicit HistoryStore(std::filesystem::path path);  // the folders, and a connection to a file that exists

    // Lets long work on this store look at a stop while it lives: the connection's
    // statements through SQLite's progress handler (on every connection the store opens
    // meanwhile), the work itself through `throw_if_stopped`. Not nested.
    class StopScope {
    public:
        StopScope(HistoryStore& store, const StopLook* look) noexcept;
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        HistoryStore& store_;
    };

    void refuse_links() const;
    void pin_folders();
    void prepare_folders();
    void open_connection(bool writes);
    void wait_for_locks() noexcept;                        // as `lock_waits_` say, from now on
    static int on_busy(void* store, int slices) noexcept;  // SQLite's busy handler
    std::optional<int> readable_schema_version();          // empty when SQLite cannot read the file
    bool database_is_sound();
    void sweep_icon_files();
    void finish_clear(const StopLook* look);  // the clear under way, if any

    std::filesystem::path path_;
    const LockWaits lock_waits_;  // asked by the connection's busy handler until it has closed
    // Held until the connection has closed: SQLite deletes its "-wal" and "-shm" files then.
    std::optional<PinnedFolderChain> pinned_folders_;
    AutomaticLogCopy automatic_copy_;  // of `connection_`, which it outlives
    SqliteConnection connection_;
    std::optional<SalvageReport> salvage_;  // ended by this open
    const StopLook* look_ = nullptr;        // not owned; of the long work under way, if any
};

}  // namespace vantrel
