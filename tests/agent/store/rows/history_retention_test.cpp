#include "agent/store/rows/history_retention.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/write_ahead_log.h"
#include "agent/store/store_test_support.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::one_day_100ns;

constexpr std::uint64_t unix_epoch_100ns = 116444736000000000;
constexpr std::uint64_t one_hour_100ns = 36000000000;

std::string hash_name(char digit) {
    return std::string(64, digit);
}

std::int64_t unix_second_of(std::uint64_t utc_100ns) {
    return static_cast<std::int64_t>((utc_100ns - unix_epoch_100ns) / 10000000);
}

TEST(RetentionCutoffTest, ReachesBackTheRetentionFromNow) {
    const std::uint64_t now = 133500000000000000;  // 2024-01-20
    const struct {
        std::uint64_t days;
        std::uint64_t now;
        std::uint64_t utc_100ns;
        std::uint64_t unix_seconds;
    } cases[] = {
        {30, now, now - 30 * one_day_100ns, (now - 30 * one_day_100ns - unix_epoch_100ns) / 10000000},
        {0, now, now, (now - unix_epoch_100ns) / 10000000},
        {1, one_day_100ns, 0, 0},                                // a span that reaches 1601 exactly
        {30, 10 * one_day_100ns, 0, 0},                          // a span before 1601
        {std::numeric_limits<std::uint64_t>::max(), now, 0, 0},  // no overflow
        {0, unix_epoch_100ns, unix_epoch_100ns, 0},              // 1970 itself
        {1, unix_epoch_100ns + one_day_100ns + 59999999, unix_epoch_100ns + 59999999, 5},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const RetentionCutoff cutoff = retention_cutoff(c.days, c.now);
        EXPECT_EQ(cutoff.utc_100ns, c.utc_100ns) << c.days << " " << c.now;
        EXPECT_EQ(cutoff.unix_seconds, c.unix_seconds) << c.days << " " << c.now;
    }
}

TEST(HistoryIconFileNameTest, AcceptsOnlyStoredIconNames) {
    const struct {
        std::wstring name;
        bool accepted;
    } cases[] = {
        {std::wstring(64, L'a') + L".png", true},
        {std::wstring(64, L'A') + L".png", true},  // compared with the stored hashes later
        {std::wstring(64, L'a') + L".PNG", false},
        {std::wstring(63, L'a') + L".png", false},
        {std::wstring(65, L'a') + L".png", false},
        {std::wstring(64, L'a'), false},
        {std::wstring(64, L'a') + L".png.tmp", false},
    };
    for (const auto& [name, accepted] : cases) {
        EXPECT_EQ(has_history_icon_file_name(fs::path(L"C:\\x\\HistoryIcons") / name), accepted);
    }
}

