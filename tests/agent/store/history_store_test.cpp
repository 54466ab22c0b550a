#include "agent/store/history_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include "agent/store/rows/history_retention.h"
#include "agent/store/rows/history_rollups.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/lock_wait.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/store_test_support.h"
#include "support/agent/earlier_history.h"
#include "support/agent/told_salvage.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::RawDatabase;

std::vector<std::wstring> file_names_in(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files a damaged database was moved to.
std::vector<std::wstring> backups_in(const fs::path& folder) {
    std::vector<std::wstring> names = file_names_in(folder);
    std::erase_if(names, [](const std::wstring& name) { return !name.starts_with(L"vantrel.db.corrupt-"); });
    return names;
}

TEST(HistoryStoreTest, DefaultPathIsUnderLocalAppData) {
    {
        const testing::ScopedLocalAppData local_app_data(fs::path(L"D:\\Users\\u\\AppData\\Local"));
        EXPECT_EQ(HistoryStore::default_path(), fs::path(L"D:\\Users\\u\\AppData\\Local\\Vantrel\\Data\\vantrel.db"));
    }
    const testing::ScopedLocalAppData unset(std::nullopt);
    try {
        HistoryStore::default_path();
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "LOCALAPPDATA is unavailable");
    }
}

TEST(HistoryStoreTest, CreatesTheFolderChainAndANewDatabase) {
    const testing::TemporaryFolder folder;
    const testing::ScopedLocalAppData local_app_data(folder.path());
    HistoryStore store(HistoryStore::default_path(), StoreOpenMode::reader);

    EXPECT_TRUE(fs::is_regular_file(folder.path() / L"Vantrel" / L"Data" / L"vantrel.db"));
    EXPECT_EQ(store.query_int64("PRAGMA user_version;"), 17);
    EXPECT_EQ(store.query_text("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(store.query_int64("PRAGMA foreign_keys;"), 1);
    EXPECT_EQ(store.query_int64("PRAGMA synchronous;"), 1);  // NORMAL
    EXPECT_EQ(HistoryStoreTestAccess::automatic_copy_pages(store), 256);
    EXPECT_EQ(store.query_int64("PRAGMA journal_size_limit;"), 8388608);
    EXPECT_EQ(store.query_int64("PRAGMA trusted_schema;"), 0);
}

TEST(HistoryStoreTest, RefusesToWriteTheSchemaDirectly) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::reader);
    store.exec("PRAGMA writable_schema=ON;");

    EXPECT_THROW(store.exec("UPDATE sqlite_master SET sql=sql;"), StoreError);
}

TEST(HistoryStoreTest, RefusesAnEmptyPath) {
    try {
        HistoryStore store(fs::path(), StoreOpenMode::writer);
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Database path is empty");
    }
}

TEST(HistoryStoreTest, ReportsAFolderThatCannotBeCreated) {
    const testing::TemporaryFolder folder;
    testing::write_text_file(folder.path() / L"file", "x");
    try {
        HistoryStore store(folder.path() / L"file" / L"Data" / L"vantrel.db", StoreOpenMode::writer);
        FAIL() << "expected an error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos) << error.what();
        EXPECT_EQ(error.path1(), folder.path() / L"file" / L"Data");
    }
}

// The failure names the file: the service log has no other way to say which of the history's
// files another program holds.
TEST(HistoryStoreTest, ReportsAFileThatCannotBeOpened) {
    const testing::TemporaryFolder folder;
    fs::create_directory(folder.path() / L"vantrel.db");
    try {
        HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::writer);
        FAIL() << "expected an error";
    } catch (const StoreError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("sqlite3_open_v2 failed: ", 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(" (" + sqlite_file_name(folder.path() / L"vantrel.db") + ")")) << text;
        EXPECT_EQ(error.result_code(), SQLITE_CANTOPEN);
    }
}

