#include "agent/store/salvage/history_salvage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/policies/policy_record_file.h"
#include "agent/store/rows/history_rollups.h"
#include "agent/store/rows/history_writer.h"
#include "agent/store/rows/schema_migrations.h"
#include "agent/store/salvage/salvage_carry_over.h"
#include "agent/store/salvage/salvage_read_out.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"
#include "agent/store/sqlite/write_ahead_log.h"
#include "agent/store/store_test_support.h"
#include "base/json_writer.h"
#include "base/unique_handle.h"
#include "support/agent/agent_log_file.h"
#include "support/agent/block_policy.h"
#include "support/agent/held_file.h"
#include "support/agent/history_rows.h"
#include "support/agent/other_program_locks.h"
#include "support/agent/told_salvage.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::every_row;
using testing::files_starting;
using testing::history_copy;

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

// The tables whose rows name rows of others: a row comes over only with those it names.
bool names_other_rows(const std::string& table) {
    static const std::set<std::string> tables = {
        "application_snapshot",  "network_flow", "activity_session",    "traffic_bucket",
        "foreground_interval",   "observation",  "network_flow_origin", "activity_session_origin",
        "network_policy_subject"};
    return tables.contains(table);
}

// A column that a row comes over without when the row it names was lost: rows are compared
// without it.
bool may_be_forgotten(const std::string& table, const std::string& column) {
    return table == "activity_session" && (column == "application_snapshot_id" || column == "snapshot_completeness");
}