// A fresh writer store with one application and process, and helpers for history rows.
class HistoryRetentionTest : public ::testing::Test {
protected:
    HistoryRetentionTest() : store_(folder_.path() / L"vantrel.db", StoreOpenMode::writer, {.stop = &stop_}) {
        store_.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\app.exe');"
            "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,10,1);");
    }

    void add_flow(int id, std::uint64_t started, const std::string& ended) {
        store_.exec(
            "INSERT INTO network_flow(id,process_instance_id,application_id,protocol,started_utc_100ns,"
            "ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(" +
            std::to_string(id) + ",1,1,6," + std::to_string(started) + "," + ended + ",1,1,1);");
    }

    // Flows that ended 60 days ago, each a 100 ns apart, with the log copied into the database.
    void add_flows_of_two_months_ago_in_the_database(int count) {
        const std::uint64_t ended = testing::now_utc_100ns() - 60 * one_day_100ns;
        store_.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(count) +
                    ") INSERT INTO network_flow(process_instance_id,application_id,protocol,started_utc_100ns,"
                    "ended_utc_100ns,bytes_sent,bytes_received,confidence) SELECT 1,1,6," +
                    std::to_string(ended) + "-i," + std::to_string(ended) + "-i,1,1,1 FROM n;");
        store_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }

    void add_session(int id, std::uint64_t started, const std::string& ended, const std::string& snapshot = "NULL") {
        store_.exec(
            "INSERT INTO activity_session(id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,"
            "bytes_received,application_snapshot_id) VALUES(" +
            std::to_string(id) + ",1," + std::to_string(started) + "," + ended + ",1,1," + snapshot + ");");
    }

    void add_bucket(std::int64_t utc_second) {
        store_.exec(
            "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
            "VALUES(1," +
            std::to_string(utc_second) + ",1,1,1);");
    }

    // An application snapshot with its icon row and an icon file written an hour ago.
    void add_snapshot_with_icon(int id, const std::string& hash) {
        store_.exec("INSERT INTO historical_icon(icon_hash,byte_size) VALUES('" + hash +
                    "',1);"
                    "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,"
                    "product_version,signature_status,icon_hash,icon_path,completeness) VALUES(" +
                    std::to_string(id) + ",1,'c:\\app.exe','App " + std::to_string(id) + "','','',3,'" + hash +
                    "','',3);");
        add_icon_file(std::wstring(hash.begin(), hash.end()) + L".png", one_hour_100ns);
    }

    fs::path icons_folder() const { return folder_.path() / L"HistoryIcons"; }

    void add_icon_file(const std::wstring& name, std::uint64_t age_100ns) {
        fs::create_directories(icons_folder());
        testing::write_text_file(icons_folder() / name, "png");
        if (age_100ns != 0) {
            testing::age_file(icons_folder() / name, age_100ns);
        }
    }

    std::string ids(const std::string& table) {
        return store_.query_text("SELECT group_concat(id) FROM (SELECT id FROM " + table + " ORDER BY id);");
    }

    std::int64_t count(const std::string& table) { return store_.query_int64("SELECT count(*) FROM " + table + ";"); }

    fs::path log_file() const { return folder_.path() / L"vantrel.db-wal"; }

    testing::TemporaryFolder folder_;
    testing::SwitchedStop stop_;
    HistoryStore store_;
};

TEST_F(HistoryRetentionTest, ThirtyDaysKeepsWhatEndedWithinThem) {
    const std::uint64_t now = testing::now_utc_100ns();
    add_flow(1, now - 32 * one_day_100ns, std::to_string(now - 31 * one_day_100ns));
    add_flow(2, now - 30 * one_day_100ns, std::to_string(now - 29 * one_day_100ns));
    add_flow(3, now - 60 * one_day_100ns, "NULL");
    add_session(1, now - 32 * one_day_100ns, std::to_string(now - 31 * one_day_100ns));
    add_session(2, now - 30 * one_day_100ns, std::to_string(now - 29 * one_day_100ns));
    add_bucket(unix_second_of(now - 31 * one_day_100ns));
    add_bucket(unix_second_of(now - 29 * one_day_100ns));

    store_.apply_history_retention();

    EXPECT_EQ(ids("network_flow"), "2,3");
    EXPECT_EQ(ids("activity_session"), "2");
    EXPECT_EQ(store_.query_int64("SELECT utc_second FROM traffic_bucket;"), unix_second_of(now - 29 * one_day_100ns));
    EXPECT_EQ(count("application"), 1);
    EXPECT_EQ(count("process_instance"), 1);
}

TEST_F(HistoryRetentionTest, ZeroDaysKeepsOnlyOpenRowsAndTheFuture) {
    store_.set_retention_days(0);
    const std::uint64_t now = testing::now_utc_100ns();
    const std::string before = std::to_string(now - 1);
    const std::string later = std::to_string(now + one_day_100ns);
    add_flow(1, now - 10, before);
    add_flow(2, now - 11, "NULL");
    add_flow(3, now - 12, later);
    add_session(1, now - 10, before);
    add_session(2, now - 11, "NULL");
    add_bucket(unix_second_of(now) - 1);
    add_bucket(unix_second_of(now) + 3600);
    store_.exec(
        "INSERT INTO foreground_interval(id,process_instance_id,state,started_utc_100ns,ended_utc_100ns) "
        "VALUES(1,1,1,1," +
        before +
        "),(2,1,1,2,NULL);"
        "INSERT INTO collector_health(utc_100ns,etw_active,input_events,dropped_events,"
        "parse_failures,snapshot_failures) VALUES(" +
        before + ",1,0,0,0,0),(" + later +
        ",1,0,0,0,0);"
        "INSERT INTO collection_gap(id,reason,started_utc_100ns,recovered_utc_100ns) VALUES"
        "(1,'etwUnavailable',1," +
        before + "),(2,'etwUnavailable',2,NULL);INSERT INTO observation(id,utc_100ns,kind,confidence) VALUES(1," +
        before + ",0,0),(2," + later + ",0,0);");

    store_.apply_history_retention();

    EXPECT_EQ(ids("network_flow"), "2,3");
    EXPECT_EQ(ids("activity_session"), "2");
    EXPECT_EQ(store_.query_int64("SELECT utc_second FROM traffic_bucket;"), unix_second_of(now) + 3600);
    EXPECT_EQ(ids("foreground_interval"), "2");
    EXPECT_EQ(store_.query_text("SELECT group_concat(utc_100ns) FROM collector_health;"), later);
    EXPECT_EQ(ids("collection_gap"), "2");
    EXPECT_EQ(ids("observation"), "2");
}

