#include "agent/host/query_service.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/storage_size.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_rollups.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/sqlite/store_transaction.h"
#include "base/saturating_math.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "support/agent/agent_log_file.h"
#include "support/agent/blocking_pipe_stream.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/old_history.h"
#include "support/agent/recording_wfp_api.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"
#include "support/process_memory.h"
#include "support/scoped_environment_variable.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

using testing::hello_request;
using testing::protocol_request;
using testing::ScopedEnvironmentVariable;
using testing::TestPipeClient;
using testing::unique_pipe_name;

std::string enable_request(std::string_view request_id) {
    std::string payload = R"("requestId":")";
    payload.append(request_id)
        .append(R"(","policy":{"policyId":"p-1","scope":0,"applicationKey":"file:c:\\apps\\a.exe",)")
        .append(R"("displayName":"A","targetFamily":null,"targetAddressHex":"","sourceSurface":"test",)")
        .append(R"("imagePaths":["c:\\apps\\a.exe"]})");
    return protocol_request("enableNetworkPolicy", payload);
}

std::string decimal(std::uint64_t number) {
    char digits[24];
    return {digits, std::to_chars(digits, digits + sizeof digits, number).ptr};
}

// A path as a JSON string's content: UTF-8, each backslash doubled.
std::string escaped_path(const std::filesystem::path& path) {
    std::string text;
    for (const char c : utf16_to_utf8(path.wstring())) {
        text += c;
        if (c == '\\') {
            text += c;
        }
    }
    return text;
}

void write_file(const std::filesystem::path& file, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

// A query server on a real pipe and a database in a temporary LOCALAPPDATA, with or
// without a coordinator over a recording WFP engine.
class QueryServiceTest : public ::testing::Test {
protected:
    // The replies to `requests`, each sent on its own connection after the handshake.
    std::vector<std::string> exchange(const std::vector<std::string>& requests, NetworkPolicyCoordinator* coordinator) {
        const std::wstring name = unique_pipe_name();
        auto server = std::async(std::launch::async, [&] {
            serve_clients(name, static_cast<std::uint32_t>(requests.size()), [&](PipeConnection& connection) {
                serve_query_connection(connection, coordinator, cache_, api_, history_, stop_.get_token());
            });
        });
        std::vector<std::string> replies;
        for (const std::string& text : requests) {
            TestPipeClient client(name);
            client.write_frame(hello_request);
            EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
            client.write_frame(text);
            replies.push_back(client.read_frame());
            EXPECT_TRUE(client.server_hung_up());
        }
        server.get();
        return replies;
    }

    NetworkPolicyCoordinator& coordinator() {
        if (!coordinator_) {
            coordinator_.emplace(database_, api_, resolver_, [] { return std::uint64_t{133500000000000000}; });
            coordinator_->restore();
        }
        return *coordinator_;
    }

    testing::TemporaryFolder folder_;
    ScopedEnvironmentVariable local_app_data_{L"LOCALAPPDATA", folder_.path().wstring()};
    std::filesystem::path database_ = folder_.path() / L"Vantrel" / L"Data" / L"vantrel.db";
    testing::RecordingWfpApi api_;
    testing::FakeImagePathResolver resolver_;
    QueryReplyCache cache_;
    std::optional<NetworkPolicyCoordinator> coordinator_;
    HistoryAccess* history_ = nullptr;  // the storage thread's word, where a test gives one
    std::stop_source stop_;             // the query thread's
};

TEST_F(QueryServiceTest, UnacceptableHelloIsRefusedWithSequenceOne) {
    const std::wstring name = unique_pipe_name();
    auto server = std::async(std::launch::async, [&] {
        serve_clients(name, 1,
                      [&](PipeConnection& connection) { serve_query_connection(connection, nullptr, cache_, api_); });
    });
    TestPipeClient client(name);
    client.write_frame(
        R"({"protocolVersion":1,"messageType":"helloRequest","sequence":0,"payload":{"minimumVersion":2,"maximumVersion":3}})");
    EXPECT_EQ(client.read_frame(),
              write_error(1, "incompatibleProtocol", "The client and Agent do not share a supported protocol version.",
                          false));
    EXPECT_TRUE(client.server_hung_up());
    server.get();
}

TEST_F(QueryServiceTest, RequestNoParserAcceptsIsInvalid) {
    const auto replies = exchange(
        {protocol_request("getStorageStatus", R"("requestId":"")"), protocol_request("deleteEverything", "")}, nullptr);
    const std::string invalid = write_error(2, "invalidQueryRequest", "The query request is invalid.", false);
    EXPECT_EQ(replies, (std::vector<std::string>{invalid, invalid}));
}

TEST_F(QueryServiceTest, PolicyRequestsWithoutCoordinatorAreUnavailable) {
    const auto replies = exchange({protocol_request("listNetworkPolicies", ""), enable_request("r-1")}, nullptr);
    const std::string unavailable = write_error(2, "networkPolicyUnavailable",
                                                "Network policy management is unavailable in diagnostic mode.", false);
    EXPECT_EQ(replies, (std::vector<std::string>{unavailable, unavailable}));
}

// The database's size is taken while the reply's connection has it open, journal files
// included, so only its presence is checked.
void expect_storage_status(const std::string& reply, std::string_view request_id, std::uint32_t retention_days,
                           std::uint64_t cache_bytes) {
    const std::string head =
        R"({"protocolVersion":1,"messageType":"storageStatus","sequence":2,"payload":{"requestId":")" +
        std::string(request_id) + R"(","retentionDays":)" + decimal(retention_days) + R"(,"databaseBytes":)";
    const std::string tail =
        R"(,"cacheBytes":)" + decimal(cache_bytes) + R"(,"errorCode":"","errorMessage":"","salvage":null}})";
    ASSERT_EQ(reply.substr(0, head.size()), head) << reply;
    ASSERT_GT(reply.size(), head.size() + tail.size()) << reply;
    EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail) << reply;
    EXPECT_NE(reply[head.size()], '0') << reply;
}

TEST_F(QueryServiceTest, StorageStatusCountsTheDatabaseAndBothIconFolders) {
    const auto empty = exchange({protocol_request("getStorageStatus", R"("requestId":"s-1")")}, nullptr);
    expect_storage_status(empty.at(0), "s-1", 30, 0);

    write_file(database_.parent_path() / L"HistoryIcons" / L"a.png", 100);
    write_file(folder_.path() / L"Vantrel" / L"Cache" / L"Icons" / L"b" / L"c.png", 20);
    const auto filled = exchange({protocol_request("getStorageStatus", R"("requestId":"s-2")")}, nullptr);
    expect_storage_status(filled.at(0), "s-2", 30, 120);
}