// The tables whose rows a new database takes from a damaged one: all but the rollups and the
// salvage's own.
std::vector<TableShape> carried_tables(PlainReader& reader) {
    std::vector<TableShape> tables;
    for (const auto& table : reader.rows("SELECT name,sql LIKE '%WITHOUT ROWID%' FROM sqlite_schema WHERE type='table' "
                                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name;")) {
        if (is_rollup_table(table[0]) || is_salvage_table(table[0])) {
            continue;
        }
        TableShape shape{table[0], {"rowid"}, ""};
        if (table[1] == "1") {
            shape.key.clear();
        }
        for (const auto& column :
             reader.rows("SELECT name,pk FROM pragma_table_info('" + table[0] + "') ORDER BY cid;")) {
            if (!may_be_forgotten(table[0], column[0])) {
                shape.row += (shape.row.empty() ? "quote(\"" : "||','||quote(\"") + column[0] + "\")";
            }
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

// Writes 500 flows a step (about 5000 by default) with their sessions and buckets as the
// agent's writer does, with the user's retention of 7 days, and leaves every row closed and
// the whole history in the database file itself.
void write_history(const fs::path& database, std::uint64_t steps = 10) {
    {
        HistoryStore store(database, StoreOpenMode::writer);
        HistoryWriter writer(store, &fixed_clock, ProcessKey{4242, t0});
        for (std::uint64_t step = 0; step < steps; ++step) {
            writer.persist(busy_step(1 + step * 500, 500, step), {});
        }
        store.set_retention_days(7);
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

// Every row of the file outside the rollups.
std::size_t rows_outside_rollups(const fs::path& database) {
    PlainReader reader(database, SQLITE_OPEN_READONLY);
    std::size_t rows = 0;
    for (const TableShape& table : carried_tables(reader)) {
        rows += reader.rows(table.select_rows()).size();
    }
    return rows;
}

// What SQLite's recovery reads of a damaged file, into a file of its own.
void recover_into(const fs::path& damaged, const fs::path& copy) {
    sqlite3* connection = nullptr;
    const std::u8string name = damaged.u8string();
    ASSERT_EQ(sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &connection, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    recover_readable_rows(connection, copy, nullptr);
    sqlite3_close(connection);
}

std::uint32_t big_endian(const std::string& bytes, std::size_t offset, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

std::size_t page_size(const std::string& file) {
    const std::uint32_t size = big_endian(file, 16, 2);
    return size == 1 ? 65536 : size;
}

std::uint32_t root_page(const fs::path& database, const std::string& name) {
    PlainReader reader(database, SQLITE_OPEN_READONLY);
    const auto rows = reader.rows("SELECT rootpage FROM sqlite_schema WHERE name='" + name + "';");
    return rows.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(rows.at(0).at(0)));
}

// The page that holds the rows of `table` with the highest ids: the last leaf of its tree,
// reached from the root through the right-most child of each inner page.
std::uint32_t newest_rows_page(const fs::path& database, const std::string& table) {
    constexpr unsigned char inner_table_page = 0x05;
    const std::string file = testing::read_text_file(database);
    std::uint32_t page = root_page(database, table);
    for (;;) {
        const std::size_t header = (page - 1) * page_size(file) + (page == 1 ? 100 : 0);
        if (static_cast<unsigned char>(file.at(header)) != inner_table_page) {
            return page;
        }
        page = big_endian(file, header + 8, 4);
    }
}

// Fills a page of a database file with zeros, as a disk that lost it would leave it.
void wipe_page(const fs::path& database, std::uint32_t page) {
    ASSERT_GT(page, 1u);
    std::string file = testing::read_text_file(database);
    const std::size_t size = page_size(file);
    file.replace((page - 1) * size, size, size, '\0');
    testing::write_text_file(database, file);
}

// How the rows of one kind name their owners: each row's identity, then each owner as
// text, "none" when the row names none and "missing" when it names a row that is not there.
struct OwnerQuery {
    const char* kind;
    const char* sql;
    std::vector<bool> may_be_forgotten;  // per owner: a row may keep going without it
};

const std::vector<OwnerQuery>& owner_queries() {
    static const std::vector<OwnerQuery> queries = {
        {"flow",
         "SELECT f.bytes_sent,IFNULL(a.application_key,'missing'),IFNULL(p.pid||':'||p.start_utc_100ns,'missing'),"
         "CASE WHEN f.local_endpoint_id IS NULL THEN 'none' ELSE IFNULL(hex(l.address)||':'||l.port,'missing') END,"
         "CASE WHEN f.remote_endpoint_id IS NULL THEN 'none' ELSE IFNULL(hex(r.address)||':'||r.port,'missing') END "
         "FROM network_flow f LEFT JOIN application a ON a.id=f.application_id LEFT JOIN process_instance p ON "
         "p.id=f.process_instance_id LEFT JOIN remote_endpoint l ON l.id=f.local_endpoint_id LEFT JOIN remote_endpoint "
         "r ON r.id=f.remote_endpoint_id;",
         {false, false, true, true}},
        {"session",
         "SELECT s.bytes_sent,IFNULL(a.application_key,'missing'),CASE WHEN s.application_snapshot_id IS NULL THEN "
         "'none' ELSE IFNULL(d.display_name||' of '||d.application_id,'missing') END FROM activity_session s LEFT JOIN "
         "application a ON a.id=s.application_id LEFT JOIN application_snapshot d ON d.id=s.application_snapshot_id;",
         {false, true}},
        {"bucket",
         "SELECT b.bytes_sent,IFNULL(a.application_key,'missing') FROM traffic_bucket b LEFT JOIN application a ON "
         "a.id=b.application_id;",
         {false}},
        {"foreground interval",
         "SELECT i.started_utc_100ns,IFNULL(p.pid||':'||p.start_utc_100ns,'missing') FROM foreground_interval i LEFT "
         "JOIN process_instance p ON p.id=i.process_instance_id;",
         {false}},
    };
    return queries;
}

std::map<std::string, std::vector<std::string>> owners_by_identity(const fs::path& database, const OwnerQuery& query) {
    PlainReader reader(database, SQLITE_OPEN_READONLY);
    std::map<std::string, std::vector<std::string>> owners;
    for (auto& row : reader.rows(query.sql)) {
        owners[row.at(0)] = std::vector<std::string>(row.begin() + 1, row.end());
    }
    return owners;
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
    std::size_t left_out_rows = 0;
    {
        testing::ToldSalvage told;
        HistoryStore store(damaged, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        const SalvageReport& salvaged = *told.salvage();
        EXPECT_EQ(salvaged.failure, "");
        EXPECT_EQ(salvaged.backup.parent_path(), folder.path());
        EXPECT_TRUE(salvaged.backup.filename().wstring().starts_with(L"vantrel.db.corrupt-"));
        EXPECT_EQ(fs::file_size(salvaged.backup), fs::file_size(reference));  // set aside as it was found
        EXPECT_EQ(store.query_text("PRAGMA quick_check;"), "ok");
        EXPECT_EQ(store.query_int64("PRAGMA user_version;"), 17);
        EXPECT_TRUE(rollups_current(store));
        EXPECT_EQ(store.retention_days(), 7u);
        const std::string line = "History database damaged; set aside as " + sqlite_file_name(salvaged.backup) + "; " +
                                 std::to_string(salvaged.rows_carried) + " rows carried over, " +
                                 std::to_string(salvaged.rows_left_out) + " rows left out";
        EXPECT_EQ(salvage_log_line(salvaged), line);
        EXPECT_NE(log_mark.logged_since().find("[ERROR] [AgentService] " + line + "\n"), std::string::npos);
        carried_rows = salvaged.rows_carried;
        left_out_rows = salvaged.rows_left_out;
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
        const std::vector<std::string>& mine = carried[table];
        rows_in_new_database += mine.size();
        // Nothing that was not in the file.
        EXPECT_TRUE(std::includes(whole_rows[table].begin(), whole_rows[table].end(), mine.begin(), mine.end()));
        if (names_other_rows(table)) {
            // Those whose named rows were lost stayed behind (no carried row names a missing
            // one, below), so each carried row is one the reader finds.
            if (!without_rowid[table]) {
                EXPECT_TRUE(std::includes(rows.begin(), rows.end(), mine.begin(), mine.end()));
            }
            continue;
        }
        if (!without_rowid[table]) {
            EXPECT_EQ(mine, rows);
            continue;
        }
        // A table without row ids keeps rows in its inner pages too, and a lookup descends
        // past them to the leaves: one whose leaf is lost misses a row the pages still hold.
        // Every row the reader finds is carried over.
        EXPECT_TRUE(std::includes(mine.begin(), mine.end(), rows.begin(), rows.end()));
    }
    for (const OwnerQuery& query : owner_queries()) {
        for (const auto& [identity, owners] : owners_by_identity(damaged, query)) {
            EXPECT_EQ(std::count(owners.begin(), owners.end(), "missing"), 0) << query.kind << " " << identity;
        }
    }
    // Every row of the new database came from the damaged file, its settings too, and the
    // counts add up to what SQLite's recovery reads of it.
    EXPECT_EQ(carried_rows, rows_in_new_database);
    const fs::path held = folder.path() / L"held.db";
    recover_into(reference, held);
    EXPECT_EQ(carried_rows + left_out_rows, rows_outside_rollups(held));
    // The fixture is worth its name: much but not all of the history was readable, and some
    // of it named rows that were not.
    EXPECT_GT(left_out_rows, 0u);
    EXPECT_GT(readable["network_flow"].size(), 1000u);
    EXPECT_LT(readable["network_flow"].size(), whole_rows["network_flow"].size());
    EXPECT_FALSE(fs::exists(folder.path() / L"vantrel.db.recovered"));
}

// A small history written as the agent's writer writes it, wholly in the database file.
void write_small_history(const fs::path& database) {
    {
        HistoryStore store(database, StoreOpenMode::writer);
        HistoryWriter writer(store, &fixed_clock, ProcessKey{4242, t0});
        writer.persist(busy_step(1, 50, 0), {});
    }
    PlainReader reader(database, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(reader.opened());
    ASSERT_EQ(reader.exec("PRAGMA wal_checkpoint(TRUNCATE);"), SQLITE_OK);
}

// When nothing of the damaged file can be read, the new database stands empty, and the
// set-aside says so and why, once in the log: not that nothing was left out, as every row
// of the old file stays in the kept file only.
TEST(HistoryRecoveryTest, UnreadableFileLeavesTheNewDatabaseEmptyAndSaysItsRowsCouldNotBeRead) {
    const struct {
        const char* name;
        void (*damage)(const fs::path& database);
    } cases[] = {
        {"a file that was never a database",
         [](const fs::path& database) { testing::write_text_file(database, std::string(8192, 'n')); }},
        {"a history whose first page was overwritten",
         [](const fs::path& database) {
             write_small_history(database);
             std::string file = testing::read_text_file(database);
             file.replace(0, page_size(file), page_size(file), '\xa5');
             testing::write_text_file(database, file);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const testing::TemporaryFolder folder;
        const fs::path path = folder.path() / L"vantrel.db";
        test.damage(path);
        const testing::AgentLogMark log_mark;
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        const SalvageReport& salvaged = *told.salvage();
        EXPECT_TRUE(salvaged.rows_unreadable);
        EXPECT_EQ(salvaged.failure, "SQLite recovery failed: file is not a database");
        EXPECT_EQ(salvaged.rows_carried, 0u);
        const std::string line = "History database damaged; set aside as " + sqlite_file_name(salvaged.backup) +
                                 "; its rows could not be read: SQLite recovery failed: file is not a database";
        EXPECT_EQ(salvage_log_line(salvaged), line);
        const std::string logged = log_mark.logged_since_naming(sqlite_file_name(folder.path()));
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
        EXPECT_EQ(logged.find("file is not a database"), logged.rfind("file is not a database")) << logged;
        EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow;"), 0);
        EXPECT_EQ(store.query_text("PRAGMA quick_check;"), "ok");
        EXPECT_FALSE(fs::exists(folder.path() / L"vantrel.db.recovered"));
    }
}

// A sound database opens as it is: nothing is set aside, nothing logged.
TEST(HistoryRecoveryTest, SoundDatabaseIsNotSetAside) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    { HistoryStore created(path, StoreOpenMode::writer); }
    testing::ToldSalvage told;
    HistoryStore store(path, StoreOpenMode::writer, told.options());
    EXPECT_FALSE(told.salvage());
}

// Carries the rows of `copy` into `store` and ends the salvage, as a writer's open does once its
// copy is read out.
SalvageReport carry_and_end(HistoryStore& store, const fs::path& copy, const SalvagePlan& plan) {
    const SalvageStepTeller steps(nullptr);
    CarryOver carrying(store, plan.damaged_file, steps);
    const CarryOutcome outcome = carrying.carry(copy, plan, CopyDamage::ends_the_salvage);
    carrying.restore_indexes();
    StoreTransaction transaction(store);
    carrying.end(outcome);
    transaction.commit();
    return carrying.report();
}

// A copy that cannot be read changes nothing in the new database: it stays empty.
TEST(HistoryRecoveryTest, CopyThatCannotBeReadLeavesTheStoreAsItWas) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::writer);
    const fs::path copy = folder.path() / L"copy.db";
    testing::write_text_file(copy, std::string(8192, 'n'));
    const SalvageReport salvaged = carry_and_end(store, copy, SalvagePlan{folder.path() / L"damaged.db"});
    EXPECT_NE(salvaged.failure, "");
    EXPECT_TRUE(salvaged.rows_unreadable) << "not even counted";
    EXPECT_EQ(salvaged.rows_carried, 0u);
    EXPECT_EQ(salvaged.rows_left_out, 0u);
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
                           "INSERT INTO application_snapshot VALUES(11,2,'c:\\b.exe','B','P','1',0,'','',1);"
                           "PRAGMA user_version=17;"),
                  SQLITE_OK);
    }
    const SalvageReport salvaged = carry_and_end(store, copy, SalvagePlan{folder.path() / L"damaged.db"});
    EXPECT_EQ(salvaged.failure, "");
    EXPECT_EQ(salvaged.rows_carried, 2u);
    EXPECT_EQ(salvaged.rows_left_out, 1u);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM application_snapshot WHERE id=10;"), 1);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM application_snapshot WHERE id=11;"), 0);
    EXPECT_EQ(store.query_text("SELECT display_name IS NULL FROM application WHERE id=1;"), "1");
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM pragma_foreign_key_check;"), 0);
    EXPECT_EQ(store.query_int64("PRAGMA foreign_keys;"), 1);
}

// A history in which every row tells by its bytes (or its start) which one it is, and whose
// tables of owners span several pages: each agent run (`generation`) has applications of
// its own, and each step flows with endpoints of their own, processes that flows share,
// and each application's session, bucket and description. Applications and processes are
// first named in an order other than the endpoints' and descriptions', so that losing the
// newest rows of one owner table leaves rows whose other owners were kept.
struct OwnedStep {
    CollectorSnapshot snapshot;
    std::vector<ApplicationSnapshotRow> rows;
};

constexpr std::uint64_t owned_applications = 150;
constexpr std::uint64_t owned_flows_per_step = 300;
constexpr std::uint64_t owned_processes = 400;

ApplicationKey owned_application_key(std::uint64_t generation, std::uint64_t application) {
    return L"file:c:\\programs\\vendor " + std::to_wstring(generation) + L"-" + std::to_wstring(application) +
           L"\\application.exe";
}

OwnedStep owned_step(std::uint64_t generation, std::uint64_t step) {
    const std::uint64_t index = generation * 10 + step;
    OwnedStep owned;
    CollectorSnapshot& snapshot = owned.snapshot;
    for (std::uint64_t number = index * owned_flows_per_step; number < (index + 1) * owned_flows_per_step; ++number) {
        NetworkFlow flow;
        flow.id = number + 1;
        flow.process = {static_cast<std::uint32_t>(10000 + generation * 1000 + number % owned_processes), t0};
        flow.application = owned_application_key(generation, number * 37 % owned_applications);
        const auto high = static_cast<std::uint8_t>(number >> 8);
        const auto low = static_cast<std::uint8_t>(number);
        flow.local = make_ipv4_endpoint({10, 1, high, low}, 50000);
        flow.remote = make_ipv4_endpoint({93, 184, high, low}, 443);
        flow.startedUtc100ns = t0 + number * one_second;
        flow.endedUtc100ns = flow.startedUtc100ns + 5 * one_second;
        flow.bytesSent = 1000000 + number;
        snapshot.flows.push_back(flow);
        ForegroundInterval interval;
        interval.process = flow.process;
        interval.state = 1;
        interval.startedUtc100ns = flow.startedUtc100ns;
        interval.endedUtc100ns = flow.startedUtc100ns + one_second;
        snapshot.foregroundIntervals.push_back(interval);
    }
    for (std::uint64_t application = owned_applications; application-- > 0;) {
        const ApplicationKey key = owned_application_key(generation, application);
        ActivitySession session;
        session.id = index * owned_applications + application + 1;
        session.application = key;
        session.startedUtc100ns = t0 + index * 1000 * one_second;
        session.endedUtc100ns = session.startedUtc100ns + one_second;
        session.bytesSent = 2000000 + index * 1000 + application;
        snapshot.sessions.push_back(session);
        TrafficBucket bucket;
        bucket.application = key;
        bucket.utcSecond = unix_second(t0) + index;
        bucket.bytesSent = 3000000 + index * 1000 + application;
        snapshot.buckets.push_back(bucket);
        ApplicationSnapshotRow row;
        row.key = key;
        row.display_name = L"Application " + std::to_wstring(generation) + L"-" + std::to_wstring(application);
        row.image_path = L"c:\\programs\\application.exe";
        row.metadata_resolved = true;
        owned.rows.push_back(row);
    }
    snapshot.health.etwActive = true;
    snapshot.health.snapshotAvailable = true;
    return owned;
}

// A file cut short, or with pages overwritten, loses the newest rows of the tables that
// others name by id; ids are handed out again after the highest, so a row carried over
// without its owner would show under whatever the next rows written take that id for.
TEST(HistoryRecoveryTest, CarriedRowsKeepTheirOwnersWhenTheNewestOwnersWereLost) {
    const testing::TemporaryFolder folder;
    const fs::path original = folder.path() / L"original.db";
    {
        HistoryStore store(original, StoreOpenMode::writer);
        HistoryWriter writer(store, &fixed_clock, ProcessKey{4242, t0});
        for (std::uint64_t step = 0; step < 2; ++step) {
            const OwnedStep owned = owned_step(0, step);
            writer.persist(owned.snapshot, owned.rows);
        }
    }
    const fs::path damaged = folder.path() / L"vantrel.db";
    fs::copy_file(original, damaged);
    const std::vector<std::string> owner_tables = {"application", "process_instance", "remote_endpoint",
                                                   "application_snapshot"};
    for (const std::string& table : owner_tables) {
        wipe_page(damaged, newest_rows_page(damaged, table));
    }
    // The fixture is worth its name: what SQLite still reads of the file names owners that
    // were lost, by each kind of reference, and every owner table kept some rows.
    {
        const fs::path readable = folder.path() / L"readable.db";
        recover_into(damaged, readable);
        PlainReader reader(readable, SQLITE_OPEN_READONLY);
        for (const char* orphans :
             {"SELECT count(*) FROM network_flow WHERE application_id NOT IN (SELECT id FROM application);",
              "SELECT count(*) FROM network_flow WHERE process_instance_id NOT IN (SELECT id FROM process_instance);",
              "SELECT count(*) FROM network_flow WHERE remote_endpoint_id NOT IN (SELECT id FROM remote_endpoint) AND "
              "application_id IN (SELECT id FROM application) AND process_instance_id IN (SELECT id FROM "
              "process_instance);",
              "SELECT count(*) FROM activity_session WHERE application_id NOT IN (SELECT id FROM application);",
              "SELECT count(*) FROM activity_session WHERE application_snapshot_id NOT IN (SELECT id FROM "
              "application_snapshot) AND application_id IN (SELECT id FROM application);",
              "SELECT count(*) FROM traffic_bucket WHERE application_id NOT IN (SELECT id FROM application);",
              "SELECT count(*) FROM foreground_interval WHERE process_instance_id NOT IN (SELECT id FROM "
              "process_instance);"}) {
            EXPECT_NE(reader.rows(orphans).at(0).at(0), "0") << orphans;
        }
        for (const std::string& table : owner_tables) {
            EXPECT_NE(reader.rows("SELECT count(*) FROM " + table + ";").at(0).at(0), "0") << table;
        }
    }

    {
        testing::ToldSalvage told;
        HistoryStore store(damaged, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        ASSERT_EQ(told.salvage()->failure, "");
        // The ids the next rows take are those of lost rows.
        PlainReader whole(original, SQLITE_OPEN_READONLY);
        for (const std::string& table : owner_tables) {
            EXPECT_LT(store.query_int64("SELECT max(id) FROM " + table + ";"),
                      std::stoll(whole.rows("SELECT max(id) FROM " + table + ";").at(0).at(0)))
                << table;
        }
        HistoryWriter writer(store, &fixed_clock, ProcessKey{4343, t0 + 1});
        const OwnedStep later = owned_step(1, 0);
        writer.persist(later.snapshot, later.rows);
    }

    for (const OwnerQuery& query : owner_queries()) {
        SCOPED_TRACE(query.kind);
        const auto written = owners_by_identity(original, query);
        std::size_t carried = 0;
        for (const auto& [identity, owners] : owners_by_identity(damaged, query)) {
            const auto found = written.find(identity);
            if (found == written.end()) {
                continue;  // written after the salvage
            }
            ++carried;
            for (std::size_t owner = 0; owner < owners.size(); ++owner) {
                if (!(query.may_be_forgotten[owner] && owners[owner] == "none")) {
                    EXPECT_EQ(owners[owner], found->second[owner]) << identity;
                }
            }
        }
        EXPECT_GT(carried, 0u);
    }
}

// Damages a database file without losing a row: the first page of an index is wiped,
// which SQLite's check finds and its recovery, reading tables only, does without.
void damage_an_index(const fs::path& database) {
    wipe_page(database, root_page(database, "ix_traffic_bucket_utc"));
}

// Every case has an application, a process instance, two endpoints, a description, a flow,
// a session and a policy, each with the id 1; the id 9 names a row that was lost.
constexpr const char* rows_every_case_has =
    "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\a.exe');"
    "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,100,5);"
    "INSERT INTO remote_endpoint(id,family,address,scope_id,port) VALUES(1,4,X'5DB8D822',0,443),"
    "(2,4,X'0A000002',0,50000);"
    "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,product_version,"
    "signature_status,icon_hash,icon_path,completeness) VALUES(1,1,'c:\\a.exe','A','P','1',1,'','',1);"
    "INSERT INTO network_flow(id,process_instance_id,application_id,local_endpoint_id,remote_endpoint_id,protocol,"
    "started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(1,1,1,2,1,6,10,20,1,1,0);"
    "INSERT INTO activity_session(id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,"
    "application_snapshot_id,snapshot_completeness) VALUES(1,1,10,20,1,1,1,1);"
    "INSERT INTO network_policy(policy_id,scope,application_key,display_name,desired_state,created_utc_100ns,"
    "updated_utc_100ns,source_surface,enforcement_state) VALUES('p1',0,'file:c:\\a.exe','A',1,1,1,'test',3);";

// A second flow, of the process instance, application, local and remote endpoint given.
std::string second_flow(const std::string& process, const std::string& application, const std::string& local,
                        const std::string& remote) {
    return "INSERT INTO network_flow(id,process_instance_id,application_id,local_endpoint_id,remote_endpoint_id,"
           "protocol,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(2," +
           process + "," + application + "," + local + "," + remote + ",6,11,20,1,1,0);";
}

std::string second_session(const std::string& application, const std::string& description) {
    return "INSERT INTO activity_session(id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,"
           "bytes_received,application_snapshot_id,snapshot_completeness) VALUES(2," +
           application + ",11,20,1,1," + description + ",3);";
}

struct SalvageCase {
    const char* name;
    std::string rows;    // besides those every case has
    const char* check;   // a query on the new database
    const char* answer;  // its one value
    std::uint64_t rows_left_out;
};

TEST(HistoryRecoveryTest, RowsComeOverOnlyWithTheRowsTheyName) {
    const std::vector<SalvageCase> cases = {
        {"a flow whose application was lost", second_flow("1", "9", "2", "1"),
         "SELECT count(*) FROM network_flow WHERE id=2;", "0", 1},
        {"a flow whose process instance was lost", second_flow("9", "1", "2", "1"),
         "SELECT count(*) FROM network_flow WHERE id=2;", "0", 1},
        {"a flow whose remote endpoint was lost", second_flow("1", "1", "2", "9"),
         "SELECT count(*) FROM network_flow WHERE id=2;", "0", 1},
        {"a flow whose local endpoint was lost", second_flow("1", "1", "9", "1"),
         "SELECT count(*) FROM network_flow WHERE id=2;", "0", 1},
        {"a flow without a remote endpoint", second_flow("1", "1", "2", "NULL"),
         "SELECT quote(local_endpoint_id)||','||quote(remote_endpoint_id) FROM network_flow WHERE id=2;", "2,NULL", 0},
        {"a session whose application was lost", second_session("9", "NULL"),
         "SELECT count(*) FROM activity_session WHERE id=2;", "0", 1},
        {"a session whose description was lost", second_session("1", "9"),
         "SELECT quote(application_snapshot_id)||','||snapshot_completeness FROM activity_session WHERE id=2;",
         "NULL,0", 0},
        {"a bucket whose application was lost",
         "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
         "VALUES(9,100,1,1,1);",
         "SELECT count(*) FROM traffic_bucket;", "0", 1},
        {"a foreground interval whose process instance was lost",
         "INSERT INTO foreground_interval(process_instance_id,state,started_utc_100ns,ended_utc_100ns) "
         "VALUES(9,1,10,20);",
         "SELECT count(*) FROM foreground_interval;", "0", 1},
        {"an observation whose flow was lost",
         "INSERT INTO observation(flow_id,utc_100ns,kind,confidence) VALUES(9,10,1,1);",
         "SELECT count(*) FROM observation;", "0", 1},
        {"a flow's collector id whose flow was lost", "INSERT INTO network_flow_origin VALUES(4242,5,7,9);",
         "SELECT count(*) FROM network_flow_origin;", "0", 1},
        {"a session's collector id whose session was lost", "INSERT INTO activity_session_origin VALUES(4242,5,7,9);",
         "SELECT count(*) FROM activity_session_origin;", "0", 1},
        {"a description whose application was lost",
         "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,product_version,"
         "signature_status,icon_hash,icon_path,completeness) VALUES(2,9,'c:\\b.exe','B','P','1',1,'','',1);",
         "SELECT count(*) FROM application_snapshot WHERE id=2;", "0", 1},
        {"a policy's subject whose policy was lost",
         "INSERT INTO network_policy_subject VALUES('p9',0,'c:\\b.exe','c:\\b.exe');",
         "SELECT count(*) FROM network_policy_subject;", "0", 1},
        {"the user's settings",
         "UPDATE product_setting SET integer_value=7;INSERT INTO product_setting VALUES('laterSetting',12);",
         "SELECT group_concat(key||'='||integer_value,',') FROM (SELECT * FROM product_setting ORDER BY key);",
         "historyRetentionDays=7,laterSetting=12", 0},
    };
    const testing::TemporaryFolder templates;
    const fs::path every_case = templates.path() / L"every-case.db";
    {
        { HistoryStore created(every_case, StoreOpenMode::writer); }
        testing::RawDatabase raw(every_case);
        raw.exec(rows_every_case_has);
    }
    for (const SalvageCase& test : cases) {
        SCOPED_TRACE(test.name);
        const testing::TemporaryFolder folder;
        const fs::path path = folder.path() / L"vantrel.db";
        fs::copy_file(every_case, path);
        testing::RawDatabase(path).exec(test.rows);
        damage_an_index(path);
        std::uint64_t rows_carried = 0;
        {
            testing::ToldSalvage told;
            HistoryStore store(path, StoreOpenMode::writer, told.options());
            ASSERT_TRUE(told.salvage());
            EXPECT_EQ(store.query_text(test.check), test.answer);
            const SalvageReport& salvaged = *told.salvage();
            EXPECT_EQ(salvaged.failure, "");
            // Whatever was not lost came over.
            EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow WHERE id=1 AND application_id=1 AND "
                                        "process_instance_id=1 AND local_endpoint_id=2 AND remote_endpoint_id=1;"),
                      1);
            EXPECT_EQ(store.query_int64("SELECT count(*) FROM activity_session WHERE id=1 AND application_id=1 AND "
                                        "application_snapshot_id=1;"),
                      1);
            EXPECT_EQ(salvaged.rows_left_out, test.rows_left_out);
            rows_carried = salvaged.rows_carried;
        }
        EXPECT_EQ(rows_carried, rows_outside_rollups(path));
    }
}

// The rows of a file of an earlier build: an application, a process instance, an endpoint,
// a flow and a bucket keyed, as before schema version 10, by seconds since 1601.
constexpr const char* rows_of_an_earlier_build =
    "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\a.exe');"
    "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,100,5);"
    "INSERT INTO remote_endpoint(id,family,address,scope_id,port) VALUES(1,4,X'5DB8D822',0,443);"
    "INSERT INTO network_flow(id,process_instance_id,application_id,remote_endpoint_id,protocol,started_utc_100ns,"
    "ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(1,1,1,1,6,10,20,1,1,0);"
    "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
    "VALUES(1,13344473600,1,1,1);";

struct VersionCase {
    const char* name;
    int written_at;       // the schema the rows were written in
    int stated;           // the version the file states
    const char* buckets;  // the seconds of the buckets carried over
    std::optional<int> migrated_from;
    std::uint64_t rows_carried;
    std::uint64_t rows_left_out;
    const char* failure;
    const char* log_line_end;  // after the set-aside file
};

TEST(HistoryRecoveryTest, RowsOfAnotherSchemaVersionAreMigratedFirstOrLeftOut) {
    const std::vector<VersionCase> cases = {
        {"an earlier build's file", 9, 9, "1700000000", 9, 6, 0, "",
         "rows migrated from schema version 9; 6 rows carried over, 0 rows left out"},
        {"a later build's file", 17, 18, "", std::nullopt, 0, 6,
         "The damaged file's schema version 18 is newer than this build's 17",
         "nothing carried over, 6 rows left out: The damaged file's schema version 18 is newer than this build's 17"},
        {"a file of no known version", 17, -1, "", std::nullopt, 0, 6,
         "The damaged file's schema version -1 is unknown",
         "nothing carried over, 6 rows left out: The damaged file's schema version -1 is unknown"},
        {"a file whose rows cannot be migrated", 17, 0, "", std::nullopt, 0, 6,
         "The damaged file's rows could not be migrated from schema version 0: SQLite statement failed: table "
         "process_instance already exists",
         "nothing carried over, 6 rows left out: The damaged file's rows could not be migrated from schema version 0: "
         "SQLite statement failed: table process_instance already exists"},
    };
    for (const VersionCase& test : cases) {
        SCOPED_TRACE(test.name);
        const testing::TemporaryFolder folder;
        const fs::path path = folder.path() / L"vantrel.db";
        {
            auto earlier = HistoryStoreTestAccess::open_at_version(path, test.written_at);
            earlier->exec(rows_of_an_earlier_build);
            earlier->exec("PRAGMA user_version=" + std::to_string(test.stated) + ";");
        }
        damage_an_index(path);
        const testing::AgentLogMark log_mark;
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        const SalvageReport& salvaged = *told.salvage();
        EXPECT_EQ(salvaged.failure, test.failure);
        EXPECT_FALSE(salvaged.rows_unreadable) << "counted, if not carried";
        EXPECT_EQ(salvaged.migrated_from_schema_version, test.migrated_from);
        EXPECT_EQ(salvaged.rows_carried, test.rows_carried);
        EXPECT_EQ(salvaged.rows_left_out, test.rows_left_out);
        EXPECT_EQ(store.query_text("SELECT group_concat(utc_second) FROM traffic_bucket;"), test.buckets);
        EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow;"), test.rows_carried > 0 ? 1 : 0);
        EXPECT_EQ(store.query_int64("PRAGMA user_version;"), current_schema_version);
        const std::string line =
            "History database damaged; set aside as " + sqlite_file_name(salvaged.backup) + "; " + test.log_line_end;
        EXPECT_EQ(salvage_log_line(salvaged), line);
        EXPECT_NE(log_mark.logged_since().find(line), std::string::npos);
        // The copy went with the files its migration made beside it.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename().wstring().find(L".recovered"), std::wstring::npos);
        }
    }
}

// Counts the looks at the stop in each stage of a writer's open, and asks to stop from one of
// them on: the stop that a Ctrl+C, a service stop or a logoff asks for at that moment. It is
// both what the open tells its stages and the stop the store looks at (`options`).
class StoppingPreparation final : public testing::ToldSalvage, public StopLook {
public:
    struct StopAt {
        PreparationStage stage;
        std::size_t look;  // counted from 1 within the stage
    };

    explicit StoppingPreparation(std::optional<StopAt> stop_at = std::nullopt) : stop_at_(stop_at) {}

    void progress(PreparationStage stage, std::optional<std::uint32_t>, bool) override { stage_ = stage; }
    bool stop_requested() const noexcept override {
        const std::size_t look = ++looks_[stage_];
        if (stop_at_ && stop_at_->stage == stage_ && look >= stop_at_->look) {
            stopped_.store(true);
        }
        return stopped_.load();
    }
    // Not counted: the watch of the whole-file check asks at times of its own.
    bool stop_requested_elsewhere() const noexcept override { return stopped_.load(); }

    const std::map<PreparationStage, std::size_t>& looks() const noexcept { return looks_; }
    StoreOptions options() noexcept { return {.stop = this, .preparation = this}; }

private:
    std::optional<StopAt> stop_at_;
    PreparationStage stage_ = PreparationStage::checking;
    mutable std::map<PreparationStage, std::size_t> looks_;
    mutable std::atomic<bool> stopped_{false};
};

// Zeroes pages in the middle of a database file, as a disk that lost them would leave them.
void wipe_the_middle(const fs::path& database, std::uint32_t pages) {
    const auto middle = static_cast<std::uint32_t>(fs::file_size(database) / 4096 / 2);
    for (std::uint32_t page = middle; page < middle + pages; ++page) {
        wipe_page(database, page);
    }
}

// A history damaged in its middle, with flows enough for more than one round of the carry-over.
fs::path damaged_history(const fs::path& folder) {
    const fs::path damaged = folder / L"damaged.db";
    write_history(damaged, 25);
    wipe_the_middle(damaged, 8);
    return damaged;
}

const char* stage_name(PreparationStage stage) {
    switch (stage) {
    case PreparationStage::checking: return "checking";
    case PreparationStage::setting_aside: return "setting aside";
    case PreparationStage::creating: return "creating";
    case PreparationStage::upgrading: return "upgrading";
    case PreparationStage::carrying_over: return "carrying over";
    case PreparationStage::rebuilding_summaries: return "rebuilding summaries";
    }
    return "?";
}

// What a salvage of `damaged` that no stop comes upon does, in a folder of its own: its report,
// every row and the schema it leaves, and its looks at the stop in each stage.
struct UninterruptedSalvage {
    SalvageReport report;
    std::map<std::string, std::multiset<std::string>> rows;
    std::string schema;
    std::map<PreparationStage, std::size_t> looks;
};

UninterruptedSalvage salvage_without_a_stop(const fs::path& damaged, const fs::path& folder) {
    const fs::path path = history_copy(damaged, folder / L"uninterrupted");
    StoppingPreparation counting;
    UninterruptedSalvage salvage;
    {
        HistoryStore store(path, StoreOpenMode::writer, counting.options());
        if (counting.salvage()) {
            salvage.report = *counting.salvage();
        }
        salvage.schema = testing::normalised_schema(store);
    }
    salvage.rows = every_row(path);
    salvage.looks = counting.looks();
    return salvage;
}

// A stop at any moment of a salvage (the check, the read-out, just before the damaged file
// moves, the new file's schema, the carry-over, the rollups summed again) ends the writer's
// open at once, having moved nothing before the read-out is kept; the next open finishes the
// salvage with every row, rollup and count of the salvage that no stop came upon.
TEST(HistoryRecoveryTest, StopAtAnyMomentOfASalvageLeavesWhatTheNextOpenFinishesWithEveryRow) {
    using enum PreparationStage;
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    const SalvageReport& expected = uninterrupted.report;
    ASSERT_TRUE(expected.ended());
    ASSERT_EQ(expected.failure, "");
    ASSERT_GT(expected.rows_carried, 10000u);
    const auto& expected_rows = uninterrupted.rows;
    const std::string& expected_schema = uninterrupted.schema;
    {
        const testing::TemporaryFolder created;
        HistoryStore store(created.path() / L"vantrel.db", StoreOpenMode::writer);
        ASSERT_EQ(expected_schema, testing::normalised_schema(store)) << "the schema of a database never damaged";
    }
    ASSERT_GT(expected_rows.at("network_flow").size(), 10000u);
    // Each stage looks at the stop all through its work, not only as it begins. The check of a
    // damaged file ends at the damage; a sound one is checked whole below.
    for (const PreparationStage stage : {setting_aside, carrying_over, rebuilding_summaries}) {
        ASSERT_GE(uninterrupted.looks.count(stage) == 0 ? 0 : uninterrupted.looks.at(stage), 3u) << stage_name(stage);
    }

    int run = 0;
    for (const auto& [stage, looks] : uninterrupted.looks) {
        for (const std::size_t look : {std::size_t{1}, (looks + 1) / 2, looks}) {
            SCOPED_TRACE(std::string(stage_name(stage)) + ", look " + std::to_string(look) + " of " +
                         std::to_string(looks));
            const fs::path path = history_copy(damaged, folder.path() / std::to_wstring(++run));
            const std::string damaged_bytes = testing::read_text_file(path);
            StoppingPreparation stopping(StoppingPreparation::StopAt{stage, look});

            EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopping.options()), StoreWorkStopped);

            const bool before_the_move = stage == checking || stage == setting_aside;
            // The damaged file goes with its "-wal" and "-shm".
            EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), before_the_move ? 0u : 3u);
            if (before_the_move) {
                EXPECT_EQ(testing::read_text_file(path), damaged_bytes) << "the damaged file stays as it was";
            }
            {
                HistoryStore store(path, StoreOpenMode::writer);
                const std::optional<SalvageReport> salvage = unshown_salvage(store);
                ASSERT_TRUE(salvage);
                EXPECT_EQ(salvage->rows_carried, expected.rows_carried);
                EXPECT_EQ(salvage->rows_left_out, expected.rows_left_out);
                EXPECT_EQ(salvage->failure, "");
                EXPECT_TRUE(rollups_current(store));
                EXPECT_EQ(testing::normalised_schema(store), expected_schema) << "with every index built again";
            }
            EXPECT_TRUE(every_row(path) == expected_rows);
            EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), 3u);
            EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.recovered"), 0u);
        }
    }
}