TEST(HistoryStoreTest, MovesAFileThatIsNotADatabaseAsideWithItsLog) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    testing::write_text_file(path, std::string(4096, 'n'));
    testing::write_text_file(folder.path() / L"vantrel.db-wal", "log");

    const std::uint64_t before = testing::now_utc_100ns();
    HistoryStore store(path, StoreOpenMode::writer);
    const std::uint64_t after = testing::now_utc_100ns();

    EXPECT_EQ(store.query_int64("PRAGMA user_version;"), 17);
    // SQLite made a shared-memory file for the log while it looked at the file: it goes too.
    const std::vector<std::wstring> backups = backups_in(folder.path());
    ASSERT_FALSE(backups.empty());
    const std::wstring& backup = backups[0];
    EXPECT_EQ(backups, (std::vector<std::wstring>{backup, backup + L"-shm", backup + L"-wal"}));
    const std::wstring stamp = backup.substr(19);
    ASSERT_FALSE(stamp.empty());
    EXPECT_NE(stamp[0], L'0');
    EXPECT_EQ(stamp.find_first_not_of(L"0123456789"), std::wstring::npos);
    const std::uint64_t value = std::stoull(stamp);
    // GetSystemTimeAsFileTime may lag the precise clock by one tick of the system timer.
    EXPECT_GE(value + 200000, before);
    EXPECT_LE(value, after);
    EXPECT_EQ(testing::read_text_file(folder.path() / backup), std::string(4096, 'n'));
    EXPECT_EQ(testing::read_text_file(folder.path() / (backup + L"-wal")), "log");
}

TEST(HistoryStoreTest, MovesADatabaseThatFailsItsCheckAside) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    {
        // A NULL in a column the schema says is never NULL.
        RawDatabase raw(path);
        raw.exec(
            "CREATE TABLE t(x);INSERT INTO t VALUES(NULL);PRAGMA writable_schema=ON;"
            "UPDATE sqlite_master SET sql='CREATE TABLE t(x NOT NULL)' WHERE name='t';");
    }

    {
        // A reader does not check the whole file, and never moves it.
        HistoryStore reader(path, StoreOpenMode::reader);
        EXPECT_EQ(reader.query_int64("SELECT count(*) FROM sqlite_master WHERE name='t';"), 1);
    }
    {
        // Nor does the shutdown's writer, which must not hold up the stop.
        HistoryStore unchecked(path, StoreOpenMode::unchecked_writer);
        EXPECT_EQ(unchecked.query_int64("SELECT count(*) FROM sqlite_master WHERE name='t';"), 1);
    }
    EXPECT_TRUE(backups_in(folder.path()).empty());

    HistoryStore store(path, StoreOpenMode::writer);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM sqlite_master WHERE name='t';"), 0);
    // The reader left the log of the file in write-ahead mode: it goes along.
    const std::vector<std::wstring> backups = backups_in(folder.path());
    ASSERT_FALSE(backups.empty());
    for (const std::wstring& backup : backups) {
        EXPECT_TRUE(backup == backups[0] || backup == backups[0] + L"-wal" || backup == backups[0] + L"-shm")
            << fs::path(backup).string();
    }
}

TEST(HistoryStoreTest, ReaderReportsAFileThatIsNotADatabaseAndMovesNothing) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    testing::write_text_file(path, std::string(4096, 'n'));
    try {
        HistoryStore store(path, StoreOpenMode::reader);
        FAIL() << "expected an error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.result_code(), SQLITE_NOTADB) << error.what();
        EXPECT_NE(std::string(error.what()).find("file is not a database"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(backups_in(folder.path()).empty());
    EXPECT_EQ(testing::read_text_file(path), std::string(4096, 'n'));
}

TEST(HistoryStoreTest, LockedDatabaseFailsTheOpenAndStaysInPlace) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    {
        RawDatabase holder(path);
        holder.exec("CREATE TABLE kept(x);INSERT INTO kept VALUES(1);BEGIN EXCLUSIVE;INSERT INTO kept VALUES(2);");
        try {
            HistoryStore store(path, StoreOpenMode::writer);
            FAIL() << "expected an error";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.result_code(), SQLITE_BUSY) << error.what();
        }
        EXPECT_EQ(file_names_in(folder.path()), (std::vector<std::wstring>{L"vantrel.db", L"vantrel.db-journal"}));
        holder.exec("COMMIT;");
    }

    HistoryStore store(path, StoreOpenMode::writer);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM kept;"), 2);
}

