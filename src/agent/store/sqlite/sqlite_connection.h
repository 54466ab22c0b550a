// The one way this program opens an SQLite connection to a file in the user's profile.
#pragma once

#include <filesystem>
#include <memory>

struct sqlite3;

namespace vantrel {

struct SqliteConnectionCloser {
    void operator()(sqlite3* connection) const noexcept;
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;

// What a connection gets beyond the hardening every connection gets.
struct SqliteConnectionOptions {
    int flags = 0;                     // sqlite3_open_v2's
    const char* file_layer = nullptr;  // the VFS by name; none: SQLite's default
    // Reads the database file alone, as its last copy of the log left it: SQLite takes no lock
    // and passes over the write-ahead log and its index (read-only; SQLite's "immutable").
    bool file_alone = false;
    // Slots of SQLite's per-connection allocator; 0: SQLite's default.
    int lookaside_slot_bytes = 0;
    int lookaside_slots = 0;
};

// Opens `file` and hardens the connection: the file may be read by a privileged agent, so a
// crafted schema reaches no functions or writes beyond plain SQL (defensive mode, schema not
// trusted), and triggers stay off (the only ones in a history mark the rollups out of date
// for other programs, and this build keeps the rollups itself in the same transactions).
// Throws StoreError "sqlite3_open_v2 failed" (with SQLite's words and the file's name in
// parentheses) or "sqlite3_db_config failed", the connection closed.
SqliteConnection open_hardened_connection(const std::filesystem::path& file, const SqliteConnectionOptions& options);

}  // namespace vantrel