TEST_F(HistoryRetentionTest, PruneAtZeroKeepsHistoryButRemovesOrphans) {
    add_flow(1, 5, "6");
    add_session(1, 5, "6", "1");
    add_snapshot_with_icon(1, hash_name('a'));
    add_snapshot_with_icon(2, hash_name('b'));                        // named by no session
    add_icon_file(std::wstring(64, L'c') + L".png", one_hour_100ns);  // named by no icon row
    store_.exec(
        "INSERT INTO application(id,application_key) VALUES(2,'file:c:\\gone.exe'),"
        "(3,'file:c:\\blocked.exe');"
        "INSERT INTO network_policy(policy_id,scope,application_key,display_name,desired_state,"
        "created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state) VALUES"
        "('p1',0,'file:c:\\blocked.exe','Blocked',1,1,1,'test',1);"
        "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(2,20,1);"
        "INSERT INTO remote_endpoint(id,family,address,scope_id,port) VALUES(1,4,X'01020304',0,443);");

    store_.prune(0, 0);

    EXPECT_EQ(ids("network_flow"), "1");
    EXPECT_EQ(ids("activity_session"), "1");
    EXPECT_EQ(ids("application"), "1,3");  // the blocked application keeps its row
    EXPECT_EQ(ids("process_instance"), "1");
    EXPECT_EQ(count("remote_endpoint"), 0);
    EXPECT_EQ(ids("application_snapshot"), "1");
    EXPECT_EQ(store_.query_text("SELECT group_concat(icon_hash) FROM historical_icon;"), hash_name('a'));
    EXPECT_TRUE(fs::exists(icons_folder() / (std::wstring(64, L'a') + L".png")));
    EXPECT_FALSE(fs::exists(icons_folder() / (std::wstring(64, L'b') + L".png")));
    EXPECT_FALSE(fs::exists(icons_folder() / (std::wstring(64, L'c') + L".png")));
}

TEST_F(HistoryRetentionTest, ClearingKeepsOpenRowsPoliciesAndTheSetting) {
    store_.set_retention_days(7);
    add_flow(1, 5, "6");
    add_flow(2, 7, "NULL");
    add_session(1, 5, "6", "1");
    add_session(2, 7, "NULL", "2");
    add_snapshot_with_icon(1, hash_name('a'));
    add_snapshot_with_icon(2, hash_name('b'));
    add_bucket(100);
    store_.exec(
        "INSERT INTO foreground_interval(id,process_instance_id,state,started_utc_100ns,ended_utc_100ns) "
        "VALUES(1,1,1,1,2),(2,1,1,3,NULL);"
        "INSERT INTO collector_health(utc_100ns,etw_active,input_events,dropped_events,parse_failures,"
        "snapshot_failures) VALUES(1,1,0,0,0,0);"
        "INSERT INTO collection_gap(id,reason,started_utc_100ns,recovered_utc_100ns) VALUES"
        "(1,'etwUnavailable',1,2),(2,'snapshotUnavailable',3,NULL);"
        "INSERT INTO observation(id,utc_100ns,kind,confidence) VALUES(1,1,0,0);"
        "INSERT INTO network_policy(policy_id,scope,application_key,display_name,desired_state,"
        "created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state) VALUES"
        "('p1',0,'file:c:\\app.exe','App',1,1,1,'test',1);"
        "INSERT INTO network_policy_subject(policy_id,subject_type,canonical_image_path,display_path) "
        "VALUES('p1',0,'c:\\app.exe','C:\\App.exe');");

    store_.clear_history();

    EXPECT_EQ(ids("network_flow"), "2");
    EXPECT_EQ(ids("activity_session"), "2");
    EXPECT_EQ(ids("application_snapshot"), "2");
    EXPECT_EQ(store_.query_text("SELECT group_concat(icon_hash) FROM historical_icon;"), hash_name('b'));
    EXPECT_FALSE(fs::exists(icons_folder() / (std::wstring(64, L'a') + L".png")));
    EXPECT_TRUE(fs::exists(icons_folder() / (std::wstring(64, L'b') + L".png")));
    EXPECT_EQ(ids("foreground_interval"), "2");
    EXPECT_EQ(ids("collection_gap"), "2");
    EXPECT_EQ(count("traffic_bucket"), 0);
    EXPECT_EQ(count("collector_health"), 0);
    EXPECT_EQ(count("observation"), 0);
    EXPECT_EQ(count("network_policy"), 1);
    EXPECT_EQ(count("network_policy_subject"), 1);
    EXPECT_EQ(store_.retention_days(), 7u);
}

