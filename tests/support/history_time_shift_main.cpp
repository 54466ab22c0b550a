// Moves a stored history forward in time so that its newest activity is now, for trials of
// the live agent on a synthetic history; not part of the product.
//
//   vantrel_history_time_shift.exe <database>
//
// Every stored instant moves by one offset, whole minutes, so that the newest lies within the
// last minute: each column of 100 ns since 1601 ("..._utc_100ns") and of Unix seconds
// ("utc_second") outside the rollups, where it holds an instant (0 and NULL say "none" and
// stay). The rollups, keyed by quarters, days and weeks, are summed again from the moved rows
// by the writer's own rebuild. Run it while no agent has the database open; it prints the
// offset and the rows moved, and leaves the whole log in the file.
// Exit codes: 0 done, 1 failed (the reason on standard error), 2 usage.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/store/history_store.h"
#include "agent/store/rows/history_rollups.h"
#include "agent/store/sqlite/store_transaction.h"

namespace vantrel {
namespace {

constexpr std::int64_t units_per_second = 10000000;            // 100 ns
constexpr std::int64_t unix_epoch_100ns = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
constexpr std::int64_t offset_step = 60 * units_per_second;    // keeps buckets on their seconds and minutes

// One column that holds instants, in either unit.
struct TimeColumn {
    std::string table;
    std::string name;
    bool unix_seconds;

    // The column as 100 ns since 1601, for comparing it with the others.
    std::string as_100ns() const {
        return unix_seconds
                   ? "(" + name + "*" + std::to_string(units_per_second) + "+" + std::to_string(unix_epoch_100ns) + ")"
                   : name;
    }
};

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::vector<TimeColumn> time_columns(HistoryStore& store) {
    std::vector<TimeColumn> columns;
    StoreStatement tables = store.prepare(
        "SELECT m.name,c.name FROM sqlite_master m JOIN pragma_table_info(m.name) c WHERE m.type='table' AND "
        "m.name NOT LIKE 'sqlite_%' ORDER BY m.name,c.cid;");
    while (tables.step()) {
        const std::string table = tables.column_text(0);
        const std::string name = tables.column_text(1);
        if (is_rollup_table(table)) {
            continue;
        }
        if (name == "utc_100ns" || ends_with(name, "_utc_100ns")) {
            columns.push_back({table, name, false});
        } else if (name == "utc_second") {
            columns.push_back({table, name, true});
        }
    }
    return columns;
}

std::int64_t newest_instant(HistoryStore& store, const std::vector<TimeColumn>& columns) {
    std::int64_t newest = 0;
    for (const TimeColumn& column : columns) {
        newest = std::max(newest, store.query_int64("SELECT IFNULL(MAX(" + column.as_100ns() + "),0) FROM " +
                                                    column.table + " WHERE " + column.name + ">0;"));
    }
    return newest;
}

std::int64_t oldest_instant(HistoryStore& store, const std::vector<TimeColumn>& columns, std::int64_t newest) {
    std::int64_t oldest = newest;
    for (const TimeColumn& column : columns) {
        oldest = std::min(oldest,
                          store.query_int64("SELECT IFNULL(MIN(" + column.as_100ns() + ")," + std::to_string(newest) +
                                            ") FROM " + column.table + " WHERE " + column.name + ">0;"));
    }
    return oldest;
}

std::int64_t now_100ns() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// Moves every instant of each table by `offset` (whole seconds) in one statement per table;
// returns the rows the statements changed.
std::int64_t move(HistoryStore& store, const std::vector<TimeColumn>& columns, std::int64_t offset) {
    std::int64_t rows = 0;
    for (auto first = columns.begin(); first != columns.end();) {
        const auto last =
            std::find_if(first, columns.end(), [&](const TimeColumn& column) { return column.table != first->table; });
        std::string sql = "UPDATE " + first->table + " SET ";
        for (auto column = first; column != last; ++column) {
            const std::int64_t by = column->unix_seconds ? offset / units_per_second : offset;
            sql += (column == first ? "" : ",") + column->name + "=CASE WHEN " + column->name + ">0 THEN " +
                   column->name + "+" + std::to_string(by) + " ELSE " + column->name + " END";
        }
        store.exec(sql + ";");
        rows += store.changes();
        first = last;
    }
    return rows;
}

int shift(const std::filesystem::path& database) {
    HistoryStore store(database, StoreOpenMode::writer);
    store.exec("PRAGMA cache_size=-1000000;");
    const std::vector<TimeColumn> columns = time_columns(store);
    const std::int64_t newest = newest_instant(store, columns);
    if (newest == 0) {
        std::puts("the history holds no instant: nothing to move");
        return 0;
    }
    const std::int64_t offset = (now_100ns() - newest) / offset_step * offset_step;
    if (offset <= 0) {
        std::puts("the newest activity is within the last minute: nothing to move");
        return 0;
    }
    // A move shorter than the history's span would put a row on the key of one not moved yet
    // (a flow's start, a bucket's second): such a move goes past every instant first.
    const std::int64_t span =
        (newest - oldest_instant(store, columns, newest)) / offset_step * offset_step + offset_step;
    std::int64_t rows = 0;
    {
        StoreTransaction transaction(store);
        if (offset > span) {
            rows = move(store, columns, offset);
        } else {
            move(store, columns, offset + span);
            rows = move(store, columns, -span);
        }
        mark_rollups_out_of_date(store);
        transaction.commit();
    }
    std::printf("moved %lld rows by %lld s\n", static_cast<long long>(rows),
                static_cast<long long>(offset / units_per_second));
    std::fflush(stdout);
    bring_rollups_up_to_date(store);
    store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    std::puts(rollups_current(store) ? "rollups summed" : "rollups out of date");
    return 0;
}

}  // namespace
}  // namespace vantrel

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: vantrel_history_time_shift <database>\n", stderr);
        return 2;
    }
    try {
        return vantrel::shift(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
