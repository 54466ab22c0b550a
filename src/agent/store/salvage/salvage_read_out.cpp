// What a damaged history database still holds, read out into a copy, and the salvage's plan
// that the copy carries.
#include "agent/store/salvage/salvage_read_out.h"

#include <memory>
#include <string_view>

#include <sqlite3.h>
#include <sqlite3recover.h>

#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

struct RecoverFinisher {
    void operator()(sqlite3_recover* recover) const noexcept { sqlite3_recover_finish(recover); }
};

// The look of the read-out under way on this thread, if any.
thread_local const StopLook* read_out_look = nullptr;

// The recovery opens its output connection itself, and writes the copy's indexes through it
// in one long step at its end: SQLite runs this for every new connection of the process, so
// that the read-out's look watches that one too.
int watch_read_out_output(sqlite3* connection, const char**, const void*) {
    if (read_out_look != nullptr) {
        look_for_stop(connection, read_out_look);
    }
    return SQLITE_OK;
}

// Gives the connections the recovery opens on this thread the read-out's look while it lives.
class ReadOutLook {
public:
    explicit ReadOutLook(const StopLook* look) {
        static const bool registered =
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watch_read_out_output)) == SQLITE_OK;
        if (!registered) {
            throw StoreError("sqlite3_auto_extension failed", SQLITE_NOMEM);
        }
        read_out_look = look;
    }
    ~ReadOutLook() { read_out_look = nullptr; }
    ReadOutLook(const ReadOutLook&) = delete;
    ReadOutLook& operator=(const ReadOutLook&) = delete;
};

// A connection to the copy: a file in the user's profile like the database.
SqliteConnection open_copy(const fs::path& copy, int flags) {
    return open_hardened_connection(copy, {.flags = flags});
}

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare_on(sqlite3* connection, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr);
    Statement owned(statement);
    if (result != SQLITE_OK) {
        throw make_sqlite_error(connection, "sqlite3_prepare_v2 failed");
    }
    return owned;
}

// SQLite's failure on `connection` with its words, naming the file it was about.
StoreError failure_on(sqlite3* connection, const char* context, const fs::path& file) {
    const StoreError error = make_sqlite_error(connection, context);
    return StoreError(std::string(error.what()) + " (" + sqlite_file_name(file) + ")", error.result_code());
}

std::string column_text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

void recover_readable_rows(sqlite3* damaged, const fs::path& copy, const StopLook* look) {
    // The defensive flag also makes SQLite refuse a file shorter than its header says as a
    // whole, and a damaged file is often cut short: the recovery reads only, with its own
    // statements, so it goes without the flag. The connection is closed after it.
    if (sqlite3_db_config(damaged, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr) != SQLITE_OK) {
        throw make_sqlite_error(damaged, "sqlite3_db_config failed");
    }
    const ReadOutLook watching(look);
    const std::unique_ptr<sqlite3_recover, RecoverFinisher> recover(
        sqlite3_recover_init(damaged, "main", sqlite_file_name(copy).c_str()));
    if (!recover) {
        throw StoreError("sqlite3_recover_init failed", SQLITE_NOMEM);
    }
    int result = SQLITE_OK;
    // Each step reads a field or writes a row: the look between them sees a stop at once.
    while ((result = sqlite3_recover_step(recover.get())) == SQLITE_OK) {
        if (look != nullptr && look->stop_requested()) {
            result = SQLITE_INTERRUPT;
            break;
        }
    }
    if (result != SQLITE_DONE) {
        // The recovery keeps no words of its own for every failure: SQLite's for its code then.
        const char* message = result == SQLITE_INTERRUPT ? nullptr : sqlite3_recover_errmsg(recover.get());
        throw StoreError(std::string("SQLite recovery failed: ") +
                             (message != nullptr && *message != '\0' ? message : sqlite3_errstr(result)),
                         result);
    }
}

void write_salvage_plan(const fs::path& copy, const SalvagePlan& plan) {
    const SqliteConnection connection = open_copy(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Synchronous, so that the plan is on the disk before the damaged file moves.
    try {
        exec_sql(connection.get(),
                 "PRAGMA synchronous=FULL;BEGIN IMMEDIATE;DROP TABLE IF EXISTS salvage_plan;CREATE TABLE "
                 "salvage_plan(backup_path TEXT NOT NULL,rows_unreadable INTEGER NOT NULL,failure TEXT NOT NULL,record "
                 "TEXT NOT NULL);");
    } catch (const StoreError&) {
        throw failure_on(connection.get(), "SQLite statement failed", copy);
    }
    const Statement insert = prepare_on(connection.get(), "INSERT INTO salvage_plan VALUES(?1,?2,?3,?4);");
    const std::string damaged_file = sqlite_file_name(plan.damaged_file);
    sqlite3_bind_text(insert.get(), 1, damaged_file.c_str(), static_cast<int>(damaged_file.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert.get(), 2, plan.rows_unreadable ? 1 : 0);
    sqlite3_bind_text(insert.get(), 3, plan.failure.c_str(), static_cast<int>(plan.failure.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 4, plan.record.c_str(), static_cast<int>(plan.record.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) != SQLITE_DONE ||
        sqlite3_exec(connection.get(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw failure_on(connection.get(), "sqlite3_step failed", copy);
    }
}

std::optional<SalvagePlan> read_salvage_plan(const fs::path& copy) {
    std::error_code error;
    if (!fs::exists(copy, error) && !error) {
        return std::nullopt;
    }
    try {
        const SqliteConnection connection = open_copy(copy, SQLITE_OPEN_READWRITE);
        const Statement select =
            prepare_on(connection.get(), "SELECT backup_path,rows_unreadable,failure,record FROM salvage_plan;");
        const int result = sqlite3_step(select.get());
        if (result == SQLITE_DONE) {
            return std::nullopt;
        }
        if (result != SQLITE_ROW) {
            throw failure_on(connection.get(), "sqlite3_step failed", copy);
        }
        const std::string damaged_file = column_text(select.get(), 0);
        return SalvagePlan{fs::path(std::u8string(damaged_file.begin(), damaged_file.end())),
                           sqlite3_column_int(select.get(), 1) != 0, column_text(select.get(), 2),
                           column_text(select.get(), 3)};
    } catch (const StoreError& failure) {
        // A read-out that stopped or failed left a copy without its plan; a damaged copy is
        // the caller's to tell from that.
        if (!means_passing_failure(failure) && !means_damaged_file(failure)) {
            return std::nullopt;
        }
        const std::string name = sqlite_file_name(copy);
        if (std::string_view(failure.what()).find(name) != std::string_view::npos) {
            throw;
        }
        throw StoreError(std::string(failure.what()) + " (" + name + ")", failure.result_code());
    }
}

}  // namespace vantrel