// The agent's stop, asked before the work began.
class StopAsked final : public StopLook {
public:
    bool stop_requested() const noexcept override { return true; }
};

// A clear that a stop ended is never left half done: the next retention (the next start's,
// or the next request's) finishes it, up to the instant it was asked, so what was stored after
// that instant (the last persistence at the stop) stays.
TEST_F(HistoryRetentionTest, AClearAStopEndedIsFinishedUpToItsInstantByTheNextRetention) {
    const std::uint64_t now = testing::now_utc_100ns();
    add_flow(1, now - 20, std::to_string(now - 10));
    add_bucket(unix_second_of(now) - 5);
    const StopAsked stop;
    stop_.to = &stop;

    EXPECT_THROW(store_.clear_history(), StoreWorkStopped);
    stop_.to = nullptr;

    EXPECT_EQ(ids("network_flow"), "1");
    const std::uint64_t after = testing::now_utc_100ns() + one_hour_100ns;
    add_flow(2, after - 10, std::to_string(after));
    add_bucket(unix_second_of(after));
    store_.exec(
        "INSERT INTO collector_health(utc_100ns,etw_active,input_events,dropped_events,parse_failures,"
        "snapshot_failures) VALUES(" +
        std::to_string(after) + ",1,0,0,0,0);");

    store_.apply_history_retention();

    EXPECT_EQ(ids("network_flow"), "2");
    EXPECT_EQ(count("traffic_bucket"), 1);
    EXPECT_EQ(count("collector_health"), 1);
    store_.apply_history_retention();  // finished: nothing more goes
    EXPECT_EQ(ids("network_flow"), "2");
}

// Another client's clear, asked on its own connection between every two batches of a clear
// under way, so that the last one comes during that clear's last round. Before the first, the
// client's rows end: after the clear under way was asked, before the client's own ask.
class ClearAskedMeanwhile final : public WorkRound {
public:
    explicit ClearAskedMeanwhile(const fs::path& database) : client_(database, StoreOpenMode::reader) {}

    bool over(Batch) const noexcept override {
        try {
            if (!rows_added_) {
                const std::string ended = std::to_string(testing::now_utc_100ns());
                client_.exec(
                    "INSERT INTO network_flow(id,process_instance_id,application_id,protocol,started_utc_100ns,"
                    "ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(2,1,1,6,1," +
                    ended +
                    ",1,1,1);INSERT INTO collector_health(utc_100ns,etw_active,input_events,dropped_events,"
                    "parse_failures,snapshot_failures) VALUES(" +
                    ended + ",1,0,0,0,0);");
                rows_added_ = true;
            }
            client_.record_clear();
            ++asks_;
        } catch (const std::exception&) {
            failed_ = true;
        }
        return false;
    }

    int asks() const { return asks_; }
    bool failed() const { return failed_; }

private:
    mutable HistoryStore client_;
    mutable bool rows_added_ = false;
    mutable int asks_ = 0;
    mutable bool failed_ = false;
};

std::int64_t pending_clears(HistoryStore& store) {
    return store.query_int64("SELECT count(*) FROM product_setting WHERE key='historyClearBefore';");
}