// At the agent's stop a log longer than a prune lets it grow stays for the next open: neither a
// commit's automatic copy nor the last close copies it, which kept the stop waiting seconds
// under Wine; a short log is copied as every close copies it. What either held stays committed.
TEST(HistoryStoreTest, AtTheStopOnlyALongLogIsLeftToTheNextOpen) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    const auto file_bytes = [&] { return testing::read_text_file(database); };
    const struct {
        int pages;  // of 4,000 bytes each, committed into the log
        bool log_left;
    } cases[] = {{3000, true}, {10, false}};
    for (const auto& [pages, log_left] : cases) {
        SCOPED_TRACE(pages);
        std::filesystem::remove_all(folder.path());
        std::string before;
        {
            testing::StopFlag stop;
            HistoryStore store(database, StoreOpenMode::writer, {.stop = &stop});
            HistoryStoreTestAccess::copy_log_after_commits_from(store, 1'000'000);
            store.exec("CREATE TABLE filler(bytes BLOB);");
            store.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(pages) +
                       ") INSERT INTO filler SELECT randomblob(4000) FROM n;");
            before = file_bytes();
            stop.asked = true;
            HistoryStoreTestAccess::copy_log_after_commits_from(store, 1);
            store.exec("INSERT INTO filler VALUES(x'00');");  // a commit at the stop
        }
        EXPECT_EQ(file_bytes() == before, log_left);
        HistoryStore reader(database, StoreOpenMode::reader);
        EXPECT_EQ(reader.query_int64("SELECT count(*) FROM filler;"), pages + 1);
    }
}

// A commit that leaves the log long copies it into the database, unless the stop the store
// looks at was asked: the stop does not wait for the copy.
TEST(HistoryStoreTest, ACommitCopiesALongLogUnlessTheStopWasAsked) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    for (const bool stop_asked : {false, true}) {
        SCOPED_TRACE(stop_asked);
        std::filesystem::remove_all(folder.path());
        testing::StopFlag stop;
        HistoryStore store(database, StoreOpenMode::writer, {.stop = &stop});
        const std::string before = testing::read_text_file(database);
        stop.asked = stop_asked;
        // One commit of 5,000 pages of 4,000 bytes, beyond the writer's 4,096 pages.
        store.exec(
            "CREATE TABLE filler(bytes BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
            "i<5000) INSERT INTO filler SELECT randomblob(4000) FROM n;");
        EXPECT_EQ(testing::read_text_file(database) == before, stop_asked);
        EXPECT_EQ(store.query_int64("SELECT count(*) FROM filler;"), 5000);
    }
}