// Copies the read-out makes go to a disk that takes no more pages: SQLite's own words for it.
class FullDiskUnderTheCopy {
public:
    FullDiskUnderTheCopy() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_connection)); }
    ~FullDiskUnderTheCopy() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_connection)); }
    FullDiskUnderTheCopy(const FullDiskUnderTheCopy&) = delete;
    FullDiskUnderTheCopy& operator=(const FullDiskUnderTheCopy&) = delete;

private:
    static int on_connection(sqlite3* connection, const char**, const void*) {
        if (std::string_view(sqlite3_db_filename(connection, "main")).ends_with(".recovered")) {
            sqlite3_exec(connection, "PRAGMA max_page_count=1;", nullptr, nullptr, nullptr);
        }
        return SQLITE_OK;
    }
};

// The system's file layer as the default one, except that every write to the read-out's copy
// fails as a failing disk fails it.
class FailingWritesUnderTheCopy {
public:
    FailingWritesUnderTheCopy() : below_(sqlite3_vfs_find(nullptr)), vfs_(*below_) {
        vfs_.zName = "failing-copy-writes";
        vfs_.pNext = nullptr;
        vfs_.pAppData = below_->pAppData;
        vfs_.xOpen = &open;
        layer() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingWritesUnderTheCopy() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(below_, 1);
        layer() = nullptr;
    }
    FailingWritesUnderTheCopy(const FailingWritesUnderTheCopy&) = delete;
    FailingWritesUnderTheCopy& operator=(const FailingWritesUnderTheCopy&) = delete;

private:
    static FailingWritesUnderTheCopy*& layer() {
        static FailingWritesUnderTheCopy* current = nullptr;
        return current;
    }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        FailingWritesUnderTheCopy& self = *layer();
        const int result = self.below_->xOpen(self.below_, name, file, flags, out_flags);
        if (result == SQLITE_OK && name != nullptr && std::string_view(name).ends_with(".recovered") &&
            file->pMethods != nullptr) {
            self.failing_ = *file->pMethods;
            self.failing_.xWrite = [](sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_IOERR_WRITE; };
            file->pMethods = &self.failing_;
        }
        return result;
    }

    sqlite3_vfs* below_;  // not owned
    sqlite3_vfs vfs_;
    sqlite3_io_methods failing_{};
};