TEST_F(QueryServiceTest, RetentionChangeIsStoredAndReported) {
    const auto replies = exchange({protocol_request("setHistoryRetention", R"("requestId":"s-1","retentionDays":7)"),
                                   protocol_request("getStorageStatus", R"("requestId":"s-2")")},
                                  nullptr);
    expect_storage_status(replies.at(0), "s-1", 7, 0);
    expect_storage_status(replies.at(1), "s-2", 7, 0);
}

TEST_F(QueryServiceTest, StorageFailureIsReportedInTheStatus) {
    const ScopedEnvironmentVariable unset(L"LOCALAPPDATA", L"");
    const auto replies = exchange({protocol_request("clearHistory", R"("requestId":"s-1")")}, nullptr);
    EXPECT_EQ(replies.at(0), write_storage_status(2, "s-1", 30, 0, 0, "storageUnavailable",
                                                  "LOCALAPPDATA is unavailable", std::nullopt));
}

constexpr char recent_activity_payload[] =
    R"("beforeUtc100ns":500,"beforeId":0,"pageSize":50,"fromUtc100ns":10,"toUtc100ns":20)";
constexpr char history_payload[] = R"("applicationKey":"file:c:\\apps\\a.exe","beforeUtc100ns":500,"beforeId":0,)"
                                   R"("pageSize":50,"fromUtc100ns":10,"toUtc100ns":20)";

TEST_F(QueryServiceTest, RecentActivityAndHistoryAreAnsweredFromTheDatabase) {
    const auto replies = exchange({protocol_request("recentActivityRequest", recent_activity_payload),
                                   protocol_request("historyRequest", history_payload)},
                                  nullptr);
    EXPECT_EQ(replies.at(0), write_recent_activity_page(2, {}, false));
    EXPECT_EQ(replies.at(1), write_history_page(2, {}, {}, {}, ApplicationRangeSummary{}, TrafficTotals{},
                                                ApplicationRangeSummary{}, TrafficTotals{}, {}, false));
}

TEST_F(QueryServiceTest, HistoryFailuresAreRetryableErrors) {
    const ScopedEnvironmentVariable unset(L"LOCALAPPDATA", L"");
    const auto replies = exchange({protocol_request("recentActivityRequest", recent_activity_payload),
                                   protocol_request("historyRequest", history_payload)},
                                  nullptr);
    EXPECT_EQ(replies.at(0), write_error(2, "recentActivityUnavailable", "LOCALAPPDATA is unavailable", true));
    EXPECT_EQ(replies.at(1), write_error(2, "historyUnavailable", "LOCALAPPDATA is unavailable", true));
}

// While the storage thread has the file to itself, nothing that needs the database is
// done: the storage status tells the stage with what the files show, and the history
// queries answer that they may be asked again.
TEST_F(QueryServiceTest, RequestsWhileTheStorageThreadHasTheDatabaseAloneSayItIsBeingPrepared) {
    HistoryAccess history;
    history_ = &history;
    history.preparing(PreparationStage::setting_aside, std::nullopt, true);
    const std::string preparing = "The history is being prepared: setting the damaged database aside";

    const auto replies = exchange({protocol_request("getStorageStatus", R"("requestId":"s-1")"),
                                   protocol_request("setHistoryRetention", R"("requestId":"s-2","retentionDays":1)"),
                                   protocol_request("clearHistory", R"("requestId":"s-3")"),
                                   protocol_request("recentActivityRequest", recent_activity_payload),
                                   protocol_request("historyRequest", history_payload)},
                                  nullptr);

    for (int index = 0; index < 3; ++index) {
        const std::string id = "s-" + std::to_string(index + 1);
        EXPECT_EQ(replies.at(index),
                  write_storage_status(2, id, 30, 0, 0, "historyPreparing", preparing, std::nullopt));
    }
    EXPECT_EQ(replies.at(3), write_error(2, "historyPreparing", preparing, true));
    EXPECT_EQ(replies.at(4), write_error(2, "historyPreparing", preparing, true));
    EXPECT_FALSE(std::filesystem::exists(database_));  // nothing opened it
}

// The agent's first open keeps failing before its work began (here: another program holds the
// salvage's record): no reader is let in, as that open may have a salvage to finish first, and
// every answer says why the open fails, never a check that is not under way.
TEST_F(QueryServiceTest, WhileTheFirstOpenKeepsFailingEveryAnswerSaysItsReason) {
    HistoryAccess history;
    history_ = &history;
    history.await_first_open();
    const std::string reason = "CreateFileW failed: Access denied (C:\\Vantrel\\Data\\vantrel.db.salvage)";
    history.failed(reason);
    history.interrupted();

    const auto replies = exchange({protocol_request("getStorageStatus", R"("requestId":"s-1")"),
                                   protocol_request("historyRequest", history_payload)},
                                  nullptr);

    EXPECT_EQ(replies.at(0), write_storage_status(2, "s-1", 30, 0, 0, "storageUnavailable", reason, std::nullopt));
    EXPECT_EQ(replies.at(1), write_error(2, "historyPreparing", reason, true));
    EXPECT_FALSE(std::filesystem::exists(database_));  // nothing opened it
}

// While the rollups are summed again, the queries read the rows, and the storage status
// tells how far the sums have come, with the retention last known.
TEST_F(QueryServiceTest, HistoryIsReadFromTheRowsWhileTheSummariesAreRebuilt) {
    { HistoryStore(database_, StoreOpenMode::reader).set_retention_days(7); }
    HistoryAccess history;
    history_ = &history;
    history.remember_retention(7);
    history.preparing(PreparationStage::rebuilding_summaries, 42, false);

    const auto replies = exchange({protocol_request("getStorageStatus", R"("requestId":"s-1")"),
                                   protocol_request("historyRequest", history_payload)},
                                  nullptr);

    const std::string head = R"({"protocolVersion":1,"messageType":"storageStatus","sequence":2,"payload":)"
                             R"({"requestId":"s-1","retentionDays":7,"databaseBytes":)";
    EXPECT_TRUE(replies.at(0).starts_with(head)) << replies.at(0);
    EXPECT_TRUE(replies.at(0).ends_with(
        R"json(,"cacheBytes":0,"errorCode":"historyPreparing","errorMessage":"The history is being prepared: )json"
        R"json(rebuilding summaries (42%)","salvage":null}})json"))
        << replies.at(0);
    EXPECT_EQ(replies.at(1), write_history_page(2, {}, {}, {}, ApplicationRangeSummary{}, TrafficTotals{},
                                                ApplicationRangeSummary{}, TrafficTotals{}, {}, false));
}