// Before and after each batch, long work makes room in the log: a short log stays as it is; a
// long one, once copied, is emptied unless a reader still reads from it. A reader that lets go
// within the patience (a one-statement query) holds nothing; one that keeps reading is said to
// hold the log once the patience is over, and at once while it still does. Another program's
// write lock is waited for as a statement waits.
TEST(WriteAheadLogTest, MakingRoomEmptiesALongLogAndTellsReadersFromAnotherProgramsWriteLock) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    std::size_t slept = 0;
    std::function<void()> on_sleep = [] {};
    HistoryStore store(
        path, StoreOpenMode::writer,
        {.lock_waits = {.limit = lock_wait_limit, .limit_once_stopped = {}, .sleep = [&](std::chrono::milliseconds) {
                            ++slept;
                            on_sleep();
                        }}});
    HistoryStoreTestAccess::copy_log_after_commits_from(store, 1'000'000);
    store.exec("CREATE TABLE filler(bytes BLOB);");
    enum class Other { none, passing_reader, reader, writer };
    constexpr auto patience = static_cast<std::size_t>(reader_patience / lock_wait_slice);
    const struct {
        const char* name;
        int pages;  // of 4,000 bytes each, committed into the log
        Other other;
        std::optional<WriteAheadLog::Room> room;  // none: thrown
        bool emptied;
        std::size_t slices;  // of waiting
    } cases[] = {
        {"a short log", 10, Other::none, WriteAheadLog::Room::made, false, 0},
        {"a long log", 2500, Other::none, WriteAheadLog::Room::made, true, 0},
        {"a long log a reader reads from for a moment", 2500, Other::passing_reader, WriteAheadLog::Room::made, true,
         1},
        {"a long log a reader reads from", 2500, Other::reader, WriteAheadLog::Room::held_by_reader, false, patience},
        {"another program's write lock", 2500, Other::writer, std::nullopt, false,
         static_cast<std::size_t>(lock_wait_limit / lock_wait_slice)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(c.pages) +
                   ") INSERT INTO filler SELECT randomblob(4000) FROM n;");
        std::optional<RawDatabase> holder(std::in_place, path);
        if (c.other == Other::reader || c.other == Other::passing_reader) {
            holder->exec("BEGIN; SELECT count(*) FROM filler;");  // a snapshot of the log as it ends now
        } else if (c.other == Other::writer) {
            holder->exec("BEGIN IMMEDIATE;");
        }
        on_sleep = [&] {
            if (c.other == Other::passing_reader) {
                holder.reset();
            }
        };
        slept = 0;
        if (!c.room) {
            try {
                store.log().make_room();
                FAIL() << "expected an error";
            } catch (const StoreError& error) {
                EXPECT_TRUE(means_locked(error));
            }
            EXPECT_EQ(slept, c.slices);
            continue;
        }
        EXPECT_EQ(store.log().make_room(), *c.room);
        EXPECT_EQ(slept, c.slices);
        EXPECT_EQ(fs::file_size(folder.path() / L"vantrel.db-wal") == 0, c.emptied);
        if (c.other == Other::reader) {
            slept = 0;
            EXPECT_EQ(store.log().make_room(), WriteAheadLog::Room::held_by_reader) << "asked again";
            EXPECT_EQ(slept, 0u) << "asked again";
        }
    }
}

// Another program holds the write lock: a statement waits for it in slices up to the limit of
// its store's waits, and no longer once the owner's stop asks.
TEST(HistoryStoreTest, AStatementWaitsForAnotherProgramsLockUpToItsLimitUnlessTheStopAsks) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    { HistoryStore created(path, StoreOpenMode::writer); }
    struct CountedStop final : public StopLook {
        bool stop_requested() const noexcept override { return slices >= stop_at; }
        std::size_t slices = 0;
        std::size_t stop_at = 0;
    };
    const struct {
        const char* name;
        std::size_t stop_at;
        std::size_t slices;
    } cases[] = {
        {"no stop", 1000, static_cast<std::size_t>(lock_wait_limit / lock_wait_slice)},
        {"a stop at the third slice", 3, 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CountedStop stop;
        stop.stop_at = test.stop_at;
        HistoryStore store(path, StoreOpenMode::reader,
                           {.stop = &stop,
                            .lock_waits = {.limit = lock_wait_limit,
                                           .limit_once_stopped = {},
                                           .sleep = [&](std::chrono::milliseconds) { ++stop.slices; }}});
        RawDatabase holder(path);
        holder.exec("BEGIN IMMEDIATE;");
        try {
            store.exec("BEGIN IMMEDIATE;");
            FAIL() << "expected an error";
        } catch (const StoreError& error) {
            EXPECT_TRUE(means_locked(error)) << error.what();
        }
        EXPECT_EQ(stop.slices, test.slices);
    }
}

