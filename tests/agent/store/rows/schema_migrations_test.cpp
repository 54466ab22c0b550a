#include "agent/store/rows/schema_migrations.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "agent/store/store_test_support.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::normalise_schema_text;
using testing::normalised_schema;
using testing::RawDatabase;

std::string golden_schema() {
    return normalise_schema_text(testing::read_text_file(testing::test_data_path(L"history_schema_v17.sql")));
}

std::string golden_additions() {
    return normalise_schema_text(testing::read_text_file(testing::test_data_path(L"history_schema_additions.sql")));
}

// A writer's file: the schema of version 17, and beside it this build's additions.
void expect_writer_schema(HistoryStore& store, const std::string& context) {
    const std::string additions = testing::created_names(golden_additions());
    EXPECT_EQ(normalised_schema(store, "name NOT IN (" + additions + ")"), golden_schema()) << context;
    EXPECT_EQ(normalised_schema(store, "name IN (" + additions + ")"), golden_additions()) << context;
}

// A database of an earlier build: migrated to `version`, with `setup` run on it.
void make_database_at(const fs::path& path, int version, const std::string& setup = {}) {
    auto store = HistoryStoreTestAccess::open_at_version(path, version);
    if (!setup.empty()) {
        store->exec(setup);
    }
}

TEST(SchemaMigrationTest, NewDatabaseHasTheGoldenSchemaAtVersion17) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::writer);

    EXPECT_EQ(store.query_int64("PRAGMA user_version;"), 17);
    expect_writer_schema(store, "new");
    EXPECT_EQ(store.query_int64("SELECT integer_value FROM product_setting WHERE key='historyRetentionDays';"), 30);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM product_setting;"), 1);
}

TEST(SchemaMigrationTest, EveryEarlierVersionReachesTheGoldenSchema) {
    for (int version = 0; version < current_schema_version; ++version) {
        const testing::TemporaryFolder folder;
        const fs::path path = folder.path() / L"vantrel.db";
        make_database_at(path, version);
        {
            RawDatabase raw(path);
            ASSERT_EQ(raw.query_int64("PRAGMA user_version;"), version);
        }

        HistoryStore store(path, StoreOpenMode::writer);
        EXPECT_EQ(store.query_int64("PRAGMA user_version;"), 17) << version;
        expect_writer_schema(store, std::to_string(version));
    }
}

TEST(SchemaMigrationTest, GuardedStepSkipsAColumnThatExists) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    make_database_at(path, 2, "ALTER TABLE network_flow ADD COLUMN closure_reason INTEGER NOT NULL DEFAULT 0;");

    HistoryStore store(path, StoreOpenMode::reader);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM pragma_table_info('network_flow') WHERE name='closure_reason';"),
              1);
    EXPECT_EQ(normalised_schema(store), golden_schema());
}

TEST(SchemaMigrationTest, Step5KeepsTheNewestOfDuplicateFlowsAndSessions) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    make_database_at(path, 4,
                     "INSERT INTO network_flow(id,process_instance_id,application_id,remote_endpoint_id,protocol,"
                     "started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES"
                     "(1,1,1,NULL,6,100,NULL,1,1,1),(2,1,1,NULL,6,100,NULL,2,2,1),"   // both without an endpoint
                     "(3,1,1,5,6,100,NULL,3,3,1),(4,1,1,5,6,100,NULL,4,4,1),"         // the same endpoint
                     "(5,1,1,NULL,6,200,NULL,5,5,1),(6,1,1,0,6,200,NULL,6,6,1),"      // NULL counts as 0
                     "(7,1,1,NULL,17,100,NULL,7,7,1),(8,1,2,NULL,6,100,NULL,8,8,1);"  // other protocol, application
                     "INSERT INTO activity_session(id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,"
                     "bytes_received) VALUES(1,1,100,NULL,1,1),(2,1,100,NULL,2,2),(3,1,200,NULL,3,3);");

    HistoryStore store(path, StoreOpenMode::reader);
    EXPECT_EQ(store.query_text("SELECT group_concat(id) FROM (SELECT id FROM network_flow ORDER BY id);"), "2,4,6,7,8");
    EXPECT_EQ(store.query_text("SELECT group_concat(id) FROM (SELECT id FROM activity_session ORDER BY id);"), "2,3");
}