// The storage thread's trim waits for another program's reader: the storage status says so,
// and the history is read as usual meanwhile.
TEST_F(QueryServiceTest, StorageStatusSaysWhenATrimWaitsForAnotherProgramsReader) {
    { HistoryStore(database_, StoreOpenMode::reader).set_retention_days(1); }
    HistoryAccess history;
    history_ = &history;
    history.prepared();
    history.trim_held_by_reader(true);

    const auto replies = exchange({protocol_request("getStorageStatus", R"("requestId":"s-1")"),
                                   protocol_request("historyRequest", history_payload)},
                                  nullptr);
    history.trim_held_by_reader(false);
    const auto after = exchange({protocol_request("getStorageStatus", R"("requestId":"s-2")")}, nullptr);

    EXPECT_TRUE(replies.at(0).ends_with(
        R"json(,"cacheBytes":0,"errorCode":"historyPreparing","errorMessage":"The history is being trimmed: )json"
        R"json(waiting for another program to finish reading it","salvage":null}})json"))
        << replies.at(0);
    EXPECT_EQ(replies.at(1), write_history_page(2, {}, {}, {}, ApplicationRangeSummary{}, TrafficTotals{},
                                                ApplicationRangeSummary{}, TrafficTotals{}, {}, false));
    expect_storage_status(after.at(0), "s-2", 1, 0);
}

// A history answer from the rows while the rollups are summed again gives way to the storage
// thread once its budget is spent (here at once, on a clock that moves a second a reading):
// the reply says the history is being prepared, which the desktop asks again after, instead
// of coming many seconds later. Once the rollups are done, the same request is answered.
TEST_F(QueryServiceTest, AHistoryAnswerPastItsBudgetDuringARebuildSaysTheHistoryIsBeingPrepared) {
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        store.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\apps\\a.exe');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20000) "
            "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
            "SELECT 1,1700000000+i,1,i,i FROM n;"
            "UPDATE rollup_state SET current=3;");
    }
    auto seconds = std::make_shared<std::atomic<std::int64_t>>(0);
    HistoryAccess history(
        [seconds] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds((*seconds)++); });
    history_ = &history;
    history.preparing(PreparationStage::rebuilding_summaries, 42, false);
    const std::string request = protocol_request(
        "historyRequest", R"("applicationKey":"file:c:\\apps\\a.exe","beforeUtc100ns":133445036000000000,)"
                          R"("beforeId":0,"pageSize":50,"fromUtc100ns":133444736000000000,)"
                          R"("toUtc100ns":133445036000000000)");

    EXPECT_EQ(exchange({request}, nullptr).at(0),
              write_error(2, "historyPreparing", "The history is being prepared: rebuilding summaries (42%)", true));

    history.prepared();
    const std::string answer = exchange({request}, nullptr).at(0);
    EXPECT_TRUE(answer.starts_with(R"({"protocolVersion":1,"messageType":"historyPage",)")) << answer;
}

// A month of an application's history, 100,000 flows and 86,400 traffic buckets, ending at
// `month_end`, whose rollups the storage thread sums again: `rounds` rounds of `round_rows` rows
// have been summed so far.
class QueryServiceDuringARebuildTest : public QueryServiceTest {
protected:
    static constexpr std::uint64_t month_end = 133500000000000000;
    static constexpr std::uint64_t day = 864000000000;
    static constexpr std::int64_t flows = 100000;

    void write_month_summed_in(std::int64_t round_rows, int rounds) {
        HistoryStore store(database_, StoreOpenMode::writer);
        const std::string month_start = std::to_string(month_end - 30 * day);
        const std::string unix_start = std::to_string(unix_seconds(month_end - 30 * day, false));
        store.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\apps\\a.exe');"
            "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,10,1);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
            std::to_string(flows) +
            ") INSERT INTO network_flow(id,process_instance_id,application_id,protocol,started_utc_100ns,"
            "ended_utc_100ns,bytes_sent,bytes_received,confidence) SELECT i,1,1,6," +
            month_start + "+i*" + std::to_string(30 * day / flows) + "," + month_start + "+i*" +
            std::to_string(30 * day / flows) +
            "+1,i,2*i,1 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<86399) "
            "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
            "SELECT 1," +
            unix_start + "+i*30,1,i,i FROM n;");
        RollupRebuild rebuild(store, RollupRebuild::Emptying::at_once, round_rows);
        {
            StoreTransaction transaction(store);
            rebuild.start();
            transaction.commit();
        }
        for (int round = 0; round < rounds; ++round) {
            StoreTransaction transaction(store);
            rebuild.next_round();
            transaction.commit();
        }
    }

    void finish_the_rebuild() {
        HistoryStore store(database_, StoreOpenMode::writer);  // its open sums what is left
        ASSERT_TRUE(rollup_coverage(store).buckets);
    }

    static std::string history_request(std::uint64_t days) {
        const std::string to = std::to_string(month_end);
        const std::string from = std::to_string(month_end - days * day);
        return protocol_request("historyRequest", R"("applicationKey":"file:c:\\apps\\a.exe","beforeUtc100ns":)" + to +
                                                      R"(,"beforeId":0,"pageSize":50,"fromUtc100ns":)" + from +
                                                      R"(,"toUtc100ns":)" + to + R"(,"todayFromUtc100ns":)" + from);
    }
};