// What a writer's open said of its work, in order.
class RecordedPreparation final : public StorePreparation {
public:
    struct Stage {
        PreparationStage stage;
        std::optional<std::uint32_t> percent;
        bool alone;

        friend bool operator==(const Stage&, const Stage&) = default;
    };

    void progress(PreparationStage stage, std::optional<std::uint32_t> percent, bool alone) override {
        stages.push_back({stage, percent, alone});
        if (on_progress) {
            on_progress(stages.back());
        }
    }
    void salvage_ended(const SalvageReport& salvaged) override { backups.push_back(salvaged.backup); }

    std::vector<Stage> stages;
    std::vector<fs::path> backups;
    std::function<void(const Stage&)> on_progress;
};

// Readers may share the file while a file of this build's schema is checked and while the
// rollups are summed; every other stage is the open's alone.
TEST(HistoryStoreTest, WriterTellsEachStageOfItsWorkAndWhenItNeedsTheFileAlone) {
    using Stage = RecordedPreparation::Stage;
    using enum PreparationStage;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::vector<Stage> stages;
        std::size_t backups;
    } cases[] = {
        {"a new file", [](const fs::path&) {}, {{checking, std::nullopt, true}, {creating, std::nullopt, true}}, 0},
        {"a sound file",
         [](const fs::path& path) { HistoryStore(path, StoreOpenMode::writer); },
         {{checking, std::nullopt, false}},
         0},
        {"an earlier build's schema",
         [](const fs::path& path) { HistoryStoreTestAccess::open_at_version(path, 16); },
         {{checking, std::nullopt, true}, {upgrading, std::nullopt, true}},
         0},
        {"an earlier build's rollups",
         testing::write_history_of_an_earlier_build,
         {{checking, std::nullopt, false},
          {rebuilding_summaries, 0, false},
          {rebuilding_summaries, 0, false},
          {rebuilding_summaries, 99, false}},
         0},
        {"a file that is no database",
         [](const fs::path& path) { testing::write_text_file(path, std::string(4096, 'n')); },
         {{checking, std::nullopt, true}, {setting_aside, std::nullopt, true}, {creating, std::nullopt, true}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        const fs::path path = folder.path() / L"vantrel.db";
        c.arrange(path);
        RecordedPreparation preparation;

        { const HistoryStore store(path, StoreOpenMode::writer, {.preparation = &preparation}); }

        EXPECT_EQ(preparation.stages, c.stages);
        EXPECT_EQ(preparation.backups.size(), c.backups);
        EXPECT_EQ(backups_in(folder.path()).empty(), c.backups == 0);
    }
}

// The whole-file check of a writer's open, and the one a reader's news of damage asks for,
// look at the stop all through: stopped, they end at once and leave a sound file as it was,
// for the next open to check again.
TEST(HistoryStoreTest, WholeFileCheckEndsAtAStopAndLeavesTheFileAsItWas) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    {
        // Rows enough that checking them takes many of SQLite's steps.
        HistoryStore filled(path, StoreOpenMode::writer);
        filled.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\a.exe');"
            "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,10,1);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20000) INSERT INTO "
            "network_flow(process_instance_id,application_id,protocol,started_utc_100ns,ended_utc_100ns,bytes_sent,"
            "bytes_received,confidence) SELECT 1,1,6,i,i+1,i,i,1 FROM n;"
            "PRAGMA wal_checkpoint(TRUNCATE);");
    }
    const std::string sound = testing::read_text_file(path);
    testing::StopFlag stop;
    RecordedPreparation preparation;
    preparation.on_progress = [&](const RecordedPreparation::Stage& stage) {
        stop.asked.store(stage.stage == PreparationStage::checking);
    };

    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, {.stop = &stop, .preparation = &preparation}),
                 StoreWorkStopped);

    EXPECT_EQ(preparation.stages, (std::vector<RecordedPreparation::Stage>{{PreparationStage::checking, {}, false}}));
    EXPECT_EQ(testing::read_text_file(path), sound);
    stop.asked.store(false);
    testing::ToldSalvage told;
    HistoryStore store(path, StoreOpenMode::writer, {.stop = &stop, .preparation = &told});
    EXPECT_FALSE(told.salvage());
    stop.asked.store(true);
    EXPECT_THROW(store.check_whole_file(), StoreWorkStopped);
    stop.asked.store(false);
    store.check_whole_file();
}

