#include "agent/store/history_recovery.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agent/identity/system_time.h"
#include "agent/store/database_location.h"
#include "agent/store/history_rollups.h"
#include "agent/store/history_store.h"
#include "agent/store/history_writer.h"
#include "store_test_support.h"
#include "support/agent/agent_log_file.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t t0 = 133500000000000000;  // 2024-01-20
constexpr std::uint64_t one_second = 10000000;
constexpr std::uint64_t applications = 40;

std::uint64_t fixed_clock() {
    return t0 + 100000 * one_second;
}

ApplicationKey application_key(std::uint64_t application) {
    return L"file:c:\\programs\\vendor " + std::to_wstring(application) + L"\\application.exe";
}

// One persistence step of a busy machine: `count` closed flows from `first`, with each
// application's session and bucket of the step's second.
CollectorSnapshot busy_step(std::uint64_t first, std::uint64_t count, std::uint64_t step) {
    CollectorSnapshot snapshot;
    for (std::uint64_t id = first; id < first + count; ++id) {
        NetworkFlow flow;
        flow.id = id;
        flow.process = {static_cast<std::uint32_t>(1000 + id % applications), t0};
        flow.application = application_key(id % applications);
        flow.local = make_ipv4_endpoint({10, 0, 0, 2}, static_cast<std::uint16_t>(1024 + id % 60000));
        flow.remote =
            make_ipv4_endpoint({93, 184, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)}, 443);
        flow.startedUtc100ns = t0 + id * one_second;
        flow.endedUtc100ns = flow.startedUtc100ns + 5 * one_second;
        flow.bytesSent = 100 + id;
        flow.bytesReceived = 1000 + id;
        flow.accessedDomains = {L"host" + std::to_wstring(id % 300) + L".example.com"};
        snapshot.flows.push_back(std::move(flow));
    }
    for (std::uint64_t application = 0; application < applications; ++application) {
        ActivitySession session;
        session.id = step * applications + application + 1;
        session.application = application_key(application);
        session.startedUtc100ns = t0 + step * 60 * one_second;
        session.endedUtc100ns = session.startedUtc100ns + 30 * one_second;
        session.bytesSent = 500 + application;
        snapshot.sessions.push_back(session);
        TrafficBucket bucket;
        bucket.application = application_key(application);
        bucket.utcSecond = unix_second(t0) + step;
        bucket.bytesSent = 200 + application;
        snapshot.buckets.push_back(bucket);
    }
    snapshot.health.etwActive = true;
    snapshot.health.snapshotAvailable = true;
    snapshot.health.lastSnapshotUtc100ns = t0 + step * 2 * one_second;
    return snapshot;
}

// A connection of plain SQLite, without the store's open sequence: the reader that the
// rows carried over are measured against.
class PlainReader {
public:
    PlainReader(const fs::path& path, int flags) {
        const std::u8string name = path.u8string();
        opened_ = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &connection_, flags, nullptr);
    }
    ~PlainReader() { sqlite3_close(connection_); }
    PlainReader(const PlainReader&) = delete;
    PlainReader& operator=(const PlainReader&) = delete;

    bool opened() const noexcept { return opened_ == SQLITE_OK; }
    int exec(const std::string& sql) { return sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, nullptr); }

    // The rows of `sql` with `key` bound to its parameters, each column as text; what came
    // back before a failure when one ends it.
    std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::int64_t>& key = {}) {
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            return result;
        }
        for (std::size_t i = 0; i < key.size(); ++i) {
            sqlite3_bind_int64(statement, static_cast<int>(i + 1), key[i]);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string>& row = result.emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* connection_ = nullptr;
    int opened_ = SQLITE_ERROR;
};

// How one table's rows are found and compared: its key columns (the row id, or the primary
// key of a table without one) and its whole row as one quoted text.
struct TableShape {
    std::string name;
    std::vector<std::string> key;
    std::string row;