// A read-out that fails for a reason that passes (a full disk, an I/O error) leaves the damaged
// file where and as it was, says SQLite's words, and keeps the last persistence off it; once
// the cause is gone the next open salvages it.
TEST(HistoryRecoveryTest, ReadOutThatFailsForAPassingReasonKeepsTheFileInPlaceForTheNextOpen) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>()> fail;
        int result_code;
        const char* words;
    } cases[] = {
        {"a full disk", [] { return std::make_shared<FullDiskUnderTheCopy>(); }, SQLITE_FULL,
         "database or disk is full"},
        {"an I/O error", [] { return std::make_shared<FailingWritesUnderTheCopy>(); }, SQLITE_IOERR_WRITE,
         "disk I/O error"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const testing::TemporaryFolder folder;
        const fs::path path = folder.path() / L"vantrel.db";
        write_history(path);
        cut_in_half(path);
        const std::string damaged_bytes = testing::read_text_file(path);
        {
            const std::shared_ptr<void> failing = test.fail();
            try {
                HistoryStore store(path, StoreOpenMode::writer);
                ADD_FAILURE() << "the open went through";
            } catch (const StoreError& error) {
                EXPECT_EQ(error.result_code(), test.result_code) << error.what();
                EXPECT_NE(std::string(error.what()).find(test.words), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(testing::read_text_file(path), damaged_bytes);
        EXPECT_EQ(files_starting(folder.path(), L"vantrel.db.corrupt-"), 0u);
        try {
            HistoryStore last_persistence(path, StoreOpenMode::unchecked_writer);
            ADD_FAILURE() << "the last persistence wrote into the damaged file";
        } catch (const StoreError& error) {
            EXPECT_STREQ(error.what(), "A salvage of the damaged history is under way");
        }

        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        EXPECT_FALSE(told.salvage()->rows_unreadable);
        EXPECT_GT(told.salvage()->rows_carried, 1000u);
        EXPECT_EQ(files_starting(folder.path(), L"vantrel.db.corrupt-"), 3u);
    }
}

// When the damaged file's log cannot be moved with it (another program holds it), the file
// goes back to its place: the log is never parted from its database. The next open, with
// the log free, moves both, without reading the file out again.
TEST(HistoryRecoveryTest, DamagedFileAndItsLogMoveTogetherOrNotAtAll) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    write_history(path);
    cut_in_half(path);
    const fs::path log = folder.path() / L"vantrel.db-wal";
    testing::write_text_file(log, "");
    const std::string damaged_bytes = testing::read_text_file(path);
    {
        // A holder that does not share deletion keeps the log from being renamed.
        const UniqueFileHandle holder(CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        try {
            HistoryStore store(path, StoreOpenMode::writer);
            ADD_FAILURE() << "the open went through";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.path1(), log) << error.what();
        }
        EXPECT_EQ(testing::read_text_file(path), damaged_bytes);
        EXPECT_TRUE(fs::exists(log));
        EXPECT_EQ(files_starting(folder.path(), L"vantrel.db.corrupt-"), 0u);
        EXPECT_EQ(files_starting(folder.path(), L"vantrel.db.recovered"), 1u) << "the read-out is kept";
    }
    StoppingPreparation counting;
    HistoryStore store(path, StoreOpenMode::writer, counting.options());
    ASSERT_TRUE(counting.salvage());
    EXPECT_GT(counting.salvage()->rows_carried, 1000u);
    EXPECT_TRUE(fs::exists(fs::path(counting.salvage()->backup) += L"-wal"));
    EXPECT_EQ(counting.looks().count(PreparationStage::checking), 0u) << "neither checked nor read out again";
}

// The first copy the read-out makes refuses every write (SQLITE_READONLY): a failure that
// neither passes by itself nor says the history is damaged.
class ReadOnlyFirstCopy {
public:
    ReadOnlyFirstCopy() {
        copies_.store(0);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_connection));
    }
    ~ReadOnlyFirstCopy() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_connection)); }
    ReadOnlyFirstCopy(const ReadOnlyFirstCopy&) = delete;
    ReadOnlyFirstCopy& operator=(const ReadOnlyFirstCopy&) = delete;