// A stop during the rebuild ends the open with what the preparation threw; the rollups stay
// out of date for the next writer. The shutdown's writer never sums them.
TEST(HistoryStoreTest, RebuildEndsWhenThePreparationGivesUpAndTheShutdownsWriterLeavesItOut) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    testing::write_history_of_an_earlier_build(path);
    RecordedPreparation preparation;
    preparation.on_progress = [](const RecordedPreparation::Stage& stage) {
        if (stage.stage == PreparationStage::rebuilding_summaries) {
            throw std::logic_error("stop");
        }
    };
    EXPECT_THROW(HistoryStore(path, StoreOpenMode::writer, {.preparation = &preparation}), std::logic_error);
    {
        HistoryStore unchecked(path, StoreOpenMode::unchecked_writer, {.preparation = &preparation});
        EXPECT_FALSE(rollups_current(unchecked));
    }
    EXPECT_EQ(preparation.stages.size(), 2u);  // the check and the rebuild's start

    HistoryStore writer(path, StoreOpenMode::writer);
    EXPECT_TRUE(rollups_current(writer));
    EXPECT_EQ(writer.query_int64("SELECT sum(buckets) FROM traffic_rollup;"), 250);
}

TEST(HistoryStoreTest, SchemaVersionIsRefusedOnlyWhenNewer) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"Data" / L"vantrel.db";
    HistoryStore::refuse_newer_schema(path);  // none yet: the folder is made, nothing else
    EXPECT_TRUE(fs::is_directory(path.parent_path()));
    testing::write_text_file(path, std::string(4096, 'n'));
    HistoryStore::refuse_newer_schema(path);  // damaged: the writer's to set aside
    fs::remove(path);
    HistoryStore(path, StoreOpenMode::writer).exec("PRAGMA user_version=18;");
    EXPECT_THROW(HistoryStore::refuse_newer_schema(path), NewerSchemaError);
}

TEST(HistoryStoreTest, OnlyTheWriterClosesRowsLeftOpen) {
    const testing::TemporaryFolder folder;
    const fs::path path = folder.path() / L"vantrel.db";
    {
        HistoryStore store(path, StoreOpenMode::writer);
        store.exec(
            "INSERT INTO network_flow(id,process_instance_id,application_id,protocol,started_utc_100ns,"
            "ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(1,1,1,6,100,NULL,0,0,0),"
            "(2,1,1,6,200,500,0,0,0);"
            "INSERT INTO activity_session(id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,"
            "bytes_received) VALUES(1,1,300,NULL,0,0);"
            "INSERT INTO foreground_interval(process_instance_id,state,started_utc_100ns) VALUES(1,1,100);");
    }
    const std::string open_rows =
        "SELECT (SELECT count(*) FROM network_flow WHERE ended_utc_100ns IS NULL)+"
        "(SELECT count(*) FROM activity_session WHERE ended_utc_100ns IS NULL);";
    {
        HistoryStore reader(path, StoreOpenMode::reader);
        EXPECT_EQ(reader.query_int64(open_rows), 2);
    }

    HistoryStore writer(path, StoreOpenMode::writer);
    EXPECT_EQ(writer.query_text("SELECT group_concat(id||':'||ended_utc_100ns||':'||closure_reason,';') FROM "
                                "(SELECT * FROM network_flow ORDER BY id);"),
              "1:100:1;2:500:0");
    EXPECT_EQ(writer.query_text("SELECT ended_utc_100ns||':'||closure_reason FROM activity_session;"), "300:1");
    EXPECT_EQ(writer.query_int64("SELECT count(*) FROM foreground_interval WHERE ended_utc_100ns IS NULL;"), 1);
}

