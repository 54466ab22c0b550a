// The agent's connection to its SQLite history database, and the only way into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/lock_wait.h"
#include "agent/store/sqlite/stop_look.h"

namespace vantrel {

class SalvageSteps;
class StorePreparation;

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

// What a store serves besides its file. Plain data; the pointers are not owned and must
// outlive the store.
struct StoreOptions {
    // The one stop of the work the connection serves (none: never). Once it asks, long work on
    // the store ends with StoreWorkStopped (SQLite's statements are interrupted), its waits for a
    // lock go on only as `lock_waits` allows after a stop, and its log is left as WriteAheadLog
    // says.
    const StopLook* stop = nullptr;
    LockWaits lock_waits = {};
    // Told by a writer's open of each stage of its work as it comes and of a salvage once it
    // ended.
    StorePreparation* preparation = nullptr;
    // Told by a writer's open of each step at which a salvage changes a file (see HistorySalvage).
    SalvageSteps* salvage_steps = nullptr;
};

// One connection to the history database, opened, configured and migrated to the current
// schema by its constructor (`HistoryOpen`): the connection every user of the history builds
// for itself and keeps on one thread (see HistoryConnection).
// Not copyable or movable; statements and transactions must end before it does.
class HistoryStore : public HistoryConnection {
public:
    // "vantrel.db" in Vantrel\Data under "LOCALAPPDATA" of the process environment.
    // Throws "LOCALAPPDATA is unavailable".
    static std::filesystem::path default_path();

    // Creates the folder, holds the folders of the database open and refuses links among them and
    // among the files SQLite keeps beside the database ("-journal", "-wal", "-shm"), then runs the
    // open sequence (`HistoryOpen`). Throws on any
    // failure, with the connection closed: a reader reports a damaged file ("file is not a
    // database", "database disk image is malformed") and leaves it for the writer's next open.
    // The open looks at the options' stop as all long work on the store does (throwing
    // StoreWorkStopped once it asks).
    HistoryStore(std::filesystem::path path, StoreOpenMode mode, StoreOptions options = {});

    // Opens the database only as far as its schema version and closes it again, creating
    // its folder as a writer would (but not the file): throws NewerSchemaError for a
    // database of a newer build and what an open throws when the file cannot be opened at
    // all. A file SQLite cannot read as a database passes: a writer's open sets it aside.
    static void refuse_newer_schema(const std::filesystem::path& path);

    // Retention, pruning and clearing of the closed history (see HistoryRetention). Pruning deletes a batch of rows
    // per transaction, so a first retention of a long history neither holds the write lock
    // nor grows the log for long; it looks at the store's stop between its batches and inside
    // them, and ends with StoreWorkStopped at a stop. Given a `round`, it also ends with
    // RoundEnded between two batches once the round is over, or as soon as another program's
    // reader keeps the log long (it adds no batch to such a log), the batches before done.
    std::uint32_t retention_days();  // 0, 1, 7 or 30; throws "History retention setting is invalid"
    void set_retention_days(std::uint32_t days);
    // Prunes what is older than the retention, from now, after finishing a clear a stop ended.
    void apply_history_retention(const WorkRound* round = nullptr);
    void prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds, const WorkRound* round = nullptr);
    // Deletes the closed history of up to now in batches, as pruning does; the instant is
    // stored first (`record_clear`), so a clear a stop ended is finished by the next
    // `apply_history_retention` or clear, and what came after the instant stays.
    void clear_history(const WorkRound* round = nullptr);
    // Stores now as the instant up to which the next `apply_history_retention` clears, taking
    // the rows of a clear asked before it and not yet finished too.
    void record_clear();

private:
    friend class HistoryStoreTestAccess;  // builds databases of earlier schema versions

    // Whether the open sequence is long work that looks at the stop (a writer's, a migration's)
    // or runs to its end (a reader's, the last persistence's).
    enum class OpenWork { short_work, long_work };

    HistoryStore(std::filesystem::path path, StoreOpenMode mode, int schema_version, StoreOptions options,
                 OpenWork open_work);
};

}  // namespace vantrel
