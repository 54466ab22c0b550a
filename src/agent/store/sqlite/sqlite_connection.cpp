// The one way this program opens an SQLite connection to a file in the user's profile.
#include "agent/store/sqlite/sqlite_connection.h"

#include <cctype>
#include <string>

#include <sqlite3.h>

#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {
namespace {

// `file` as an SQLite URI that opens the file alone (see SqliteConnectionOptions::file_alone).
std::string file_alone_uri(const std::filesystem::path& file) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : sqlite_file_name(file)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            uri += '/';
        } else if (std::isalnum(byte) != 0 || c == '/' || c == ':' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xf];
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

void SqliteConnectionCloser::operator()(sqlite3* connection) const noexcept {
    sqlite3_close(connection);
}

SqliteConnection open_hardened_connection(const std::filesystem::path& file, const SqliteConnectionOptions& options) {
    sqlite3* opened = nullptr;
    const int result = options.file_alone ? sqlite3_open_v2(file_alone_uri(file).c_str(), &opened,
                                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, options.file_layer)
                                          : sqlite3_open_v2(sqlite_file_name(file).c_str(), &opened, options.flags,
                                                            options.file_layer);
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