// While the rollups are summed again, an answer that the rows and what is already summed give
// at once is answered, on a clock that moves 5 ms each time a reader's budget is looked at:
// the application's last day, whose page needs its flows over all time, read from the rollup
// of the flows as far as it is summed and the few flows after. Only the month, which needs
// traffic buckets not yet summed, gives way to the rebuild. The day's page is the one the
// finished rollups give.
TEST_F(QueryServiceDuringARebuildTest, WhatTheRowsAndTheSumsSoFarAnswerIsAnsweredAndOnlyTheRestWaits) {
    const struct {
        const char* summed;
        std::int64_t round_rows;
        int rounds;
    } cases[] = {
        {"every flow but the last day's", 48500, 2},
        {"every flow, no bucket", 50000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summed);
        std::filesystem::remove_all(database_.parent_path());
        write_month_summed_in(c.round_rows, c.rounds);
        auto looks = std::make_shared<std::atomic<std::int64_t>>(0);
        HistoryAccess history(
            [looks] { return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(5 * (*looks)++); });
        history_ = &history;
        history.preparing(PreparationStage::rebuilding_summaries, 42, false);

        const auto replies = exchange({history_request(1), history_request(30)}, nullptr);

        const std::string preparing =
            write_error(2, "historyPreparing", "The history is being prepared: rebuilding summaries (42%)", true);
        EXPECT_EQ(replies.at(1), preparing);
        history_ = nullptr;
        finish_the_rebuild();
        const std::string day_page = exchange({history_request(1)}, nullptr).at(0);
        EXPECT_TRUE(day_page.starts_with(R"({"protocolVersion":1,"messageType":"historyPage",)")) << day_page;
        EXPECT_EQ(replies.at(0), day_page);
    }
}

// The storage thread cannot write (here: a full disk) and salvaged the file before: a
// storage request is still done, and its status says why the history is not kept and
// where the damaged file went.
TEST_F(QueryServiceTest, StorageStatusCarriesTheStorageThreadsFailureAndTheSalvage) {
    HistoryAccess history;
    history_ = &history;
    const SalvageReport salvage{database_.parent_path() / L"vantrel.db.corrupt-133500000000000000", 1200, 3,
                                133500000012345678};
    history.check_passed();
    history.salvaged(salvage, false);
    history.failed("sqlite3_step failed: database or disk is full");

    const auto replies =
        exchange({protocol_request("setHistoryRetention", R"("requestId":"s-1","retentionDays":1)")}, nullptr);

    EXPECT_EQ(HistoryStore(database_, StoreOpenMode::reader).retention_days(), 1u);
    const std::string reply = replies.at(0);
    EXPECT_TRUE(reply.starts_with(R"({"protocolVersion":1,"messageType":"storageStatus","sequence":2,"payload":)"
                                  R"({"requestId":"s-1","retentionDays":1,"databaseBytes":)"))
        << reply;
    const std::string expected_tail =
        R"(,"errorCode":"storageUnavailable","errorMessage":"sqlite3_step failed: database or disk is full",)"
        R"("salvage":{"backupPath":")" +
        escaped_path(salvage.backup) +
        R"(","rowsCarried":1200,"rowsLeftOut":3,"completedUtc100ns":133500000012345678,"rowsUnreadable":false,)"
        R"("failure":""}}})";
    EXPECT_TRUE(reply.ends_with(expected_tail)) << reply;
}

// The salvage stays in every storage status until a request names its end as shown: from then
// on neither the status nor the database (which a restarted agent reads again) has it. Marking
// it shown writes into the history, so it waits for the history's check to have passed.
TEST_F(QueryServiceTest, ASalvageIsReportedUntilARequestSaysItWasShown) {
    constexpr std::uint64_t completed = 133500000012345678;
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        store.exec(
            "INSERT INTO salvage_report(backup_path,rows_held,rows_carried,rows_left_out,rows_unreadable,failure,"
            "completed_utc_100ns) VALUES('C:/kept.db',1203,1200,3,0,''," +
            std::to_string(completed) + ");");
        ASSERT_TRUE(unshown_salvage(store));
    }
    HistoryAccess history;
    history_ = &history;
    history.salvaged({L"C:/kept.db", 1200, 3, completed}, false);
    const auto status = [](std::uint64_t shown) {
        return protocol_request("getStorageStatus",
                                R"("requestId":"s","salvageShownUtc100ns":)" + std::to_string(shown));
    };
    const std::string reported = R"("salvage":{"backupPath":"C:/kept.db","rowsCarried":1200,"rowsLeftOut":3,)";
    const std::string before_the_check = exchange({status(completed)}, nullptr).at(0);
    EXPECT_NE(before_the_check.find(reported), std::string::npos) << before_the_check;
    history.preparing(PreparationStage::checking, std::nullopt, false);
    history.prepared();
    history.check_passed();

    const auto replies = exchange({status(0), status(completed - 1), status(completed), status(0)}, nullptr);

    EXPECT_NE(replies.at(0).find(reported), std::string::npos) << replies.at(0);
    EXPECT_NE(replies.at(1).find(reported), std::string::npos) << "another salvage was shown: " << replies.at(1);
    EXPECT_TRUE(replies.at(2).ends_with(R"("salvage":null}})")) << replies.at(2);
    EXPECT_TRUE(replies.at(3).ends_with(R"("salvage":null}})")) << replies.at(3);
    EXPECT_FALSE(history.condition().salvage);
    HistoryStore store(database_, StoreOpenMode::reader);
    EXPECT_FALSE(unshown_salvage(store));
}

// The agent's stop ends a client's retention change or clear at its next look, with what the
// batches before it deleted kept: the reply says the rest comes with the next start, whose
// retention finishes both.
TEST_F(QueryServiceTest, AStopEndsARetentionChangeOrAClearWhichTheNextStartFinishes) {
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, 100);
    }
    stop_.request_stop();

    const auto replies = exchange({protocol_request("setHistoryRetention", R"("requestId":"s-1","retentionDays":1)"),
                                   protocol_request("clearHistory", R"("requestId":"s-2")")},
                                  nullptr);

    EXPECT_EQ(replies.at(0), write_storage_status(2, "s-1", 1, 0, 0, "storageUnavailable",
                                                  "The Agent is stopping: the history is trimmed to the new retention "
                                                  "when it starts again",
                                                  std::nullopt));
    EXPECT_EQ(replies.at(1),
              write_storage_status(2, "s-2", 30, 0, 0, "storageUnavailable",
                                   "The Agent is stopping: the history is cleared when it starts again", std::nullopt));
    HistoryStore next_start(database_, StoreOpenMode::writer);
    EXPECT_EQ(next_start.retention_days(), 1u);
    EXPECT_EQ(next_start.query_int64("SELECT count(*) FROM network_flow;"), 100);
    next_start.apply_history_retention();
    EXPECT_EQ(next_start.query_int64("SELECT count(*) FROM network_flow;"), 0);
}

