// The report of a salvage: the agent log's line, and the report as the new history keeps it.
#include "agent/store/salvage/salvage_report.h"

#include <sqlite3.h>

#include "agent/identity/system_time.h"
#include "agent/store/salvage/salvage_files.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_statement.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

fs::path path_of(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

constexpr const char* report_columns =
    "backup_path,rows_carried,rows_left_out,rows_unreadable,failure,migrated_from,completed_utc_100ns";

}  // namespace

std::string salvage_log_line(const SalvageReport& report) {
    std::string line = "History database damaged; set aside as " + sqlite_file_name(report.backup) + "; ";
    if (report.migrated_from_schema_version) {
        line += "rows migrated from schema version " + std::to_string(*report.migrated_from_schema_version) + "; ";
    }
    if (report.rows_unreadable) {
        return line + "its rows could not be read: " + report.failure;
    }
    const std::string left_out = std::to_string(report.rows_left_out) + " rows left out";
    if (report.failure.empty()) {
        return line + std::to_string(report.rows_carried) + " rows carried over, " + left_out;
    }
    if (report.rows_carried == 0) {
        return line + "nothing carried over, " + left_out + ": " + report.failure;
    }
    return line + std::to_string(report.rows_carried) + " rows carried over, " + left_out + ": " + report.failure;
}

std::optional<ReportRow> ReportRow::find(HistoryConnection& history, const fs::path& damaged_file) {
    StoreStatement select = history.prepare(std::string("SELECT id,rows_held,") + report_columns +
                                            " FROM salvage_report ORDER BY id DESC;");
    while (select.step()) {
        if (!SalvageFiles::same_damaged_file(path_of(select.column_text(2)), damaged_file)) {
            continue;
        }
        ReportRow report(history, select.column_int64(0));
        report.held_ =
            select.column_is_null(1) ? std::nullopt : std::optional(static_cast<std::uint64_t>(select.column_int64(1)));
        report.report_ = read_report(select, 3, damaged_file);
        return report;
    }
    return std::nullopt;
}

ReportRow ReportRow::begin(HistoryConnection& history, const SalvageReport& start, std::optional<std::uint64_t> held) {
    StoreStatement insert = history.prepare(
        "INSERT INTO salvage_report(backup_path,rows_held,rows_carried,rows_left_out,rows_unreadable,failure,"
        "migrated_from) VALUES(?1,?2,0,0,?3,?4,?5);");
    insert.bind_text(1, sqlite_file_name(start.backup));
    if (held) {
        insert.bind_int64(2, static_cast<std::int64_t>(*held));
    } else {
        insert.bind_null(2);
    }
    insert.bind_int64(3, start.rows_unreadable ? 1 : 0);
    insert.bind_text(4, start.failure);
    if (start.migrated_from_schema_version) {
        insert.bind_int64(5, *start.migrated_from_schema_version);
    } else {
        insert.bind_null(5);
    }
    insert.step();
    ReportRow report(history, history.last_insert_rowid());
    report.held_ = held;
    report.report_ = start;
    return report;
}

std::map<std::string, std::int64_t> ReportRow::carried_up_to() {
    std::map<std::string, std::int64_t> progress;
    StoreStatement select = history_->prepare("SELECT table_name,last_rowid FROM salvage_progress;");
    while (select.step()) {
        progress[select.column_text(0)] = select.column_int64(1);
    }
    return progress;
}

void ReportRow::carried(const std::string& table, std::int64_t last_rowid, std::int64_t rows) {
    StoreStatement progress = history_->prepare(
        "INSERT INTO salvage_progress(table_name,last_rowid) VALUES(?1,?2) ON CONFLICT(table_name) DO UPDATE "
        "SET last_rowid=excluded.last_rowid;");
    progress.bind_text(1, table);
    progress.bind_int64(2, last_rowid);
    progress.step();
    StoreStatement report = history_->prepare("UPDATE salvage_report SET rows_carried=rows_carried+?2 WHERE id=?1;");
    report.bind_int64(1, id_);
    report.bind_int64(2, rows);
    report.step();
    report_.rows_carried += static_cast<std::uint64_t>(rows);
}