    std::string select_keys() const {
        std::string columns;
        for (const std::string& column : key) {
            columns += (columns.empty() ? "" : ",") + column;
        }
        return "SELECT " + columns + " FROM \"" + name + "\";";
    }
    std::string select_row_by_key() const {
        std::string condition;
        for (std::size_t i = 0; i < key.size(); ++i) {
            condition += (i == 0 ? "" : " AND ") + key[i] + "=?" + std::to_string(i + 1);
        }
        return "SELECT " + row + " FROM \"" + name + "\" WHERE " + condition + ";";
    }
    std::string select_rows() const { return "SELECT " + row + " FROM \"" + name + "\" ORDER BY 1;"; }
};

// The tables whose rows a new database takes from a damaged one: all but the rollups.
std::vector<TableShape> carried_tables(PlainReader& reader) {
    std::vector<TableShape> tables;
    for (const auto& table : reader.rows("SELECT name,sql LIKE '%WITHOUT ROWID%' FROM sqlite_schema WHERE type='table' "
                                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name;")) {
        if (is_rollup_table(table[0])) {
            continue;
        }
        TableShape shape{table[0], {"rowid"}, ""};
        if (table[1] == "1") {
            shape.key.clear();
        }
        for (const auto& column :
             reader.rows("SELECT name,pk FROM pragma_table_info('" + table[0] + "') ORDER BY cid;")) {
            shape.row += (shape.row.empty() ? "quote(\"" : "||','||quote(\"") + column[0] + "\")";
            if (table[1] == "1" && column[1] != "0") {
                shape.key.push_back(column[0]);
            }
        }
        tables.push_back(std::move(shape));
    }
    return tables;
}

std::vector<std::string> first_column(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> column;
    for (const auto& row : rows) {
        column.push_back(row.at(0));
    }
    return column;
}

// Writes about 5000 flows with their sessions and buckets as the agent's writer does, in
// steps, and leaves every row closed and the whole history in the database file itself.
void write_history(const fs::path& database) {
    {
        HistoryStore store(database, StoreOpenMode::writer);
        HistoryWriter writer(store, &fixed_clock, ProcessKey{4242, t0});
        for (std::uint64_t step = 0; step < 10; ++step) {
            writer.persist(busy_step(1 + step * 500, 500, step), {});
        }
    }
    PlainReader reader(database, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(reader.opened());
    ASSERT_EQ(reader.exec("PRAGMA wal_checkpoint(TRUNCATE);"), SQLITE_OK);
}

// Cuts the file to its first half of pages, as a disk that lost the rest would leave it.
void cut_in_half(const fs::path& file) {
    const std::uintmax_t size = fs::file_size(file);
    fs::resize_file(file, size / 4096 / 2 * 4096);
}

TEST(HistoryRecoveryTest, DamagedDatabaseHandsWhatSqliteCanReadToTheNewOne) {
    const testing::TemporaryFolder folder;
    const fs::path original = folder.path() / L"original.db";
    write_history(original);
    const fs::path damaged = folder.path() / L"vantrel.db";
    const fs::path reference = folder.path() / L"reference.db";
    fs::copy_file(original, damaged);
    cut_in_half(damaged);
    fs::copy_file(damaged, reference);

    // What SQLite's own reader returns from the damaged file, looked up row by row with the
    // keys of the whole file: it reads a file shorter than its header says once the schema
    // may be damaged.
    std::map<std::string, std::vector<std::string>> readable;
    std::map<std::string, std::vector<std::string>> whole_rows;
    std::map<std::string, bool> without_rowid;
    {
        PlainReader whole(original, SQLITE_OPEN_READONLY);
        PlainReader cut(reference, SQLITE_OPEN_READONLY);
        ASSERT_EQ(cut.exec("PRAGMA writable_schema=ON;"), SQLITE_OK);
        for (const TableShape& table : carried_tables(whole)) {
            whole_rows[table.name] = first_column(whole.rows(table.select_rows()));
            std::sort(whole_rows[table.name].begin(), whole_rows[table.name].end());
            without_rowid[table.name] = table.key != std::vector<std::string>{"rowid"};
            std::vector<std::string>& rows = readable[table.name];
            for (const auto& key : whole.rows(table.select_keys())) {
                std::vector<std::int64_t> values;
                for (const std::string& value : key) {
                    values.push_back(std::stoll(value));
                }
                for (std::string& row : first_column(cut.rows(table.select_row_by_key(), values))) {
                    rows.push_back(std::move(row));
                }
            }
            std::sort(rows.begin(), rows.end());
        }
    }

    const testing::AgentLogMark log_mark;
    std::map<std::string, std::vector<std::string>> carried;
    std::size_t carried_rows = 0;
    {
        HistoryStore store(damaged, StoreOpenMode::writer);
        ASSERT_TRUE(store.set_aside());
        const SetAsideDatabase& set_aside = *store.set_aside();
        EXPECT_EQ(set_aside.failure, "");
        EXPECT_EQ(set_aside.backup.parent_path(), folder.path());
        EXPECT_TRUE(set_aside.backup.filename().wstring().starts_with(L"vantrel.db.corrupt-"));
        EXPECT_EQ(fs::file_size(set_aside.backup), fs::file_size(reference));  // set aside as it was found
        EXPECT_EQ(store.query_text("PRAGMA quick_check;"), "ok");
        EXPECT_EQ(store.query_int64("PRAGMA user_version;"), 17);
        EXPECT_TRUE(rollups_current(store));
        const std::string line = "History database damaged; set aside as " + sqlite_file_name(set_aside.backup) + "; " +
                                 std::to_string(set_aside.rows_carried_over) + " rows carried over";
        EXPECT_EQ(set_aside_log_line(set_aside), line);
        EXPECT_NE(log_mark.logged_since().find("[ERROR] [AgentService] " + line + "\n"), std::string::npos);
        carried_rows = set_aside.rows_carried_over;
    }
    {
        PlainReader fresh(damaged, SQLITE_OPEN_READONLY);
        for (const TableShape& table : carried_tables(fresh)) {
            carried[table.name] = first_column(fresh.rows(table.select_rows()));
            std::sort(carried[table.name].begin(), carried[table.name].end());
        }
    }
    std::size_t rows_in_new_database = 0;
    for (const auto& [table, rows] : readable) {
        SCOPED_TRACE(table);
        rows_in_new_database += carried[table].size();
        if (!without_rowid[table]) {
            EXPECT_EQ(carried[table], rows);
            continue;
        }
        // A table without row ids keeps rows in its inner pages too, and a lookup descends
        // past them to the leaves: one whose leaf is lost misses a row the pages still hold.
        // Every row the reader finds is carried over, and nothing that was not in the file.
        EXPECT_TRUE(std::includes(carried[table].begin(), carried[table].end(), rows.begin(), rows.end()));
        EXPECT_TRUE(std::includes(whole_rows[table].begin(), whole_rows[table].end(), carried[table].begin(),
                                  carried[table].end()));
    }
    // A new database has rows of its own (its settings): those of the damaged file are
    // not carried over.
    std::size_t rows_of_its_own = 0;
    {
        const fs::path fresh = folder.path() / L"fresh.db";
        { HistoryStore created(fresh, StoreOpenMode::writer); }
        PlainReader reader(fresh, SQLITE_OPEN_READONLY);
        for (const TableShape& table : carried_tables(reader)) {
            rows_of_its_own += reader.rows(table.select_rows()).size();
        }
    }
    EXPECT_EQ(carried_rows, rows_in_new_database - rows_of_its_own);
    // The fixture is worth its name: much but not all of the history was readable.
    EXPECT_GT(readable["network_flow"].size(), 1000u);
    EXPECT_LT(readable["network_flow"].size(), whole_rows["network_flow"].size());
    EXPECT_FALSE(fs::exists(folder.path() / L"vantrel.db.recovered"));
}

// When nothing of the damaged file can be read, the new database stands empty, and the log
// says why.
TEST(HistoryRecoveryTest, UnreadableFileLeavesTheNewDatabaseEmptyAndSaysWhy) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    testing::write_text_file(path, std::string(8192, 'n'));
    const testing::AgentLogMark log_mark;
    HistoryStore store(path, StoreOpenMode::writer);
    ASSERT_TRUE(store.set_aside());
    const SetAsideDatabase& set_aside = *store.set_aside();
    EXPECT_EQ(set_aside.rows_carried_over, 0u);
    EXPECT_TRUE(set_aside.failure.starts_with("SQLite recovery failed")) << set_aside.failure;
    EXPECT_EQ(set_aside_log_line(set_aside), "History database damaged; set aside as " +
                                                 sqlite_file_name(set_aside.backup) +
                                                 "; nothing carried over: " + set_aside.failure);
    EXPECT_NE(log_mark.logged_since().find(set_aside_log_line(set_aside)), std::string::npos);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow;"), 0);
    EXPECT_EQ(store.query_text("PRAGMA quick_check;"), "ok");
    EXPECT_FALSE(fs::exists(folder.path() / L"vantrel.db.recovered"));
}

// A sound database opens as it is: nothing is set aside, nothing logged.
TEST(HistoryRecoveryTest, SoundDatabaseIsNotSetAside) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    { HistoryStore created(path, StoreOpenMode::writer); }
    HistoryStore store(path, StoreOpenMode::writer);
    EXPECT_FALSE(store.set_aside());
}

