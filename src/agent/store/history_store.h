// The agent's connection to its SQLite history database, and the only way into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/store/store_statement.h"

struct sqlite3;

namespace vantrel {

struct SchemaColumn;
struct SchemaStep;

// The modes differ only in the last step of the open sequence.
enum class StoreOpenMode : int {
    reader = 0,  // query service, network policy coordinator
    writer = 1,  // storage thread, one-shot modes: also closes rows an earlier run left open
};

// One connection to the history database, opened, checked, configured and migrated to
// the current schema by its constructor. Every user builds its own and keeps it on one
// thread; there is no lock of our own, as several connections share the file through
// write-ahead logging, and write transactions wait up to SQLite's busy timeout.
// Not copyable or movable; statements and transactions must end before it does.
class HistoryStore {
public:
    // "vantrel.db" in Vantrel\Data under "LOCALAPPDATA" of the process environment.
    // Throws "LOCALAPPDATA is unavailable".
    static std::filesystem::path default_path();

    // Creates the folder, opens the file, moves a damaged database aside (to its name
    // followed by ".corrupt-" and the FILETIME, with its "-wal" and "-shm") and starts a
    // new one, applies the connection pragmas and migrates the schema. Throws on any
    // failure, with the connection closed; a lock or I/O error during the integrity
    // check fails the open rather than moving a sound database aside.
    HistoryStore(std::filesystem::path path, StoreOpenMode mode);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Runs one or more statements separated by semicolons. Throws "SQLite statement failed: ...".
    void exec(const std::string& sql);
    // Column 0 of the first row. Throws "SQLite query returned no rows".
    std::int64_t query_int64(const std::string& sql);
    // Column 0 of the first row, NULL as empty. Throws "sqlite3_step did not return a row".
    std::string query_text(const std::string& sql);
    StoreStatement prepare(const std::string& sql);

    // Retention, pruning and clearing of the closed history.
    std::uint32_t retention_days();  // 0, 1, 7 or 30; throws "History retention setting is invalid"
    void set_retention_days(std::uint32_t days);
    void apply_history_retention();  // prunes what is older than the retention, from now
    void prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds);
    void clear_history();
    void checkpoint();  // passive: moves what it can of the write-ahead log into the database

private:
    friend class HistoryStoreTestAccess;  // builds databases of earlier schema versions

    HistoryStore(std::filesystem::path path, StoreOpenMode mode, int schema_version);

    struct ConnectionCloser {
        void operator()(sqlite3* connection) const noexcept;
    };

    void refuse_links() const;
    void open_connection();
    bool database_is_sound();
    void move_database_aside();
    void migrate(int schema_version);
    void apply_schema_step(const SchemaStep& step);
    void add_column_if_missing(const SchemaColumn& column);
    void sweep_icon_files();

    std::filesystem::path path_;
    std::unique_ptr<sqlite3, ConnectionCloser> connection_;
};

}  // namespace vantrel
