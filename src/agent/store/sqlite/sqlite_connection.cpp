// The one way this program opens an SQLite connection to a file in the user's profile.
#include "agent/store/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {

void SqliteConnectionCloser::operator()(sqlite3* connection) const noexcept {
    sqlite3_close(connection);
}

SqliteConnection open_hardened_connection(const std::filesystem::path& file, const SqliteConnectionOptions& options) {
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(sqlite_file_name(file).c_str(), &opened, options.flags, options.file_layer);
    SqliteConnection connection(opened);
    if (result != SQLITE_OK) {
        // Several files of the history are opened so (the database, a salvage's copy, the file
        // set aside): the error names the one that failed.
        const StoreError error = make_sqlite_error(opened, "sqlite3_open_v2 failed");
        throw StoreError(std::string(error.what()) + " (" + sqlite_file_name(file) + ")", error.result_code());
    }
    if (sqlite3_db_config(opened, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(opened, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK ||
        (options.lookaside_slots > 0 &&
         sqlite3_db_config(opened, SQLITE_DBCONFIG_LOOKASIDE, nullptr, options.lookaside_slot_bytes,
                           options.lookaside_slots) != SQLITE_OK)) {
        throw make_sqlite_error(opened, "sqlite3_db_config failed");
    }
    char* message = nullptr;
    if (sqlite3_exec(opened, "PRAGMA trusted_schema=OFF;", nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = "SQLite statement failed: ";
        text += message != nullptr ? message : sqlite3_errmsg(opened);
        sqlite3_free(message);
        throw StoreError(text, sqlite3_errcode(opened));
    }
    return connection;
}

}  // namespace vantrel