// Two clients clear one after the other: the first clear, when done, leaves the second's
// instant, and the next retention makes it, up to that instant and no further.
TEST_F(HistoryRetentionTest, AClearAskedDuringAnotherIsLeftForTheNextRetention) {
    const std::uint64_t now = testing::now_utc_100ns();
    add_flow(1, now - 20, std::to_string(now - 10));
    const ClearAskedMeanwhile second(folder_.path() / L"vantrel.db");

    store_.clear_history(&second);

    ASSERT_FALSE(second.failed());
    ASSERT_GT(second.asks(), 1);
    EXPECT_EQ(ids("network_flow"), "2");  // ended after the first clear was asked
    EXPECT_EQ(pending_clears(store_), 1) << "the second clear was forgotten";
    const std::uint64_t after = testing::now_utc_100ns() + one_hour_100ns;
    add_flow(3, after - 10, std::to_string(after));

    store_.apply_history_retention();

    EXPECT_EQ(ids("network_flow"), "3");
    EXPECT_EQ(count("collector_health"), 0);
    EXPECT_EQ(pending_clears(store_), 0);
}

// The agent's stop, asked while a batch commits: once another connection sees the commit.
class StopOnceABatchIsCommitted final : public StopLook {
public:
    explicit StopOnceABatchIsCommitted(const fs::path& database)
        : watcher_(database, StoreOpenMode::reader), first_version_(data_version()) {}

    bool stop_requested() const noexcept override {
        if (!stopped_ && data_version() != first_version_) {
            stopped_ = true;
        }
        return stopped_;
    }
    bool stop_requested_elsewhere() const noexcept override { return stopped_; }

private:
    std::int64_t data_version() const noexcept {
        try {
            return watcher_.query_int64("PRAGMA data_version;");
        } catch (const std::exception&) {
            return first_version_;
        }
    }

    mutable HistoryStore watcher_;
    const std::int64_t first_version_;
    mutable std::atomic<bool> stopped_{false};
};

std::string file_bytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Moving a batch's log into the database is one long step that no stop ends (seconds under
// Wine): a stop that came while the batch committed leaves the log as it is for the close,
// and the batch committed stays.
TEST_F(HistoryRetentionTest, AStopDuringABatchLeavesItsLogForLaterAndKeepsTheBatch) {
    add_flows_of_two_months_ago_in_the_database(25000);
    // A log this short is moved into the database by the commit itself, unless told otherwise.
    HistoryStoreTestAccess::copy_log_after_commits_from(store_, 10);
    const fs::path database = folder_.path() / L"vantrel.db";
    const std::string before = file_bytes(database);
    const StopOnceABatchIsCommitted stop(database);
    stop_.to = &stop;

    EXPECT_THROW(store_.apply_history_retention(), StoreWorkStopped);
    stop_.to = nullptr;

    const std::int64_t left = count("network_flow");
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 25000);
    EXPECT_TRUE(file_bytes(database) == before) << "the log was moved into the database after the stop";
    store_.exec("INSERT INTO application(id,application_key) VALUES(2,'file:c:\\other.exe');");
    EXPECT_FALSE(file_bytes(database) == before) << "a commit after the prune no longer copies the log";
}

// A long log that earlier work left is copied and emptied before the prune's first batch, which
// would otherwise go on its end: the log stays within the limit and a batch.
TEST_F(HistoryRetentionTest, APruneEmptiesALongLogLeftBeforeItsFirstBatch) {
    add_flows_of_two_months_ago_in_the_database(25000);
    // 12 MB of log that no commit has copied yet.
    store_.exec(
        "CREATE TABLE filler(bytes BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
        "i<3000) INSERT INTO filler SELECT randomblob(4000) FROM n;");
    // Measures the log at every look but the prune's first, which comes before it makes room.
    class LogMeasure final : public StopLook {
    public:
        explicit LogMeasure(fs::path log) : log_(std::move(log)) {}
        bool stop_requested() const noexcept override {
            std::error_code unknown;
            if (looked_) {
                largest_ = std::max(largest_, fs::file_size(log_, unknown));
            }
            looked_ = true;
            return false;
        }
        bool stop_requested_elsewhere() const noexcept override { return false; }
        std::uintmax_t largest() const noexcept { return largest_; }

    private:
        const fs::path log_;
        mutable bool looked_ = false;
        mutable std::uintmax_t largest_ = 0;
    };
    const LogMeasure measure(log_file());
    stop_.to = &measure;

    store_.apply_history_retention();

    EXPECT_EQ(count("network_flow"), 0);
    EXPECT_GT(measure.largest(), 0u);
    EXPECT_LT(measure.largest(), long_log_bytes);
}