// A copy that cannot be read changes nothing in the new database: it stays empty.
TEST(HistoryRecoveryTest, CopyThatCannotBeReadLeavesTheStoreAsItWas) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::writer);
    const fs::path copy = folder.path() / L"copy.db";
    testing::write_text_file(copy, std::string(8192, 'n'));
    EXPECT_ANY_THROW(carry_over_rows(store, copy));
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow;"), 0);
    EXPECT_EQ(store.query_int64("PRAGMA foreign_keys;"), 1);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM pragma_database_list WHERE name='recovered';"), 0);
}

// Rows of the copy whose parent row was lost are left out, so every foreign key holds;
// columns the copy lacks take their defaults.
TEST(HistoryRecoveryTest, RowsWithoutTheirParentAreLeftOut) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::writer);
    const fs::path copy = folder.path() / L"copy.db";
    {
        PlainReader raw(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_EQ(raw.exec("CREATE TABLE application(id INTEGER PRIMARY KEY,application_key TEXT NOT NULL UNIQUE);"
                           "CREATE TABLE application_snapshot(id INTEGER PRIMARY KEY,application_id INTEGER NOT NULL,"
                           "image_path TEXT NOT NULL,display_name TEXT NOT NULL,publisher TEXT NOT NULL,"
                           "product_version TEXT NOT NULL,signature_status INTEGER NOT NULL,icon_hash TEXT NOT NULL,"
                           "icon_path TEXT NOT NULL,completeness INTEGER NOT NULL);"
                           "INSERT INTO application VALUES(1,'file:c:\\a.exe');"
                           "INSERT INTO application_snapshot VALUES(10,1,'c:\\a.exe','A','P','1',0,'','',1);"
                           "INSERT INTO application_snapshot VALUES(11,2,'c:\\b.exe','B','P','1',0,'','',1);"),
                  SQLITE_OK);
    }
    EXPECT_EQ(carry_over_rows(store, copy), 2u);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM application_snapshot WHERE id=10;"), 1);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM application_snapshot WHERE id=11;"), 0);
    EXPECT_EQ(store.query_text("SELECT display_name IS NULL FROM application WHERE id=1;"), "1");
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM pragma_foreign_key_check;"), 0);
    EXPECT_EQ(store.query_int64("PRAGMA foreign_keys;"), 1);
}

}  // namespace
}  // namespace vantrel
