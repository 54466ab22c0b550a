// Another program's hold on the history database, through a plain SQLite connection.
#include "support/agent/other_program_locks.h"

#include <string>

#include <sqlite3.h>

namespace vantrel::testing {
namespace {

sqlite3* open_plain(const std::filesystem::path& database) {
    const std::u8string name = database.u8string();
    sqlite3* connection = nullptr;
    sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &connection, SQLITE_OPEN_READWRITE, nullptr);
    return connection;
}

}  // namespace

WriteLock::WriteLock(const std::filesystem::path& database) : connection_(open_plain(database)) {
    locked_ = sqlite3_exec(connection_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

WriteLock::~WriteLock() {
    sqlite3_close_v2(connection_);
}

ReadSnapshot::ReadSnapshot(const std::filesystem::path& database) : connection_(open_plain(database)) {
    // A read transaction takes its snapshot at its first read.
    reading_ =
        sqlite3_exec(connection_, "BEGIN;SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

ReadSnapshot::~ReadSnapshot() {
    sqlite3_close_v2(connection_);
}

ExclusiveHold::ExclusiveHold(const std::filesystem::path& database) : connection_(open_plain(database)) {
    // A connection in this mode takes the database's exclusive lock at its first read of a
    // database in WAL mode, and keeps it until it closes.
    holding_ = sqlite3_exec(connection_, "PRAGMA locking_mode=EXCLUSIVE;SELECT count(*) FROM sqlite_schema;", nullptr,
                            nullptr, nullptr) == SQLITE_OK;
}

ExclusiveHold::~ExclusiveHold() {
    sqlite3_close_v2(connection_);
}

}  // namespace vantrel::testing