TEST_F(QueryServiceTest, RepeatedOperationGetsTheStoredReplyWithoutRunningAgain) {
    NetworkPolicyCoordinator& policies = coordinator();
    const auto first = exchange({enable_request("r-1")}, &policies);
    EXPECT_NE(first.at(0).find(R"("errorCode":"")"), std::string::npos) << first.at(0);
    const std::size_t resolved = resolver_.asked.size();
    const auto repeated = exchange({enable_request("r-1")}, &policies);
    EXPECT_EQ(repeated.at(0), first.at(0));
    EXPECT_EQ(resolver_.asked.size(), resolved);  // the coordinator was not asked again
}

TEST_F(QueryServiceTest, RequestIdReusedForAnotherOperationIsRefused) {
    NetworkPolicyCoordinator& policies = coordinator();
    const auto replies = exchange(
        {enable_request("r-1"), protocol_request("retryNetworkPolicy", R"("requestId":"r-1","policyId":"p-1")"),
         protocol_request("disableNetworkPolicy", R"("requestId":"r-1","policyId":"p-1")")},
        &policies);
    const std::string invalid = write_error(2, "invalidQueryRequest", "The query request is invalid.", false);
    EXPECT_EQ(replies.at(1), invalid);
    EXPECT_EQ(replies.at(2), invalid);
    EXPECT_EQ(policies.list().size(), 1u);  // neither the retry nor the disable ran
}

TEST_F(QueryServiceTest, ListingReportsPoliciesAndTheInspectedFilters) {
    NetworkPolicyCoordinator& policies = coordinator();
    const auto replies = exchange({enable_request("r-1"), protocol_request("listNetworkPolicies", "")}, &policies);
    const WfpFilterInspection inspection = inspect_policy_filters(api_);
    EXPECT_GT(inspection.filter_count, 0u);
    EXPECT_EQ(replies.at(1),
              write_network_policy_snapshot(2, policies.list(), inspection.filter_count, inspection.error_code));
}

// The text fields of every request kind, each as a request that carries `bad` inside that
// field (between the field's usual head and tail) and is otherwise valid.
struct TextField {
    const char* name;
    std::string (*request)(std::string_view bad);
    bool read = true;  // a text its parser reads; the others only have to be UTF-8
    TextKind kind = TextKind::identifier;
};

// An enable request whose one field `field` holds `bad` inside its usual value.
std::string enable_with(std::string_view field, std::string_view bad) {
    const auto value = [&](std::string_view name, std::string_view head, std::string_view tail) {
        return std::string(head) + std::string(name == field ? bad : "") + std::string(tail);
    };
    return protocol_request("enableNetworkPolicy",
                            R"("requestId":")" + value("requestId", "r-", "1") + R"(","policy":{"policyId":")" +
                                value("policyId", "p-", "1") + R"(","scope":0,"applicationKey":")" +
                                value("applicationKey", R"(file:c:\\dir\\x)", ".exe") + R"(","displayName":")" +
                                value("displayName", "X", "") + R"(","targetFamily":null,"targetAddressHex":")" +
                                value("targetAddressHex", "", "") + R"(","sourceSurface":")" +
                                value("sourceSurface", "test", "") + R"(","imagePaths":[")" +
                                value("imagePaths", R"(c:\\dir\\x)", ".exe") + R"("]})");
}

const TextField request_text_fields[] = {
    {"getStorageStatus requestId",
     [](std::string_view bad) {
         return protocol_request("getStorageStatus", R"("requestId":"s-)" + std::string(bad) + "\"");
     }},
    {"setHistoryRetention requestId",
     [](std::string_view bad) {
         return protocol_request("setHistoryRetention",
                                 R"("requestId":"s-)" + std::string(bad) + R"(","retentionDays":7)");
     }},
    {"clearHistory requestId",
     [](std::string_view bad) {
         return protocol_request("clearHistory", R"("requestId":"s-)" + std::string(bad) + "\"");
     }},
    {"enableNetworkPolicy requestId", [](std::string_view bad) { return enable_with("requestId", bad); }},
    {"enableNetworkPolicy policyId", [](std::string_view bad) { return enable_with("policyId", bad); }},
    {"enableNetworkPolicy applicationKey", [](std::string_view bad) { return enable_with("applicationKey", bad); }},
    {"enableNetworkPolicy displayName", [](std::string_view bad) { return enable_with("displayName", bad); }, true,
     TextKind::shown_name},
    // Without a family an address would name no target; one that is there must read all the same.
    {"enableNetworkPolicy targetAddressHex", [](std::string_view bad) { return enable_with("targetAddressHex", bad); }},
    {"enableNetworkPolicy sourceSurface", [](std::string_view bad) { return enable_with("sourceSurface", bad); }},
    {"enableNetworkPolicy imagePaths", [](std::string_view bad) { return enable_with("imagePaths", bad); }},
    {"disableNetworkPolicy requestId",
     [](std::string_view bad) {
         return protocol_request("disableNetworkPolicy",
                                 R"("requestId":"r-)" + std::string(bad) + R"(","policyId":"p-1")");
     }},
    {"retryNetworkPolicy policyId",
     [](std::string_view bad) {
         return protocol_request("retryNetworkPolicy", R"("requestId":"r-1","policyId":"p-)" + std::string(bad) + "\"");
     }},
    {"historyRequest applicationKey",
     [](std::string_view bad) {
         return protocol_request("historyRequest", R"("applicationKey":"file:c:\\dir\\x)" + std::string(bad) +
                                                       R"(.exe","beforeUtc100ns":500,"beforeId":0,"pageSize":50)");
     }},
    {"historyRequest remoteAddressHex",
     [](std::string_view bad) {
         return protocol_request("historyRequest",
                                 std::string(history_payload) + R"(,"remoteAddressHex":")" + std::string(bad) + "\"");
     }},
    // Never read by its parser, yet still a text of the request.
    {"listNetworkPolicies unread member",
     [](std::string_view bad) {
         return protocol_request("listNetworkPolicies", R"("note":")" + std::string(bad) + "\"");
     },
     false},
};