private:
    static int on_connection(sqlite3* connection, const char**, const void*) {
        if (std::string_view(sqlite3_db_filename(connection, "main")).ends_with(".recovered") &&
            copies_.fetch_add(1) == 0) {
            sqlite3_exec(connection, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
        }
        return SQLITE_OK;
    }
    static inline std::atomic<int> copies_{0};
};

// Only SQLite's verdict that the history is damaged makes its rows unreadable: a read-out that
// fails otherwise leaves the damaged file where it is, for the next open to salvage.
TEST(HistoryRecoveryTest, ReadOutFailingForAnotherReasonThanDamageKeepsTheFileInPlace) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    write_history(path, 4);
    wipe_the_middle(path, 4);
    const std::string damaged_bytes = testing::read_text_file(path);
    {
        const ReadOnlyFirstCopy read_only;
        EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer), StoreError);
    }
    EXPECT_EQ(files_starting(folder.path(), L"vantrel.db.corrupt-"), 0u);
    EXPECT_TRUE(testing::read_text_file(path) == damaged_bytes) << "the damaged file stays as it was";

    testing::ToldSalvage told;
    const HistoryStore store(path, StoreOpenMode::writer, told.options());
    ASSERT_TRUE(told.salvage());
    EXPECT_FALSE(told.salvage()->rows_unreadable);
    EXPECT_GT(told.salvage()->rows_carried, 1000u);
}

// Tells how often a writer's open told of a salvage, and holds the salvage's copy from the
// start of the carry-over on, when given one to hold.
class HoldingPreparation final : public testing::ToldSalvage {
public:
    explicit HoldingPreparation(std::optional<fs::path> copy = std::nullopt) : copy_(std::move(copy)) {}

    void progress(PreparationStage stage, std::optional<std::uint32_t>, bool) override {
        if (stage == PreparationStage::carrying_over && copy_ && !holder_) {
            holder_.emplace(*copy_);
        }
    }

    bool holding() const noexcept { return holder_ && holder_->held(); }
    void release() { holder_.reset(); }

private:
    std::optional<fs::path> copy_;
    std::optional<testing::HeldWithoutDeleteSharing> holder_;
};

std::int64_t flows_in(const fs::path& database) {
    PlainReader reader(database, SQLITE_OPEN_READONLY);
    return std::stoll(reader.rows("SELECT count(*) FROM network_flow;").at(0).at(0));
}

