// The error every failed SQLite call of the history store turns into.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace vantrel {

// A runtime error that also keeps SQLite's primary result code, so that a caller can
// tell a damaged file (SQLITE_CORRUPT, SQLITE_NOTADB) from a passing lock or I/O error.
// Immutable; any thread may read it.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, int result_code) : std::runtime_error(what), result_code_(result_code) {}

    int result_code() const noexcept { return result_code_; }

private:
    int result_code_;  // SQLITE_OK when no SQLite result applies
};

// A database that a newer build wrote: this one leaves it untouched rather than read a
// schema it does not know.
class NewerSchemaError : public std::runtime_error {
public:
    NewerSchemaError() : std::runtime_error("Database schema is newer than this Vantrel build") {}
};

// The context text ("sqlite3_step failed"), followed by ": " and sqlite3_errmsg of the
// connection when there is a connection and it has a message.
StoreError make_sqlite_error(sqlite3* connection, const char* context);

// Runs one or more statements separated by semicolons on `connection`. Throws StoreError "SQLite
// statement failed: " followed by SQLite's message.
void exec_sql(sqlite3* connection, const std::string& sql);

// Whether `error` is SQLite's verdict that the file is damaged (SQLITE_CORRUPT,
// SQLITE_NOTADB), not a passing lock or I/O error.
bool means_damaged_file(const StoreError& error) noexcept;

// Whether `error` is another connection's lock that outlasted the wait for it (SQLITE_BUSY,
// SQLITE_LOCKED).
bool means_locked(const StoreError& error) noexcept;

// Whether `error` may pass by itself, so that the same work may succeed when tried again: a
// lock (SQLITE_BUSY, SQLITE_LOCKED), a full disk, an I/O error, a file that cannot be opened
// for now, memory, or work interrupted at a stop.
bool means_passing_failure(const StoreError& error) noexcept;

}  // namespace vantrel