// Control characters as a client escapes them, and bytes that are not UTF-8, as a client
// may send them raw.
const struct {
    const char* name;
    std::string_view text;
    bool utf8;
    bool layout = false;  // a control character that lays a shown name out
} bad_request_texts[] = {
    {"NUL", R"(\u0000)", true},
    {"SOH", R"(\u0001)", true},
    {"tab", R"(\t)", true, true},
    {"line feed", R"(\n)", true, true},
    {"carriage return", R"(\r)", true, true},
    {"escape", R"(\u001b)", true},
    {"unit separator", R"(\u001F)", true},
    {"lone continuation byte", "\x80", false},
    {"overlong slash", "\xC0\xAF", false},
    {"encoded surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"never a lead byte", "\xFF", false},
    {"cut sequence", "\xE4\xB8", false},
};

// A request with a control character or with bytes that are not UTF-8 in any of its texts
// is a client's error: refused as invalid, not retryable, answered in valid UTF-8, and
// nothing of it is stored or carried out. (A NUL in an image path once made a policy for
// the path cut at it, a file the request never named.)
TEST_F(QueryServiceTest, RequestWithAControlCharacterOrInvalidUtf8InAnyTextIsRefusedAndNothingIsStored) {
    NetworkPolicyCoordinator& policies = coordinator();
    std::vector<std::string> requests;
    std::vector<std::string> names;
    for (const TextField& field : request_text_fields) {
        for (const auto& bad : bad_request_texts) {
            if (!field.read && bad.utf8) {
                continue;  // a control character in a text nobody reads harms nobody
            }
            if (field.kind == TextKind::shown_name && bad.layout) {
                continue;  // a shown name's layout, taken below
            }
            requests.push_back(field.request(bad.text));
            names.push_back(std::string(field.name) + ", " + bad.name);
        }
    }
    const std::vector<std::string> replies = exchange(requests, &policies);
    const std::string invalid = write_error(2, "invalidQueryRequest", "The query request is invalid.", false);
    ASSERT_EQ(replies.size(), requests.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i], invalid) << names[i];
    }
    EXPECT_TRUE(policies.list().empty());
    EXPECT_TRUE(resolver_.asked.empty());
    const auto status = exchange({protocol_request("getStorageStatus", R"("requestId":"s-1")")}, nullptr);
    expect_storage_status(status.at(0), "s-1", 30, 0);  // no retention of 7 days was set

    // The same requests without the bad text are carried out.
    const auto valid = exchange({request_text_fields[1].request(""), enable_with("", "")}, &policies);
    expect_storage_status(valid.at(0), "s-", 7, 0);
    ASSERT_EQ(policies.list().size(), 1u);
    EXPECT_EQ(policies.list()[0].subjects.at(0).canonical_image_path, R"(c:\dir\x.exe)");
}

// A real program's version resource may name it "Tab<TAB>App", and the agent hands the
// desktop that name: blocking it by that name is carried out, the policy keeps the name as
// it came, and the listing gives it back.
TEST_F(QueryServiceTest, ShownNameWithTabsAndLineBreaksIsBlockedAndListedAsSent) {
    NetworkPolicyCoordinator& policies = coordinator();
    const auto replies = exchange(
        {enable_with("displayName", R"(\tTab\tApp\r\n)"), protocol_request("listNetworkPolicies", "")}, &policies);
    ASSERT_EQ(policies.list().size(), 1u);
    const NetworkPolicy& stored = policies.list()[0];
    EXPECT_EQ(stored.display_name, "X\tTab\tApp\r\n");
    EXPECT_EQ(stored.enforcement_state, EnforcementState::enforced);
    EXPECT_NE(replies.at(0).find(R"("displayName":"X\tTab\tApp\r\n")"), std::string::npos) << replies.at(0);
    EXPECT_NE(replies.at(0).find(R"("errorCode":"")"), std::string::npos) << replies.at(0);
    EXPECT_NE(replies.at(1).find(R"("displayName":"X\tTab\tApp\r\n")"), std::string::npos) << replies.at(1);
}

