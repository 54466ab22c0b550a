#include "agent/store/salvage/history_salvage.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/policies/policy_record_file.h"
#include "agent/store/salvage/salvage_read_out.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"
#include "base/json_writer.h"
#include "support/agent/block_policy.h"
#include "support/agent/held_file.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

NetworkPolicy policy(std::string id) {
    NetworkPolicy result;
    result.policy_id = std::move(id);
    result.application_key = "file:c:\\apps\\" + result.policy_id + ".exe";
    result.display_name = result.policy_id;
    result.desired_state = true;
    result.created_utc_100ns = 1;
    result.updated_utc_100ns = 1;
    result.source_surface = "win32-ui-main";
    result.enforcement_state = EnforcementState::enforced;
    result.subjects = {{0, "c:\\apps\\" + result.policy_id + ".exe", "c:\\apps\\" + result.policy_id + ".exe"}};
    return result;
}

void write_history(const fs::path& path, const std::vector<std::string>& ids,
                   StoreOpenMode mode = StoreOpenMode::reader) {
    HistoryStore store(path, mode);
    NetworkPolicyStore rows(store);
    for (const std::string& id : ids) {
        rows.save(policy(id));
    }
}

void write_no_database(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
}

// The new history of a salvage of `backup`, with its report: under way, or ended. Made before
// the copy, whose salvage its writer's open would otherwise finish.
void write_new_history(const fs::path& path, const fs::path& backup, bool ended, const std::vector<std::string>& ids) {
    write_history(path, ids, StoreOpenMode::writer);
    HistoryStore store(path, StoreOpenMode::reader);
    store.exec(
        "INSERT INTO salvage_report(backup_path,rows_carried,rows_left_out,rows_unreadable,failure,"
        "completed_utc_100ns) VALUES('" +
        sqlite_file_name(backup) + "',0,0,0,''," + (ended ? "5" : "NULL") + ");");
}

// The copy a read-out made, holding the rows of `ids`, with the salvage's plan.
void write_copy(const fs::path& copy, const fs::path& backup, const std::vector<std::string>& ids) {
    write_history(copy, ids);
    write_salvage_plan(copy, SalvagePlan{backup});
}

// The salvage's record beside the history, naming `backup` and keeping the policies of `ids`.
void write_record(const fs::path& database, const fs::path& backup, const std::vector<std::string>& ids) {
    std::vector<NetworkPolicy> policies;
    for (const std::string& id : ids) {
        policies.push_back(policy(id));
    }
    const std::string text = encode_policy_file(
        policies, [&](JsonObjectWriter& object) { object.string("damagedFile", backup.filename().wstring()); });
    std::ofstream(fs::path(database) += L".salvage", std::ios::binary) << text;
}