// The last persistence at a stop opens a writer over months of flows: closing the rows left
// open must find them by an index, never by reading every flow.
TEST(HistoryStoreTest, RowsLeftOpenAreFoundByAnIndex) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::writer);
    for (const char* table : {"network_flow", "activity_session"}) {
        std::string plan;
        StoreStatement explained =
            store.prepare(std::string("EXPLAIN QUERY PLAN UPDATE ") + table +
                          " SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;");
        while (explained.step()) {
            plan += explained.column_text(3) + "\n";
        }
        EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << table << ": " << plan;
    }
}

TEST(HistoryStoreTest, HoldsTheDatabaseFolderWhileOpen) {
    const testing::TemporaryFolder folder;
    const testing::ScopedLocalAppData local_app_data(folder.path());
    const fs::path data = folder.path() / L"Vantrel" / L"Data";
    const fs::path moved = folder.path() / L"Vantrel" / L"Moved";
    {
        HistoryStore store(HistoryStore::default_path(), StoreOpenMode::writer);
        // Neither the folder of the database nor the one above it can be swapped for a link.
        EXPECT_FALSE(MoveFileW(data.c_str(), moved.c_str()));
        EXPECT_FALSE(MoveFileW((folder.path() / L"Vantrel").c_str(), (folder.path() / L"Other").c_str()));
    }
    EXPECT_TRUE(MoveFileW(data.c_str(), moved.c_str())) << GetLastError();
}

#ifdef VANTREL_STORE_JOURNAL_FIXTURE
TEST(HistoryStoreTest, RefusesALinkWhereSqliteKeepsItsJournal) {
    const fs::path fixture = VANTREL_STORE_JOURNAL_FIXTURE;
    const fs::path victim = fixture / L"elsewhere" / L"victim.txt";
    testing::write_text_file(victim, "not the agent's to touch");
    const fs::path data = fixture / L"profile" / L"Vantrel" / L"Data";
    for (const wchar_t* left : {L"vantrel.db", L"vantrel.db-wal", L"vantrel.db-shm"}) {
        fs::remove(data / left);  // by an earlier failed run
    }
    const testing::ScopedLocalAppData local_app_data(fixture / L"profile");

    for (const StoreOpenMode mode : {StoreOpenMode::writer, StoreOpenMode::reader}) {
        try {
            HistoryStore store(HistoryStore::default_path(), mode);
            ADD_FAILURE() << "expected an error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Database path contains a junction or symbolic link");
        }
    }
    EXPECT_EQ(testing::read_text_file(victim), "not the agent's to touch");
    EXPECT_FALSE(fs::exists(data / L"vantrel.db"));
}
#endif

#ifdef VANTREL_STORE_LINK_FIXTURE
TEST(HistoryStoreTest, RefusesALinkInTheFolderChain) {
    const fs::path fixture = VANTREL_STORE_LINK_FIXTURE;
    const fs::path elsewhere = fixture / L"elsewhere";
    for (const fs::directory_entry& entry : fs::directory_iterator(elsewhere)) {
        fs::remove_all(entry.path());  // left by an earlier failed run
    }
    const testing::ScopedLocalAppData local_app_data(fixture / L"profile");

    try {
        HistoryStore store(HistoryStore::default_path(), StoreOpenMode::writer);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Database path contains a junction or symbolic link");
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}
#endif

}  // namespace
}  // namespace vantrel
