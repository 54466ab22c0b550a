#include "agent/store/sqlite/store_error.h"

#include <sqlite3.h>

namespace vantrel {

StoreError make_sqlite_error(sqlite3* connection, const char* context) {
    std::string text = context;
    if (connection == nullptr) {
        return StoreError(text, SQLITE_OK);
    }
    const char* message = sqlite3_errmsg(connection);
    if (message != nullptr && *message != '\0') {
        text += ": ";
        text += message;
    }
    return StoreError(text, sqlite3_errcode(connection));
}

void exec_sql(sqlite3* connection, const std::string& sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
    if (result == SQLITE_OK) {
        return;
    }
    std::string text = "SQLite statement failed: ";
    text += message != nullptr ? message : sqlite3_errmsg(connection);
    sqlite3_free(message);
    throw StoreError(text, result);
}

bool means_damaged_file(const StoreError& error) noexcept {
    const int primary = error.result_code() & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool means_locked(const StoreError& error) noexcept {
    const int primary = error.result_code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool means_passing_failure(const StoreError& error) noexcept {
    switch (error.result_code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL: return true;
    default: return false;
    }
}

}  // namespace vantrel
