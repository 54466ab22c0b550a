// The agent's connection to its SQLite history database, and the only way into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "agent/store/history_open.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/stop_look.h"

namespace vantrel {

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