void ReportRow::end(const std::string& failure, bool rows_unreadable) {
    report_.failure = failure;
    report_.rows_unreadable = rows_unreadable;
    report_.rows_left_out = held_ && *held_ > report_.rows_carried ? *held_ - report_.rows_carried : 0;
    report_.completed_utc_100ns = precise_system_time_utc_100ns();
    StoreStatement update = history_->prepare(
        "UPDATE salvage_report SET rows_left_out=?2,rows_unreadable=?3,failure=?4,completed_utc_100ns=?5 WHERE id=?1;");
    update.bind_int64(1, id_);
    update.bind_int64(2, static_cast<std::int64_t>(report_.rows_left_out));
    update.bind_int64(3, rows_unreadable ? 1 : 0);
    update.bind_text(4, failure);
    update.bind_int64(5, static_cast<std::int64_t>(report_.completed_utc_100ns));
    update.step();
    history_->exec("DELETE FROM salvage_progress;");
}

SalvageReport ReportRow::read_report(const StoreStatement& select, int first, const fs::path& backup) {
    SalvageReport report;
    report.backup = backup;
    report.rows_carried = static_cast<std::uint64_t>(select.column_int64(first));
    report.rows_left_out = static_cast<std::uint64_t>(select.column_int64(first + 1));
    report.rows_unreadable = select.column_int64(first + 2) != 0;
    report.failure = select.column_text(first + 3);
    if (!select.column_is_null(first + 4)) {
        report.migrated_from_schema_version = static_cast<int>(select.column_int64(first + 4));
    }
    report.completed_utc_100ns =
        select.column_is_null(first + 5) ? 0 : static_cast<std::uint64_t>(select.column_int64(first + 5));
    return report;
}

std::optional<SalvageReport> latest_report(const fs::path& database, const BareLockWaits& lock_waits) {
    std::error_code error;
    if ((!fs::exists(database, error) && !error) || is_folder(database)) {
        return std::nullopt;  // a folder in its place, which a salvage under way sets aside
    }
    // Through a connection of its own that leaves the file as it found it: it may be a damaged
    // file, which goes aside with its log as it was, and which keeps no report that can be read.
    std::optional<SalvageReport> latest;
    try {
        const SqliteConnection connection = open_hardened_connection(database, {.flags = SQLITE_OPEN_READWRITE});
        sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        wait_for_locks(connection.get(), lock_waits);
        StoreStatement select =
            StoreStatement::prepare(connection.get(), std::string("SELECT ") + report_columns +
                                                          " FROM salvage_report ORDER BY id DESC LIMIT 1;");
        if (select.step()) {
            latest = ReportRow::read_report(select, 1, path_of(select.column_text(0)));
        }
    } catch (const StoreError& failure) {
        if (means_passing_failure(failure)) {
            throw;
        }
    }
    return latest;
}

std::optional<SalvageReport> unshown_salvage(HistoryConnection& history) {
    StoreStatement select = history.prepare(std::string("SELECT ") + report_columns +
                                            " FROM salvage_report WHERE completed_utc_100ns IS NOT NULL AND shown=0 "
                                            "ORDER BY completed_utc_100ns DESC LIMIT 1;");
    if (!select.step()) {
        return std::nullopt;
    }
    return ReportRow::read_report(select, 1, path_of(select.column_text(0)));
}

void mark_salvage_shown(HistoryConnection& history, std::uint64_t completed_utc_100ns) {
    StoreStatement update = history.prepare("UPDATE salvage_report SET shown=1 WHERE completed_utc_100ns=?1;");
    update.bind_int64(1, static_cast<std::int64_t>(completed_utc_100ns));
    update.step();
}

bool is_salvage_table(std::string_view table) noexcept {
    return table == "salvage_plan" || table == "salvage_report" || table == "salvage_progress" ||
           table == "salvage_index";
}

}  // namespace vantrel