// A program that holds the query pipe's name when the service starts keeps the desktop's
// queries away only until it lets go: the service says so and tries again.
TEST(QueryServiceHostileClientTest, PipeTakenByAnotherServerIsTriedAgainUntilItIsFree) {
    const std::wstring name = unique_pipe_name();
    UniqueFileHandle squatter(
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_NE(squatter.get(), INVALID_HANDLE_VALUE);
    const testing::AgentLogMark log_mark;
    ::testing::internal::CaptureStderr();
    {
        testing::StoppableServer server([&](std::stop_token stop) { serve_queries(std::move(stop), name, nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a few tries
        squatter.reset();
        TestPipeClient client(name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        server.stop();
    }
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(output.starts_with("Query service unavailable: CreateNamedPipeW failed")) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;  // once for the run of failures
    const std::string line =
        "Z [ERROR] [AgentService] VANTREL-IPC-001 " + utf16_to_utf8(name) + ": CreateNamedPipeW failed";
    EXPECT_NE(log_mark.logged_since().find(line), std::string::npos);
}

TEST(QueryServiceLoopTest, ServesUntilStopped) {
    const std::wstring name = unique_pipe_name();
    testing::StoppableServer server([&](std::stop_token stop) { serve_queries(std::move(stop), name, nullptr); });
    {
        TestPipeClient client(name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        client.write_frame(protocol_request("listNetworkPolicies", ""));
        EXPECT_EQ(client.read_frame(),
                  write_error(2, "networkPolicyUnavailable",
                              "Network policy management is unavailable in diagnostic mode.", false));
    }
    testing::wait_for_listening_server(name);
    server.stop();
}

// A client that never sends its request and one that never reads its reply each lose
// their connection once their 5 s are up, and meanwhile hold nobody else up; a stop ends
// the service even while clients stall (that it does so at once, without waiting for their
// limits, is shown on a clock that stands still below).
TEST(QueryServiceLoopTest, StalledClientsLoseTheirConnectionAtTheirLimitAndHoldNobodyUp) {
    const std::wstring name = unique_pipe_name();
    testing::StoppableServer server([&](std::stop_token stop) { serve_queries(std::move(stop), name, nullptr); });
    const std::string request = protocol_request("listNetworkPolicies", "");
    const auto begin = std::chrono::steady_clock::now();
    {
        TestPipeClient silent(name);
        TestPipeClient deaf(name);
        deaf.write_frame(hello_request);
        deaf.write_frame(request);
        TestPipeClient served(name);
        served.write_frame(hello_request);
        EXPECT_EQ(served.read_frame(), write_hello(1, true, false));
        served.write_frame(request);
        EXPECT_TRUE(served.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"error","sequence":2,)"));
        EXPECT_TRUE(served.server_hung_up());
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4500));
        EXPECT_TRUE(silent.server_hung_up());
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4500));
    }

    std::vector<std::unique_ptr<TestPipeClient>> stalled;
    for (int client = 0; client < 10; ++client) {
        stalled.push_back(std::make_unique<TestPipeClient>(name));
    }
    server.stop();
}

// The desktop's way of opening a query connection: the pipe waited for, busy or missing,
// for up to its 10 s.
UniqueFileHandle open_as_the_desktop(const std::wstring& name) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (WaitNamedPipeW(name.c_str(), 250)) {
            UniqueFileHandle pipe(
                CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            if (pipe) {
                return pipe;
            }
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            throw std::runtime_error("The query pipe did not open within 10 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One query as the desktop makes it; throws when it fails.
void query_as_the_desktop(const std::wstring& name) {
    const UniqueFileHandle pipe = open_as_the_desktop(name);
    testing::BlockingPipeStream connection(pipe.get());
    write_frame(connection, hello_request);
    if (read_frame(connection) != write_hello(1, true, false)) {
        throw std::runtime_error("no hello");
    }
    write_frame(connection, protocol_request("listNetworkPolicies", ""));
    if (!read_frame(connection).starts_with(R"({"protocolVersion":1,"messageType":"error","sequence":2,)")) {
        throw std::runtime_error("no answer");
    }
}

// Clients that connect to the query pipe and say nothing, each again as soon as the
// service drops it, until they are stopped; each on a thread of its own.
class SilentClients {
public:
    SilentClients(const std::wstring& name, int count) {
        for (int client = 0; client < count; ++client) {
            threads_.emplace_back([this, name] {
                while (!stop_.stop_requested()) {
                    const UniqueFileHandle connection(
                        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                    connections_ += connection ? 1 : 0;
                    char byte = 0;
                    DWORD read = 0;
                    if (!connection || !ReadFile(connection.get(), &byte, 1, &read, nullptr)) {
                        // No instance was free, or the service dropped the connection.
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            });
        }
    }

    // The connections the clients have made so far.
    int connections() const noexcept { return connections_.load(); }

    // Asks every client to stop; each ends once the service drops its connection.
    void stop() { stop_.request_stop(); }

private:
    std::atomic<int> connections_{0};
    std::stop_source stop_;
    std::vector<std::jthread> threads_;  // last: they use the stop source
};

// Twenty programs that connect and say nothing, and two that send a request and never read
// the reply, cost the desktop nothing: on a clock that stands still no time limit ever
// frees their connections, and the desktop's queries are answered beside them all the same.
// A stop then ends every connection at once: with no limit to end one, it returns only
// because the stop ends them itself, without waiting for their time.
TEST(QueryServiceHostileClientTest, SilentClientsDoNotStarveTheDesktopsQueries) {
    constexpr int silent_clients = 20;
    const std::wstring name = unique_pipe_name();
    testing::FakeWaitClock still(0, testing::FakeWaitClock::Hold::briefly);
    testing::StoppableServer server(
        [&](std::stop_token stop) { serve_queries(std::move(stop), name, nullptr, nullptr, still); });
    testing::wait_for_listening_server(name);
    SilentClients silent(name, silent_clients);
    std::vector<std::unique_ptr<TestPipeClient>> deaf;
    for (int client = 0; client < 2; ++client) {
        deaf.push_back(std::make_unique<TestPipeClient>(name));
        deaf.back()->write_frame(hello_request);
        deaf.back()->write_frame(protocol_request("listNetworkPolicies", ""));
    }
    // Only a guard against a hung test: the connections are made at once.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (silent.connections() < silent_clients && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(silent.connections(), silent_clients);

    for (int query = 0; query < 20; ++query) {
        EXPECT_NO_THROW(query_as_the_desktop(name)) << query;
    }
    EXPECT_EQ(silent.connections(), silent_clients);  // none was dropped meanwhile

    silent.stop();
    server.stop();
}

// With every connection taken by clients that say nothing, the next client waits until the
// first of them runs out of its time, and is then served.
TEST(QueryServiceHostileClientTest, ClientBeyondTheCapIsServedOnceASilentClientsTimeRunsOut) {
    const std::wstring name = unique_pipe_name();
    testing::StoppableServer server([&](std::stop_token stop) { serve_queries(std::move(stop), name, nullptr); });
    std::vector<std::unique_ptr<TestPipeClient>> silent;
    for (int client = 0; client < 32; ++client) {
        silent.push_back(std::make_unique<TestPipeClient>(name));
    }
    const HANDLE beyond =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD refusal = GetLastError();
    const UniqueFileHandle beyond_owner(beyond);
    EXPECT_EQ(beyond, INVALID_HANDLE_VALUE);
    EXPECT_EQ(refusal, static_cast<DWORD>(ERROR_PIPE_BUSY));
    EXPECT_NO_THROW(query_as_the_desktop(name));
    server.stop();
}

// A connection's stream that tells, once, when as many bytes as its mark have been read.
class ReadMark final : public ByteStream {
public:
    ReadMark(ByteStream& stream, std::size_t mark, std::function<void()> reached)
        : stream_(stream), mark_(mark), reached_(std::move(reached)) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        const std::size_t got = stream_.read_some(buffer, size);
        const bool was_short = read_ < mark_;
        read_ += got;
        if (was_short && read_ >= mark_) {
            reached_();
        }
        return got;
    }
    std::size_t write_some(const char* data, std::size_t size) override { return stream_.write_some(data, size); }
    void limit_time(std::chrono::milliseconds limit) override { stream_.limit_time(limit); }

private:
    ByteStream& stream_;
    std::size_t mark_;
    std::function<void()> reached_;
    std::size_t read_ = 0;
};

// Every connection of the query pipe taken by a client that announces a request of 16 MiB
// and sends one byte of it: the service holds what arrived, not what was announced (once
// 32 × 16 MiB, half a gibibyte of an elevated process's memory, for every 5 s).
TEST(QueryServiceHostileClientTest, RequestsAnnouncedButNotSentCostTheServiceNothing) {
    constexpr int clients = 32;
    const std::wstring name = unique_pipe_name();
    const std::string announcement = std::string("\x00\x00\x00\x01", 4) + "{";  // 16 MiB, then its first byte
    // Past the hello, the request's length and the first byte of its payload: where a
    // reader that allocates what is announced holds it all.
    const std::size_t mark = 4 + std::string_view(hello_request).size() + announcement.size();
    const UniqueHandle all_reached(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> reached{0};
    QueryReplyCache cache;
    testing::RecordingWfpApi api;
    testing::StoppableServer server([&](std::stop_token stop) {
        serve_pipe_concurrently(
            name, std::move(stop),
            [&](PipeConnection& connection) {
                ReadMark marked(connection, mark, [&] {
                    if (++reached == clients) {
                        SetEvent(all_reached.get());
                    }
                });
                serve_query_connection(marked, nullptr, cache, api);
            },
            clients, [](PipeFailure, const std::exception& error) { ADD_FAILURE() << error.what(); });
    });
    {
        // Every instance's thread has served a client once: their stacks are in the baseline.
        std::vector<std::unique_ptr<TestPipeClient>> warm_up;
        for (int client = 0; client < clients; ++client) {
            warm_up.push_back(std::make_unique<TestPipeClient>(name));
            warm_up.back()->write_frame(hello_request);
            ASSERT_EQ(warm_up.back()->read_frame(), write_hello(1, true, false));
        }
    }
    const std::uint64_t before = testing::committed_private_bytes();
    std::vector<std::unique_ptr<TestPipeClient>> announcing;
    for (int client = 0; client < clients; ++client) {
        announcing.push_back(std::make_unique<TestPipeClient>(name));
        announcing.back()->write_frame(hello_request);
        ASSERT_EQ(announcing.back()->read_frame(), write_hello(1, true, false));
        announcing.back()->write_bytes(announcement);
    }
    // A bound against a connection that never reads its client's bytes, not a measurement.
    ASSERT_EQ(WaitForSingleObject(all_reached.get(), 60000), WAIT_OBJECT_0) << reached << " of " << clients;
    const std::uint64_t after = testing::committed_private_bytes();
    EXPECT_LT(after - std::min(after, before), 16u << 20) << "from " << before << " to " << after << " bytes";
    announcing.clear();
    server.stop();
}

// Policy operations of concurrent connections go through the cache one at a time: a
// request repeated while its first still runs gets the first's reply instead of a second
// operation.
TEST(QueryReplyCacheTest, RepeatWhileTheFirstRunsWaitsForItsReply) {
    QueryReplyCache cache;
    NetworkPolicyDefinition definition;
    definition.policy_id = "p";
    const NetworkPolicyRequest request{NetworkPolicyRequestKind::disable, "r-1", definition};
    std::promise<void> first_started;
    std::promise<void> release_first;
    std::atomic<int> runs{0};
    auto first = std::async(std::launch::async, [&] {
        return cache.reply_once(request, [&] {
            ++runs;
            first_started.set_value();
            release_first.get_future().wait();
            return std::string("first reply");
        });
    });
    first_started.get_future().wait();
    auto repeat = std::async(std::launch::async, [&] {
        return cache.reply_once(request, [&] {
            ++runs;
            return std::string("second reply");
        });
    });
    // The repeat is given time to meet the running operation; it must wait, not run.
    EXPECT_EQ(repeat.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release_first.set_value();
    EXPECT_EQ(first.get(), "first reply");
    EXPECT_EQ(repeat.get(), "first reply");
    EXPECT_EQ(runs, 1);

    NetworkPolicyRequest other = request;
    other.kind = NetworkPolicyRequestKind::enable;
    EXPECT_EQ(cache.reply_once(other, [] { return std::string("never"); }), std::nullopt);
}

TEST(QueryReplyCacheTest, KeepsTheNewestIdsOnly) {
    QueryReplyCache cache;
    auto operation = [](std::size_t number) {
        NetworkPolicyDefinition definition;
        definition.policy_id.assign(1, 'p');
        return NetworkPolicyRequest{NetworkPolicyRequestKind::disable, decimal(number), std::move(definition)};
    };
    for (std::size_t number = 0; number <= QueryReplyCache::capacity; ++number) {
        cache.store(operation(number), decimal(number));
    }
    EXPECT_FALSE(cache.find(operation(0)).id_known);
    EXPECT_EQ(cache.find(operation(1)).reply, "1");
    EXPECT_EQ(cache.find(operation(256)).reply, "256");

    NetworkPolicyRequest other = operation(1);
    other.definition.policy_id.assign(1, 'q');
    const StoredReplyLookup lookup = cache.find(other);
    EXPECT_TRUE(lookup.id_known);
    EXPECT_FALSE(lookup.same_operation);
    EXPECT_TRUE(lookup.reply.empty());
}

TEST(StorageSizeTest, UnixSecondsTruncateOrRoundUp) {
    struct Case {
        std::uint64_t utc_100ns;
        bool ceiling;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, true, 0},
        {116444736000000000, true, 0},
        {116444736000000001, false, 0},
        {116444736000000001, true, 1},
        {116444736010000000, true, 1},
        {116444736015000000, false, 1},
        {116444736015000000, true, 2},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(unix_seconds(test.utc_100ns, test.ceiling), test.expected) << test.utc_100ns << " " << test.ceiling;
    }
}

TEST(StorageSizeTest, DatabaseSizeAddsItsJournalFiles) {
    testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"history.db";
    EXPECT_EQ(database_size(database), 0u);
    write_file(database, 10);
    write_file(folder.path() / L"history.db-wal", 200);
    write_file(folder.path() / L"history.db-shm", 3000);
    write_file(folder.path() / L"history.db-journal", 40000);
    EXPECT_EQ(database_size(database), 3210u);
}

TEST(StorageSizeTest, DirectorySizeWalksSubfoldersOfAnExistingFolderOnly) {
    testing::TemporaryFolder folder;
    EXPECT_EQ(directory_size(folder.path() / L"missing"), 0u);
    write_file(folder.path() / L"a.png", 5);
    write_file(folder.path() / L"x" / L"y" / L"b.png", 70);
    std::filesystem::create_directories(folder.path() / L"empty");
    EXPECT_EQ(directory_size(folder.path()), 75u);
}

TEST(StorageSizeTest, SumsSaturate) {
    EXPECT_EQ(saturating_add(UINT64_MAX - 1, 1), UINT64_MAX);
    EXPECT_EQ(saturating_add(UINT64_MAX - 1, 2), UINT64_MAX);
    EXPECT_EQ(saturating_add(3, 4), 7u);
}

}  // namespace
}  // namespace vantrel