// Another program holds the salvage's copy as the salvage ends, so that it cannot be deleted.
// The salvage has ended all the same: the copy never stops a cheap reopen or the last
// persistence, is never carried or told again (after the user was shown the salvage and
// after a restart), and never causes the live history to be moved aside, also once the user
// deleted the kept damaged file. Its removal is tried at every open and logged once; it goes
// once the other program lets it.
TEST(HistoryRecoveryTest, CopyOutlivingItsSalvageIsRemovedLaterAndNeverTakenForASalvageUnderWay) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    const fs::path copy = folder.path() / L"vantrel.db.recovered";
    write_history(path, 4);
    wipe_the_middle(path, 4);
    const testing::AgentLogMark log_mark;
    HoldingPreparation holding(copy);
    fs::path backup;
    {
        HistoryStore store(path, StoreOpenMode::writer, {.preparation = &holding});
        ASSERT_TRUE(holding.salvage());
        backup = holding.salvage()->backup;
        mark_salvage_shown(store, holding.salvage()->completed_utc_100ns);
        HistoryWriter writer(store, &fixed_clock, ProcessKey{4242, t0});
        writer.persist(busy_step(100001, 50, 99), {});  // written after the salvage
    }
    ASSERT_TRUE(holding.holding());
    ASSERT_TRUE(fs::exists(copy)) << "the other program keeps it";
    EXPECT_EQ(holding.told(), 1u);
    const std::int64_t flows = flows_in(path);

    // The storage thread's cheap reopen after a passing failure, and the last persistence.
    EXPECT_NO_THROW(HistoryStore(path, StoreOpenMode::unchecked_writer));
    const struct {
        const char* name;
        std::function<void()> before;
    } starts[] = {
        {"a restart", [] {}},
        {"a restart after the user deleted the kept file",
         [&] {
             for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
                 fs::remove(backup.native() + suffix);
             }
         }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        start.before();
        HoldingPreparation restart;
        {
            const HistoryStore store(path, StoreOpenMode::writer, {.preparation = &restart});
            EXPECT_FALSE(restart.salvage());
        }
        EXPECT_EQ(restart.told(), 0u);
        EXPECT_GE(flows_in(path), flows) << "the live history kept";
    }
    EXPECT_EQ(files_starting(folder.path(), L"vantrel.db.corrupt-"), 0u) << "no file of the live history moved aside";
    const std::string logged = log_mark.logged_since();
    const std::string kept_line = "could not be deleted";
    EXPECT_NE(logged.find(kept_line), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kept_line), logged.rfind(kept_line)) << "logged once: " << logged;

    holding.release();
    { const HistoryStore store(path, StoreOpenMode::unchecked_writer); }
    EXPECT_FALSE(fs::exists(copy));
}

// The copy of a salvage that a stop ended during its carry-over is damaged or gone before the
// next start. The salvage goes on from the kept damaged file, read out again, and carries every
// row as an uninterrupted one does; without the kept file it ends with what it carried and
// why. Either way the indexes set aside are built again and the salvage is told.
TEST(HistoryRecoveryTest, CopyLostDuringTheCarryOverIsReadOutAgainFromTheKeptFileOrTheSalvageEndsReported) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    const SalvageReport& expected = uninterrupted.report;
    ASSERT_TRUE(expected.ended());
    const std::string& expected_schema = uninterrupted.schema;
    const auto& expected_rows = uninterrupted.rows;
    const std::size_t middle_look = (uninterrupted.looks.at(PreparationStage::carrying_over) + 1) / 2;

    const struct {
        const char* name;
        bool kept_file_lost;
        void (*lose)(const fs::path& copy);
    } cases[] = {
        {"the copy's plan overwritten", false,
         [](const fs::path& copy) { wipe_page(copy, root_page(copy, "salvage_plan")); }},
        {"the copy deleted", false, [](const fs::path& copy) { fs::remove(copy); }},
        {"the copy's plan overwritten and the kept file deleted", true,
         [](const fs::path& copy) { wipe_page(copy, root_page(copy, "salvage_plan")); }},
    };
    int run = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = history_copy(damaged, folder.path() / std::to_wstring(++run));
        StoppingPreparation stopping(StoppingPreparation::StopAt{PreparationStage::carrying_over, middle_look});
        EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopping.options()), StoreWorkStopped);
        const fs::path copy = path.parent_path() / L"vantrel.db.recovered";
        test.lose(copy);
        if (test.kept_file_lost) {
            for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path())) {
                if (entry.path().filename().wstring().starts_with(L"vantrel.db.corrupt-")) {
                    fs::remove(entry.path());
                }
            }
        }

        HoldingPreparation next_start;
        {
            HistoryStore store(path, StoreOpenMode::writer, {.preparation = &next_start});
            ASSERT_TRUE(next_start.salvage());
            const SalvageReport& salvage = *next_start.salvage();
            EXPECT_TRUE(salvage.ended());
            EXPECT_EQ(testing::normalised_schema(store), expected_schema) << "with every index built again";
            const std::optional<SalvageReport> unshown = unshown_salvage(store);
            ASSERT_TRUE(unshown);
            EXPECT_EQ(*unshown, salvage);
            if (test.kept_file_lost) {
                EXPECT_LT(salvage.rows_carried, expected.rows_carried);
                EXPECT_GT(salvage.rows_left_out, 0u);
                EXPECT_NE(salvage.failure.find("the damaged file is gone"), std::string::npos) << salvage.failure;
            } else {
                EXPECT_EQ(salvage.rows_carried, expected.rows_carried);
                EXPECT_EQ(salvage.failure, "");
            }
        }
        EXPECT_EQ(next_start.told(), 1u);
        if (!test.kept_file_lost) {
            EXPECT_TRUE(every_row(path) == expected_rows);
        }
        EXPECT_FALSE(fs::exists(copy));
    }
}

// A stop after the damaged file was moved aside and before the salvage kept its first report
// (while it counts the copy), and then the copy's plan damaged before the next start: the
// copy held the only way to the damaged file's rows, so the next open reads them out again
// from the kept file and tells the salvage, with every row an uninterrupted salvage carries.
TEST(HistoryRecoveryTest, CopyDamagedBeforeTheFirstReportIsReadOutAgainAndTheSalvageTold) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history(folder.path());
    const fs::path uninterrupted = history_copy(damaged, folder.path() / L"uninterrupted");
    SalvageReport expected;
    {
        testing::ToldSalvage told;
        const HistoryStore store(uninterrupted, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        expected = *told.salvage();
    }
    const auto expected_rows = every_row(uninterrupted);

    const fs::path path = history_copy(damaged, folder.path() / L"stopped");
    StoppingPreparation stopping(StoppingPreparation::StopAt{PreparationStage::carrying_over, 1});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopping.options()), StoreWorkStopped);
    ASSERT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), 3u) << "the damaged file moved aside";
    ASSERT_FALSE(latest_report(path)) << "the salvage kept a report already";
    const fs::path copy = path.parent_path() / L"vantrel.db.recovered";
    wipe_page(copy, root_page(copy, "salvage_plan"));

    HoldingPreparation next_start;
    {
        HistoryStore store(path, StoreOpenMode::writer, {.preparation = &next_start});
        ASSERT_TRUE(next_start.salvage()) << "the salvage was never told";
        EXPECT_TRUE(next_start.salvage()->ended());
        EXPECT_EQ(next_start.salvage()->rows_carried, expected.rows_carried);
        EXPECT_EQ(next_start.salvage()->failure, "");
        EXPECT_EQ(unshown_salvage(store), next_start.salvage());
    }
    EXPECT_EQ(next_start.told(), 1u);
    EXPECT_TRUE(every_row(path) == expected_rows);
}

// The copy's rows are damaged after a stop, its plan still readable: while counting them before
// the first report, or while carrying them in the middle of the salvage. The damaged file still
// holds them: the next open reads it out again and carries every row an uninterrupted salvage
// carries, each once, and says in the agent log that it read it out again.
TEST(HistoryRecoveryTest, ACopyWhoseRowsAreDamagedIsReadOutAgainAndEveryRowCarried) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    const SalvageReport& expected = uninterrupted.report;
    ASSERT_TRUE(expected.ended());
    const struct {
        const char* name;
        std::size_t stop_at_look;  // of the carry-over
    } cases[] = {
        {"before the first report", 1},
        {"in the middle of the carry-over", (uninterrupted.looks.at(PreparationStage::carrying_over) + 1) / 2},
    };
    int run = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = history_copy(damaged, folder.path() / (L"run" + std::to_wstring(++run)));
        StoppingPreparation stopping(StoppingPreparation::StopAt{PreparationStage::carrying_over, test.stop_at_look});
        EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopping.options()), StoreWorkStopped);
        const fs::path copy = path.parent_path() / L"vantrel.db.recovered";
        ASSERT_TRUE(read_salvage_plan(copy));
        // The rows carried last: still ahead of a carry-over stopped in its middle.
        wipe_page(copy, root_page(copy, "traffic_bucket"));
        const testing::AgentLogMark log_mark;

        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        EXPECT_EQ(told.salvage()->failure, "");
        EXPECT_EQ(told.salvage()->rows_carried, expected.rows_carried);
        EXPECT_EQ(told.salvage()->rows_left_out, expected.rows_left_out);
        EXPECT_NE(log_mark.logged_since().find("read out again from"), std::string::npos) << log_mark.logged_since();
        EXPECT_TRUE(every_row(path) == uninterrupted.rows);
    }
}

// An earlier salvage carried its damaged file into the history, which is found damaged in turn;
// a stop after that file was moved aside and before its salvage kept a first report leaves two
// damaged files beside the new history, and the copy's plan is damaged before the next start.
// The earlier one is named as if moved later (the clock was ahead then) and holds rows the
// history had trimmed since: the rows are read out again from the file no history carried, and
// none of the trimmed ones come back.
TEST(HistoryRecoveryTest, ACopyDamagedBeforeTheFirstReportIsReadOutAgainFromTheFileNoHistoryCarried) {
    const testing::TemporaryFolder folder;
    const fs::path path = history_copy(damaged_history(folder.path()), folder.path() / L"history");
    fs::path carried;
    {
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        carried = told.salvage()->backup;
    }
    const fs::path ahead =
        path.native() + L".corrupt-" + std::to_wstring(testing::now_utc_100ns() + 365 * testing::one_day_100ns);
    for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
        if (fs::exists(carried.native() + suffix)) {
            fs::rename(carried.native() + suffix, ahead.native() + suffix);
        }
    }
    {
        PlainReader history(path, SQLITE_OPEN_READWRITE);
        ASSERT_EQ(history.exec("UPDATE salvage_report SET backup_path='" + sqlite_file_name(ahead) +
                               "';DELETE FROM network_flow WHERE id<=1000;PRAGMA wal_checkpoint(TRUNCATE);"),
                  SQLITE_OK);
    }
    wipe_the_middle(path, 8);
    StoppingPreparation stopping(StoppingPreparation::StopAt{PreparationStage::carrying_over, 1});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopping.options()), StoreWorkStopped);
    const fs::path copy = path.parent_path() / L"vantrel.db.recovered";
    wipe_page(copy, root_page(copy, "salvage_plan"));

    testing::ToldSalvage told;
    HistoryStore store(path, StoreOpenMode::writer, told.options());
    ASSERT_TRUE(told.salvage());
    EXPECT_NE(told.salvage()->backup.filename(), ahead.filename());
    EXPECT_GT(told.salvage()->rows_carried, 1000u);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow WHERE id<=1000;"), 0);
}