TEST(SchemaMigrationTest, Steps9And10DropFarFutureRowsAndRekeyBucketsToUnixSeconds) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    make_database_at(
        path, 8,
        "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,"
        "foreground_bytes_sent) VALUES"
        "(1,13000000000,1,9,1,7),"  // seconds since 1601: 2012-12-15 in Unix seconds after step 10
        "(1,1355526400,1,5,50,3),"  // the same second, already in Unix seconds: merged with the one above
        "(1,4102444800,1,1,1,0),"   // 2100-01-01 exactly stays
        "(1,5000000000,1,1,1,0),"   // after 2100 in Unix seconds, before 1970 since 1601: dropped
        "(1,16000000000,1,1,1,0);"  // after 2100 since 1601: dropped
        "INSERT INTO network_flow(id,process_instance_id,application_id,protocol,started_utc_100ns,ended_utc_100ns,"
        "bytes_sent,bytes_received,confidence) VALUES(1,1,1,6,130000000000000000,157469184000000001,1,1,1),"
        "(2,1,1,6,130000000000000001,NULL,1,1,1);"
        "INSERT INTO observation(id,utc_100ns,kind,confidence) VALUES(1,157469184000000001,0,0),"
        "(2,130000000000000000,0,0);");

    HistoryStore store(path, StoreOpenMode::reader);
    EXPECT_EQ(store.query_text("SELECT group_concat(row,';') FROM (SELECT utc_second||':'||bytes_sent||':'||"
                               "bytes_received||':'||foreground_bytes_sent AS row FROM traffic_bucket "
                               "ORDER BY utc_second);"),
              "1355526400:9:50:7;4102444800:1:1:0");
    EXPECT_EQ(store.query_text("SELECT group_concat(id) FROM network_flow;"), "2");
    EXPECT_EQ(store.query_text("SELECT group_concat(id) FROM observation;"), "2");
}

TEST(SchemaMigrationTest, FailedGuardedStepKeepsNothingOfItself) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    // Step 17's closing text creates an index of this name.
    make_database_at(path, 16, "CREATE TABLE ix_activity_session_snapshot(x);");

    try {
        HistoryStore store(path, StoreOpenMode::reader);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "SQLite statement failed: there is already a table named ix_activity_session_snapshot");
    }

    RawDatabase raw(path);
    EXPECT_EQ(raw.query_int64("PRAGMA user_version;"), 16);
    EXPECT_EQ(raw.query_int64("SELECT count(*) FROM sqlite_master WHERE name='historical_icon';"), 0);
    EXPECT_EQ(raw.query_int64("SELECT count(*) FROM pragma_table_info('activity_session') WHERE "
                              "name='application_snapshot_id';"),
              0);
}

TEST(SchemaMigrationTest, NewerSchemaIsRefusedAndLeftUntouched) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    {
        RawDatabase raw(path);
        raw.exec(
            "CREATE TABLE network_flow(id INTEGER PRIMARY KEY,ended_utc_100ns INTEGER);"
            "INSERT INTO network_flow VALUES(1,NULL);PRAGMA user_version=18;");
    }

    try {
        HistoryStore store(path, StoreOpenMode::writer);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Database schema is newer than this Vantrel build");
    }

    RawDatabase raw(path);
    EXPECT_EQ(raw.query_int64("PRAGMA user_version;"), 18);
    EXPECT_EQ(raw.query_int64("SELECT count(*) FROM network_flow WHERE ended_utc_100ns IS NULL;"), 1);
    EXPECT_EQ(raw.query_int64("SELECT count(*) FROM sqlite_master;"), 1);
}

}  // namespace
}  // namespace vantrel