// Wherever a salvage is, the policies come from its record, whatever became of the copy of the
// damaged file's rows; for a salvage without a record, from the damaged file its report names,
// never the new file that has only part of them yet; from the history once the salvage has
// ended, or when no record or report names a salvage, whatever lies beside it.
TEST(PoliciesAtStartTest, ComeFromTheRecordOfASalvageWhateverBecameOfItsCopy) {
    const struct {
        const char* name;
        std::function<void(const fs::path& database, const fs::path& copy, const fs::path& backup)> arrange;
        std::optional<std::vector<std::string>> ids;  // none: no file could be read
        bool copy_held = false;                       // by another program, sharing nothing
    } cases[] = {
        {"no history yet", [](const fs::path&, const fs::path&, const fs::path&) {}, std::vector<std::string>{}},
        {"a history",
         [](const fs::path& d, const fs::path&, const fs::path&) {
             write_history(d, {"a", "b"});
         },
         std::vector<std::string>{"a", "b"}},
        {"a damaged file", [](const fs::path& d, const fs::path&, const fs::path&) { write_no_database(d); },
         std::nullopt},
        {"a salvage before the rename",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_no_database(d);
             write_copy(c, b, {"a"});
             write_record(d, b, {"a"});
         },
         std::vector<std::string>{"a"}},
        {"a salvage after the rename",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_no_database(b);
             write_new_history(d, b, false, {});
             write_copy(c, b, {"a"});
             write_record(d, b, {"a"});
         },
         std::vector<std::string>{"a"}},
        {"a salvage ended on the spot after the rename, its copy's plan damaged",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_no_database(b);
             std::ofstream(d, std::ios::binary);  // the new file, not yet given its schema
             write_no_database(c);
             write_record(d, b, {"a"});
         },
         std::vector<std::string>{"a"}},
        {"a salvage whose copy is being read out again",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_no_database(b);
             write_new_history(d, b, false, {});
             std::ofstream(c, std::ios::binary) << std::string(4096, '\0');
             write_record(d, b, {"a"});
         },
         std::vector<std::string>{"a"}},
        {"a salvage whose copy another program holds",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_no_database(b);
             write_new_history(d, b, false, {});
             write_copy(c, b, {"a"});
             write_record(d, b, {"a"});
         },
         std::vector<std::string>{"a"}, true},
        {"a salvage without a record whose copy was lost",
         [](const fs::path& d, const fs::path&, const fs::path& b) {
             write_history(b, {"a"});
             write_new_history(d, b, false, {});
         },
         std::vector<std::string>{"a"}},
        {"a salvage that ended, its copy and record left",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_new_history(d, b, true, {"new"});
             write_copy(c, b, {"old"});
             write_record(d, b, {"old"});
         },
         std::vector<std::string>{"new"}},
        {"a garbage copy and a damaged file no record names",
         [](const fs::path& d, const fs::path& c, const fs::path& b) {
             write_history(d, {"new"});
             write_history(b, {"old"});
             write_no_database(c);
         },
         std::vector<std::string>{"new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        const fs::path database = folder.path() / L"vantrel.db";
        c.arrange(database, SalvageFiles(database).copy(), folder.path() / L"vantrel.db.corrupt-1");
        std::optional<testing::HeldWithoutSharing> held;
        if (c.copy_held) {
            held.emplace(SalvageFiles(database).copy());
            ASSERT_TRUE(held->held());
        }
        if (c.ids) {
            EXPECT_EQ(testing::policy_ids(HistorySalvage(database).policies_at_start().policies), *c.ids);
        } else {
            EXPECT_THROW(HistorySalvage(database).policies_at_start(), StoreError);
        }
    }
}

// The read changes nothing of the file: a history of an earlier build is not upgraded, and one
// from before policies were kept holds none.
TEST(PoliciesAtStartTest, ReadsAnEarlierHistoryAsItIs) {
    const testing::TemporaryFolder folder;
    const fs::path database = folder.path() / L"vantrel.db";
    write_history(database, {"a"});
    HistoryStore(database, StoreOpenMode::reader).exec("PRAGMA user_version=16;");
    EXPECT_EQ(testing::policy_ids(HistorySalvage(database).policies_at_start().policies),
              std::vector<std::string>{"a"});
    {
        sqlite3* connection = nullptr;
        ASSERT_EQ(sqlite3_open_v2(sqlite_file_name(database).c_str(), &connection, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* version = nullptr;
        sqlite3_prepare_v2(connection, "PRAGMA user_version;", -1, &version, nullptr);
        ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(version, 0), 16);
        sqlite3_finalize(version);
        sqlite3_close(connection);
    }

    const fs::path older = folder.path() / L"older.db";
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sqlite_file_name(older).c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    sqlite3_exec(connection, "CREATE TABLE network_flow(id INTEGER PRIMARY KEY);PRAGMA user_version=11;", nullptr,
                 nullptr, nullptr);
    sqlite3_close(connection);
    EXPECT_TRUE(HistorySalvage(older).policies_at_start().policies.empty());
}

}  // namespace
}  // namespace vantrel