// The block the user keeps in the history.
NetworkPolicy kept_block() {
    return testing::application_block("vantrel-application-1", "c:\\apps\\a.exe", t0);
}

// A history damaged in its middle, as `damaged_history`, that keeps the user's block.
fs::path damaged_history_with_a_block(const fs::path& folder) {
    const fs::path damaged = folder / L"damaged.db";
    write_history(damaged, 25);
    {
        HistoryStore store(damaged, StoreOpenMode::reader);
        NetworkPolicyStore(store).save(kept_block());
    }
    PlainReader reader(damaged, SQLITE_OPEN_READWRITE);
    EXPECT_EQ(reader.exec("PRAGMA wal_checkpoint(TRUNCATE);"), SQLITE_OK);
    wipe_the_middle(damaged, 8);
    return damaged;
}

// A writer's open of the history at `path` that ends its salvage as an uninterrupted salvage of
// the same damaged file ends it: every row carried, the block kept, no copy left behind.
void expect_salvage_ended_as_uninterrupted(const fs::path& path, const UninterruptedSalvage& uninterrupted) {
    {
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        EXPECT_EQ(told.salvage()->rows_carried, uninterrupted.report.rows_carried);
        EXPECT_EQ(told.salvage()->failure, "");
        EXPECT_EQ(testing::policy_ids(NetworkPolicyStore(store).list(true)),
                  std::vector<std::string>{kept_block().policy_id});
    }
    EXPECT_TRUE(every_row(path) == uninterrupted.rows);
    EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.recovered"), 0u);
}

// The agent stopped past the move-aside and before the salvage's first report, and the copy's
// plan damaged before the next start: that start reads the damaged file out again, and a stop in
// the middle of that read-out (a Ctrl+C) leaves it for the next start, which carries every row an
// uninterrupted salvage carries. Every start reads the block the damaged file kept.
TEST(HistoryRecoveryTest, AStopDuringAReadOutAgainLeavesWhatTheNextOpenFinishes) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history_with_a_block(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    ASSERT_EQ(uninterrupted.report.failure, "");
    const std::size_t middle_of_a_read_out = (uninterrupted.looks.at(PreparationStage::setting_aside) + 1) / 2;
    const std::vector<std::string> block = {kept_block().policy_id};

    const fs::path path = history_copy(damaged, folder.path() / L"stopped");
    StoppingPreparation stopped_past_the_move(StoppingPreparation::StopAt{PreparationStage::carrying_over, 1});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopped_past_the_move.options()), StoreWorkStopped);
    ASSERT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), 3u) << "the damaged file moved aside";
    const fs::path copy = path.parent_path() / L"vantrel.db.recovered";
    wipe_page(copy, root_page(copy, "salvage_plan"));
    EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies), block);

    StoppingPreparation stopped_reading_out_again(
        StoppingPreparation::StopAt{PreparationStage::setting_aside, middle_of_a_read_out});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopped_reading_out_again.options()), StoreWorkStopped);
    EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies), block);

    expect_salvage_ended_as_uninterrupted(path, uninterrupted);
    EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.salvage"), 0u);
}

// The agent stopped past the move-aside and before the salvage's first report, and another
// program holds the copy, sharing nothing, from before the next start: that start still reads the
// block the damaged file kept, and its open waits for the copy, which the salvage needs, saying
// which file it cannot open; once the copy is let go, the salvage carries every row.
TEST(HistoryRecoveryTest, TheBlockOfASalvageIsReadWhileAnotherProgramHoldsItsCopy) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history_with_a_block(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    const fs::path path = history_copy(damaged, folder.path() / L"stopped");
    StoppingPreparation stopped_past_the_move(StoppingPreparation::StopAt{PreparationStage::carrying_over, 1});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopped_past_the_move.options()), StoreWorkStopped);
    ASSERT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), 3u) << "the damaged file moved aside";
    const fs::path copy = path.parent_path() / L"vantrel.db.recovered";
    {
        const testing::HeldWithoutSharing held(copy);
        ASSERT_TRUE(held.held());
        EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies),
                  std::vector<std::string>{kept_block().policy_id});
        try {
            HistoryStore store(path, StoreOpenMode::writer);
            ADD_FAILURE() << "the open went on without the copy";
        } catch (const StoreError& error) {
            EXPECT_TRUE(means_passing_failure(error)) << error.what();
            EXPECT_NE(std::string(error.what()).find(sqlite_file_name(copy)), std::string::npos) << error.what();
        }
    }
    {
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        EXPECT_EQ(told.salvage()->rows_carried, uninterrupted.report.rows_carried);
    }
    EXPECT_TRUE(every_row(path) == uninterrupted.rows);
}

// Beside a sound history lie a garbage copy and a damaged file that no record or report names,
// dated ahead of the clock as a leftover may be: the open carries none of its rows in and leaves
// it as it is, and deletes the garbage copy, which no salvage needs.
TEST(HistoryRecoveryTest, AFileNoRecordNamesIsNeverCarriedIn) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    write_history(path, 2);
    const fs::path leftover =
        path.native() + L".corrupt-" + std::to_wstring(testing::now_utc_100ns() + 365 * testing::one_day_100ns);
    fs::copy_file(damaged_history(folder.path()), leftover);
    const std::string leftover_bytes = testing::read_text_file(leftover);
    const fs::path copy = folder.path() / L"vantrel.db.recovered";
    testing::write_text_file(copy, std::string(8192, 'g'));
    const std::int64_t flows = flows_in(path);

    {
        testing::ToldSalvage told;
        const HistoryStore store(path, StoreOpenMode::writer, told.options());
        EXPECT_FALSE(told.salvage());
    }
    EXPECT_EQ(flows_in(path), flows);
    EXPECT_EQ(testing::read_text_file(leftover), leftover_bytes);
    EXPECT_FALSE(fs::exists(copy));
}

// Another program holds a copy left beside a sound history, sharing nothing: no salvage needs it,
// so the open goes on without reading it, and a later open deletes it once it is let go.
TEST(HistoryRecoveryTest, ACopyAnotherProgramHoldsBesideASoundHistoryNeverStopsTheOpen) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    write_history(path, 2);
    const fs::path copy = folder.path() / L"vantrel.db.recovered";
    recover_into(path, copy);
    write_salvage_plan(copy, SalvagePlan{path.native() + L".corrupt-1"});
    {
        const testing::HeldWithoutSharing held(copy);
        ASSERT_TRUE(held.held());
        EXPECT_NO_THROW(HistoryStore(path, StoreOpenMode::writer));
        EXPECT_NO_THROW(HistoryStore(path, StoreOpenMode::unchecked_writer));
    }
    { const HistoryStore store(path, StoreOpenMode::writer); }
    EXPECT_FALSE(fs::exists(copy));
}

// The state a kill leaves past the move-aside, before the salvage's first report: the damaged
// file set aside, the new history at its place, the record and the copy beside it.
fs::path stopped_past_the_move(const fs::path& damaged, const fs::path& folder) {
    const fs::path path = history_copy(damaged, folder);
    StoppingPreparation stopped(StoppingPreparation::StopAt{PreparationStage::carrying_over, 1});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopped.options()), StoreWorkStopped);
    EXPECT_EQ(files_starting(folder, L"vantrel.db.corrupt-"), 3u) << "the damaged file moved aside";
    return path;
}

// The damaged file set aside beside the history at `path`, its log and index apart.
fs::path damaged_file_beside(const fs::path& path) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path())) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.starts_with(L"vantrel.db.corrupt-") &&
            name.find_first_not_of(L"0123456789", 19) == std::wstring::npos) {
            return entry.path();
        }
    }
    return {};
}

// A salvage record naming `damaged_file` and keeping `policies`, as the file keeps one.
std::string record_naming(const fs::path& damaged_file, const std::vector<NetworkPolicy>& policies) {
    return encode_policy_file(
        policies, [&](JsonObjectWriter& object) { object.string("damagedFile", damaged_file.filename().wstring()); });
}

// Records no change of the agent writes, and more of them than the agent could list: some 17 MB.
std::string record_larger_than_any(const fs::path& damaged_file) {
    std::vector<NetworkPolicy> policies;
    for (int n = 0; n < 40000; ++n) {
        policies.push_back(testing::application_block("vantrel-application-x" + std::to_string(n),
                                                      "c:\\apps\\x" + std::to_string(n) + ".exe", t0));
    }
    return record_naming(damaged_file, policies);
}

// Each way of harming the record of a salvage whose damaged file was moved aside: whatever became
// of it, every start reads the block the damaged file kept, and the next open carries every row
// an uninterrupted salvage carries, from the file the copy names. A record that was no record
// (damaged, of another file's size, a folder) is set aside and said in the log, naming it.
TEST(HistoryRecoveryTest, AHarmedRecordForgetsNoSalvageAndTurnsNoBlockOff) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history_with_a_block(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    const std::vector<std::string> block = {kept_block().policy_id};
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>(const fs::path& record)> harm;
        bool set_aside;
    } cases[] = {
        {"overwritten by random bytes",
         [](const fs::path& record) {
             std::string bytes(4096, '\0');
             std::uint32_t state = 2463534242u;
             for (char& byte : bytes) {
                 state ^= state << 13;
                 state ^= state >> 17;
                 state ^= state << 5;
                 byte = static_cast<char>(state);
             }
             testing::write_text_file(record, bytes);
             return std::shared_ptr<void>();
         },
         true},
        {"deleted",
         [](const fs::path& record) {
             fs::remove(record);
             return std::shared_ptr<void>();
         },
         false},
        {"held by another program, sharing nothing",
         [](const fs::path& record) {
             auto held = std::make_shared<testing::HeldWithoutSharing>(record);
             EXPECT_TRUE(held->held());
             return std::shared_ptr<void>(held);
         },
         false},
        {"a folder in its place",
         [](const fs::path& record) {
             fs::remove(record);
             fs::create_directory(record);
             return std::shared_ptr<void>();
         },
         true},
        {"larger than any the agent writes",
         [](const fs::path& record) {
             testing::write_text_file(record, record_larger_than_any(damaged_file_beside(record)));
             return std::shared_ptr<void>();
         },
         true},
    };
    int run = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = stopped_past_the_move(damaged, folder.path() / std::to_wstring(++run));
        const fs::path record = path.parent_path() / L"vantrel.db.salvage";
        ASSERT_TRUE(fs::exists(record));
        const testing::AgentLogMark log_mark;
        std::shared_ptr<void> harm = test.harm(record);

        EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies), block);
        expect_salvage_ended_as_uninterrupted(path, uninterrupted);
        if (test.set_aside) {
            EXPECT_TRUE(fs::exists(fs::path(record) += L".unreadable"));
            EXPECT_NE(log_mark.logged_since_naming(sqlite_file_name(record)).find("unreadable"), std::string::npos);
        }
        harm.reset();
        { const HistoryStore store(path, StoreOpenMode::writer); }
        EXPECT_FALSE(fs::exists(record)) << "a record outlived its salvage";
    }
}