// Another program's reader keeps a long log from being copied back and emptied: the prune ends
// its round at once and says why, adding no batch to that log, so that the storage thread's
// steps go on meanwhile; once the reader has let go, the next round goes on.
TEST_F(HistoryRetentionTest, APruneAddsNoBatchToALogAReaderHoldsAndGoesOnOnceItLetsGo) {
    add_flows_of_two_months_ago_in_the_database(25000);
    // 12 MB of log, short of the writer's copy length, and a reader's snapshot of all of it.
    store_.exec(
        "CREATE TABLE filler(bytes BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
        "i<3000) INSERT INTO filler SELECT randomblob(4000) FROM n;");
    auto reader = std::make_unique<testing::RawDatabase>(folder_.path() / L"vantrel.db");
    reader->exec("BEGIN; SELECT count(*) FROM filler;");
    const std::uintmax_t held_log = fs::file_size(log_file());

    try {
        store_.apply_history_retention();
        FAIL() << "expected the round to end";
    } catch (const RoundEnded& ended) {
        EXPECT_EQ(ended.why(), RoundEnded::Why::log_held_by_reader);
    }
    EXPECT_EQ(count("network_flow"), 25000);
    EXPECT_EQ(fs::file_size(log_file()), held_log);

    reader.reset();
    store_.apply_history_retention();
    EXPECT_EQ(count("network_flow"), 0);
    EXPECT_LT(fs::file_size(log_file()), long_log_bytes);
}

TEST_F(HistoryRetentionTest, SweepDeletesOnlyOldUnknownIconFiles) {
    const std::string stored = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    add_session(1, 5, "NULL", "1");
    add_snapshot_with_icon(1, stored);
    const std::wstring stored_name(stored.begin(), stored.end());
    std::wstring upper_name = stored_name;
    for (wchar_t& c : upper_name) {
        c = static_cast<wchar_t>(towupper(c));
    }
    add_icon_file(upper_name + L".png", one_hour_100ns);                        // differs only in case
    add_icon_file(std::wstring(64, L'd') + L".png", one_hour_100ns);            // unknown
    add_icon_file(std::wstring(64, L'e') + L".PNG", one_hour_100ns);            // upper-case extension
    add_icon_file(std::wstring(63, L'f') + L".png", one_hour_100ns);            // 63 characters
    add_icon_file(std::wstring(64, L'9') + L".png", 0);                         // just copied
    add_icon_file(std::wstring(64, L'8') + L".png", 9 * 60 * 10'000'000ULL);    // copied 9 minutes ago
    fs::create_directory(icons_folder() / (std::wstring(64, L'7') + L".png"));  // a folder

    store_.prune(0, 0);

    std::vector<std::wstring> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(icons_folder())) {
        left.push_back(entry.path().filename().wstring());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{
                        stored_name + L".png",
                        std::wstring(64, L'7') + L".png",
                        std::wstring(64, L'8') + L".png",
                        std::wstring(64, L'9') + L".png",
                        std::wstring(64, L'e') + L".PNG",
                        std::wstring(63, L'f') + L".png",
                    }));
}

TEST_F(HistoryRetentionTest, RetentionSettingAcceptsOnlyTheOfferedValues) {
    EXPECT_EQ(store_.retention_days(), 30u);
    try {
        store_.set_retention_days(2);
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "History retention must be 0, 1, 7, or 30 days");
    }
    EXPECT_EQ(store_.retention_days(), 30u);
    store_.set_retention_days(7);
    EXPECT_EQ(store_.retention_days(), 7u);

    for (const char* stored : {"5", "-1"}) {
        store_.exec(std::string("UPDATE product_setting SET integer_value=") + stored + ";");
        try {
            store_.retention_days();
            FAIL() << "expected an error for " << stored;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "History retention setting is invalid");
        }
    }
}

}  // namespace
}  // namespace vantrel