// A record beside a history that names a damaged file that is not there moves no file: beside a
// sound history, nothing is salvaged, the rows and the block stay as they are, and the record is
// set aside, said in the log; beside a salvage under way, the file its copy names is carried, and
// the new history stays where it is.
TEST(HistoryRecoveryTest, ARecordNamingAFileThatIsNotThereMovesNoFile) {
    const testing::TemporaryFolder folder;
    const std::vector<std::string> block = {kept_block().policy_id};
    {
        const fs::path path = folder.path() / L"sound" / L"vantrel.db";
        fs::create_directories(path.parent_path());
        write_history(path, 2);
        {
            HistoryStore store(path, StoreOpenMode::reader);
            NetworkPolicyStore(store).save(kept_block());
        }
        const std::int64_t flows = flows_in(path);
        const fs::path record = path.parent_path() / L"vantrel.db.salvage";
        testing::write_text_file(record, record_naming(path.native() + L".corrupt-1", {}));
        const testing::AgentLogMark log_mark;

        EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies), block);
        {
            testing::ToldSalvage told;
            const HistoryStore store(path, StoreOpenMode::writer, told.options());
            EXPECT_FALSE(told.salvage());
        }
        EXPECT_EQ(flows_in(path), flows);
        EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), 0u);
        EXPECT_FALSE(fs::exists(record));
        EXPECT_TRUE(fs::exists(fs::path(record) += L".unreadable"));
        EXPECT_NE(log_mark.logged_since_naming(sqlite_file_name(record)).find("which is not there"), std::string::npos);
    }
    {
        const fs::path damaged = damaged_history_with_a_block(folder.path());
        const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
        const fs::path path = stopped_past_the_move(damaged, folder.path() / L"under-way");
        const fs::path damaged_file = damaged_file_beside(path);
        const fs::path next = path.native() + L".corrupt-" +
                              std::to_wstring(std::stoull(damaged_file.filename().wstring().substr(19)) + 1);
        testing::write_text_file(path.parent_path() / L"vantrel.db.salvage", record_naming(next, {}));

        EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies), block);
        {
            testing::ToldSalvage told;
            const HistoryStore store(path, StoreOpenMode::writer, told.options());
            ASSERT_TRUE(told.salvage());
            EXPECT_EQ(told.salvage()->backup.filename(), damaged_file.filename());
            EXPECT_EQ(told.salvage()->rows_carried, uninterrupted.report.rows_carried);
        }
        EXPECT_TRUE(every_row(path) == uninterrupted.rows);
        EXPECT_EQ(files_starting(path.parent_path(), L"vantrel.db.corrupt-"), 3u) << "no other file moved aside";
    }
}

// A kill in the middle of the carry-over, then pages in the middle of the new history overwritten
// before the next start: that start finds the new history damaged, sets it aside in turn, saying
// so in the log, and carries every row an uninterrupted salvage carries into a new one, with the
// block; it never loops over a damaged new history.
TEST(HistoryRecoveryTest, ANewHistoryDamagedDuringTheCarryOverIsSetAsideAndTheRowsCarriedAgain) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history_with_a_block(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    const std::size_t late_look = uninterrupted.looks.at(PreparationStage::carrying_over) * 3 / 4;
    const fs::path path = history_copy(damaged, folder.path() / L"stopped");
    StoppingPreparation stopped(StoppingPreparation::StopAt{PreparationStage::carrying_over, late_look});
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, stopped.options()), StoreWorkStopped);
    {
        PlainReader reader(path, SQLITE_OPEN_READWRITE);
        ASSERT_EQ(reader.exec("PRAGMA wal_checkpoint(TRUNCATE);"), SQLITE_OK);
    }
    wipe_the_middle(path, 8);
    ASSERT_NE(PlainReader(path, SQLITE_OPEN_READONLY).rows("PRAGMA quick_check;").at(0).at(0), "ok");
    const testing::AgentLogMark log_mark;

    EXPECT_EQ(testing::policy_ids(HistorySalvage(path).policies_at_start().policies),
              std::vector<std::string>{kept_block().policy_id});
    {
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        EXPECT_EQ(told.salvage()->rows_carried, uninterrupted.report.rows_carried);
        EXPECT_EQ(told.salvage()->failure, "");
        EXPECT_EQ(store.query_text("PRAGMA quick_check;"), "ok");
    }
    EXPECT_TRUE(every_row(path) == uninterrupted.rows);
    EXPECT_NE(log_mark.logged_since_naming(sqlite_file_name(path.parent_path())).find("is damaged; set aside as"),
              std::string::npos);
}

// A folder where the salvage keeps a file is set aside, said in the log, and stops nothing: beside
// a sound history in the record's place, and past the move-aside in the copy's place or the new
// history's, where the salvage then reads the damaged file out again or starts the new history
// anew and carries every row an uninterrupted salvage carries.
TEST(HistoryRecoveryTest, AFolderWhereTheSalvageKeepsAFileIsSetAside) {
    const testing::TemporaryFolder folder;
    {
        const fs::path path = folder.path() / L"sound" / L"vantrel.db";
        fs::create_directories(path.parent_path());
        write_history(path, 2);
        fs::create_directory(path.parent_path() / L"vantrel.db.salvage");
        EXPECT_NO_THROW(HistoryStore(path, StoreOpenMode::writer));
        EXPECT_TRUE(fs::exists(path.parent_path() / L"vantrel.db.salvage.unreadable"));
    }
    const fs::path damaged = damaged_history_with_a_block(folder.path());
    const UninterruptedSalvage uninterrupted = salvage_without_a_stop(damaged, folder.path());
    for (const wchar_t* name : {L"vantrel.db.recovered", L"vantrel.db"}) {
        SCOPED_TRACE(sqlite_file_name(name));
        const fs::path path = stopped_past_the_move(damaged, folder.path() / (std::wstring(L"folder as ") + name));
        const fs::path file = path.parent_path() / name;
        remove_database_files(file);
        fs::create_directory(file);
        {
            testing::ToldSalvage told;
            const HistoryStore store(path, StoreOpenMode::writer, told.options());
            ASSERT_TRUE(told.salvage());
            EXPECT_EQ(told.salvage()->rows_carried, uninterrupted.report.rows_carried);
        }
        EXPECT_TRUE(every_row(path) == uninterrupted.rows);
        EXPECT_TRUE(fs::is_directory(fs::path(file) += L".unreadable"));
    }
}

// A policy no row can hold, in the record (two subjects of one image path, planted by hand), is
// refused as the record is read and never fails the salvage's end: the salvage ends, with the
// block the damaged file kept.
TEST(HistoryRecoveryTest, ARecordedPolicyNoRowCanHoldNeverFailsTheSalvagesEnd) {
    const testing::TemporaryFolder folder;
    const fs::path damaged = damaged_history_with_a_block(folder.path());
    const fs::path path = stopped_past_the_move(damaged, folder.path() / L"stopped");
    NetworkPolicy twice = testing::application_block("vantrel-application-2", "c:\\apps\\b.exe", t0);
    twice.subjects.push_back(twice.subjects.front());
    testing::write_text_file(path.parent_path() / L"vantrel.db.salvage",
                             record_naming(damaged_file_beside(path), {kept_block(), twice}));
    {
        testing::ToldSalvage told;
        HistoryStore store(path, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        EXPECT_EQ(told.salvage()->failure, "");
        EXPECT_EQ(testing::policy_ids(NetworkPolicyStore(store).list(true)),
                  std::vector<std::string>{kept_block().policy_id});
    }
}

// After a kill that left a long log, another program reads it into its index, keeping the file to
// itself meanwhile: a start still reads the blocks at once, from the file alone, and says that
// the rows may hold later changes, which the log keeps.
TEST(HistoryRecoveryTest, TheBlocksAreReadAtAStartWhateverTheLengthOfTheLog) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    write_history(path, 2);
    {
        HistoryStore store(path, StoreOpenMode::reader);
        NetworkPolicyStore(store).save(kept_block());
    }
    {
        // A kill leaves the log as it was: the connection closes without copying it back.
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open_v2(sqlite_file_name(path).c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        EXPECT_EQ(
            sqlite3_exec(writer,
                         "PRAGMA wal_checkpoint(TRUNCATE);PRAGMA wal_autocheckpoint=0;CREATE TABLE filler(b BLOB);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2500) "
                         "INSERT INTO filler SELECT zeroblob(4000) FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(writer);
    }
    ASSERT_GT(fs::file_size(fs::path(path) += L"-wal"), long_log_bytes);
    {
        const testing::ExclusiveHold reading_the_log_in(path);
        ASSERT_TRUE(reading_the_log_in.holding());
        const PoliciesAtStart read = HistorySalvage(path).policies_at_start();
        EXPECT_EQ(testing::policy_ids(read.policies), std::vector<std::string>{kept_block().policy_id});
        EXPECT_TRUE(read.rows_may_hold_more);
    }
    { const HistoryStore store(path, StoreOpenMode::writer); }
    EXPECT_FALSE(HistorySalvage(path).policies_at_start().rows_may_hold_more) << "with the log copied back";
}

}  // namespace
}  // namespace vantrel
