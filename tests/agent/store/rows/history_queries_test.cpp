#include "agent/store/rows/history_queries.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "agent/store/plain_history_queries.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/store_test_support.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

using testing::link_local_v6;
using testing::v4;

constexpr char app_key[] = "file:c:\\app.exe";
constexpr char other_key[] = "file:c:\\other.exe";
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t beyond_int64 = std::uint64_t{1} << 63;

// The endpoint rows every test may name, by id.
const Endpoint stored_endpoints[] = {
    v4(1, 443),                        // 1
    v4(1, 80),                         // 2: same address, other port
    v4(2, 443),                        // 3
    link_local_v6(3, 443),             // 4
    link_local_v6(4, 443),             // 5: same address, other scope
    {4, {192, 168, 1, 10}, 0, 50000},  // 6: a local endpoint
};

struct StoredFlow {
    std::int64_t id = 0;
    std::int64_t started = 0;
    std::optional<std::int64_t> ended{};
    std::optional<std::int64_t> remote{};  // endpoint id
    std::int64_t application = 1;
    std::int64_t process = 1;
    std::int64_t sent = 0;
    std::int64_t received = 0;
    std::int64_t foreground_sent = 0;
    std::int64_t foreground_received = 0;
    std::int64_t background_sent = 0;
    std::int64_t background_received = 0;
};

struct StoredSession {
    std::int64_t id = 0;
    std::int64_t started = 0;
    std::optional<std::int64_t> ended{};
    std::int64_t application = 1;
    std::int64_t sent = 0;
    std::int64_t received = 0;
    std::int64_t foreground_sent = 0;
    std::int64_t foreground_received = 0;
    std::int64_t background_sent = 0;
    std::int64_t background_received = 0;
    std::optional<std::int64_t> snapshot{};
};

struct StoredBucket {
    std::int64_t second = 0;
    std::int64_t sent = 0;
    std::int64_t received = 0;
    std::int64_t foreground_sent = 0;
    std::int64_t foreground_received = 0;
    std::int64_t background_sent = 0;
    std::int64_t background_received = 0;
    std::int64_t application = 1;
    std::int64_t bucket_seconds = 1;
};

void bind_optional(StoreStatement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind_int64(index, *value);
    } else {
        statement.bind_null(index);
    }
}

template <typename Row, typename Id>
std::vector<std::int64_t> ids_of(const std::vector<Row>& rows, Id id) {
    std::vector<std::int64_t> ids;
    for (const Row& row : rows) {
        ids.push_back(id(row));
    }
    return ids;
}

std::vector<std::int64_t> ids_of(const std::vector<HistorySessionRow>& rows) {
    return ids_of(rows, [](const HistorySessionRow& row) { return row.id; });
}
std::vector<std::int64_t> ids_of(const std::vector<HistoryFlowRow>& rows) {
    return ids_of(rows, [](const HistoryFlowRow& row) { return row.id; });
}
std::vector<std::int64_t> ids_of(const std::vector<RecentActivityRow>& rows) {
    return ids_of(rows, [](const RecentActivityRow& row) { return row.id; });
}

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// A store with four applications, three process instances and the endpoints above.
class HistoryQueriesTest : public ::testing::Test {
protected:
    HistoryQueriesTest() : store_(folder_.path() / L"vantrel.db", StoreOpenMode::reader), queries_(store_) {
        store_.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\app.exe'),(2,'file:c:\\other.exe'),"
            "(3,'file:c:\\third.exe'),(4,'file:c:\\fourth.exe');"
            "INSERT INTO process_instance(id,pid,start_utc_100ns,image_path) VALUES(1,10,100,'c:\\app.exe'),"
            "(2,20,200,'c:\\other.exe'),(3,30,300,NULL);");
        testing::insert_endpoints(store_, stored_endpoints);
    }

    void add_flows(std::initializer_list<StoredFlow> flows) {
        StoreStatement insert = store_.prepare(
            "INSERT INTO network_flow(id,process_instance_id,application_id,remote_endpoint_id,protocol,"
            "started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence,foreground_bytes_sent,"
            "foreground_bytes_received,background_bytes_sent,background_bytes_received) "
            "VALUES(?,?,?,?,6,?,?,?,?,2,?,?,?,?);");
        for (const StoredFlow& flow : flows) {
            insert.bind_int64(1, flow.id);
            insert.bind_int64(2, flow.process);
            insert.bind_int64(3, flow.application);
            bind_optional(insert, 4, flow.remote);
            insert.bind_int64(5, flow.started);
            bind_optional(insert, 6, flow.ended);
            insert.bind_int64(7, flow.sent);
            insert.bind_int64(8, flow.received);
            insert.bind_int64(9, flow.foreground_sent);
            insert.bind_int64(10, flow.foreground_received);
            insert.bind_int64(11, flow.background_sent);
            insert.bind_int64(12, flow.background_received);
            insert.step();
            insert.reset();
        }
    }

    void add_sessions(std::initializer_list<StoredSession> sessions) {
        StoreStatement insert = store_.prepare(
            "INSERT INTO activity_session(id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,"
            "bytes_received,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
            "background_bytes_received,application_snapshot_id) VALUES(?,?,?,?,?,?,?,?,?,?,?);");
        for (const StoredSession& session : sessions) {
            insert.bind_int64(1, session.id);
            insert.bind_int64(2, session.application);
            insert.bind_int64(3, session.started);
            bind_optional(insert, 4, session.ended);
            insert.bind_int64(5, session.sent);
            insert.bind_int64(6, session.received);
            insert.bind_int64(7, session.foreground_sent);
            insert.bind_int64(8, session.foreground_received);
            insert.bind_int64(9, session.background_sent);
            insert.bind_int64(10, session.background_received);
            bind_optional(insert, 11, session.snapshot);
            insert.step();
            insert.reset();
        }
    }

    void add_buckets(std::initializer_list<StoredBucket> buckets) {
        StoreStatement insert = store_.prepare(
            "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,"
            "foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received) "
            "VALUES(?,?,?,?,?,?,?,?,?);");
        for (const StoredBucket& bucket : buckets) {
            insert.bind_int64(1, bucket.application);
            insert.bind_int64(2, bucket.second);
            insert.bind_int64(3, bucket.bucket_seconds);
            insert.bind_int64(4, bucket.sent);
            insert.bind_int64(5, bucket.received);
            insert.bind_int64(6, bucket.foreground_sent);
            insert.bind_int64(7, bucket.foreground_received);
            insert.bind_int64(8, bucket.background_sent);
            insert.bind_int64(9, bucket.background_received);
            insert.step();
            insert.reset();
        }
    }

    // Every flow of the range, asked for page by page as the dispatcher does.
    std::vector<std::int64_t> page_through_flows(std::uint64_t from, std::uint64_t to, std::int64_t limit) {
        std::vector<std::int64_t> ids;
        std::uint64_t before = uint64_max;
        std::int64_t before_id = 0;
        for (int page = 0; page < 20; ++page) {
            const std::vector<HistoryFlowRow> rows =
                queries_.flow_page(app_key, before, limit, before_id, from, to, 0, std::nullopt);
            EXPECT_LE(rows.size(), static_cast<std::size_t>(limit));
            for (const HistoryFlowRow& row : rows) {
                ids.push_back(row.id);
            }
            if (rows.size() < static_cast<std::size_t>(limit)) {
                break;
            }
            before = rows.back().started_utc_100ns;
            before_id = rows.back().id;
        }
        return ids;
    }

    testing::TemporaryFolder folder_;
    HistoryStore store_;
    HistoryQueries queries_;
};

TEST_F(HistoryQueriesTest, LimitsOutsideTheirRangeAreRefused) {
    const struct {
        const char* query;
        std::int64_t maximum;
        std::function<void(std::int64_t)> call;
    } queries[] = {
        {"sessions", 1000, [&](std::int64_t limit) { queries_.sessions(app_key, 0, 10, 0, limit); }},
        {"flow_page", 501,
         [&](std::int64_t limit) { queries_.flow_page(app_key, uint64_max, limit, 0, 0, 10, 0, std::nullopt); }},
        {"recent_activity", 1001,
         [&](std::int64_t limit) { queries_.recent_activity(uint64_max, 0, 0, 10, 0, limit); }},
        {"top_endpoints", 100, [&](std::int64_t limit) { queries_.top_endpoints(app_key, 0, 10, 0, limit); }},
        {"traffic_trend", 4096, [&](std::int64_t limit) { queries_.traffic_trend(app_key, 0, 10, 60, 0, limit); }},
    };
    for (const auto& query : queries) {
        for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}, query.maximum + 1, int64_max}) {
            EXPECT_EQ(error_of([&] { query.call(limit); }), "Storage query limit is outside the allowed range")
                << query.query << " " << limit;
        }
        for (const std::int64_t limit : {std::int64_t{1}, query.maximum}) {
            EXPECT_EQ(error_of([&] { query.call(limit); }), "no error") << query.query << " " << limit;
        }
    }
}

TEST_F(HistoryQueriesTest, TrendBucketOutsideItsRangeIsRefusedFirst) {
    const struct {
        std::int64_t bucket_seconds;
        std::int64_t limit;
        const char* error;
    } cases[] = {
        {0, 10, "Traffic trend bucket is outside the allowed range"},
        {86401, 10, "Traffic trend bucket is outside the allowed range"},
        {-60, 10, "Traffic trend bucket is outside the allowed range"},
        {0, 4097, "Traffic trend bucket is outside the allowed range"},
        {86401, 0, "Traffic trend bucket is outside the allowed range"},
        {1, 4097, "Storage query limit is outside the allowed range"},
        {1, 10, "no error"},
        {86400, 10, "no error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { queries_.traffic_trend(app_key, 0, 10, c.bucket_seconds, 0, c.limit); }), c.error)
            << c.bucket_seconds << " " << c.limit;
    }
}

TEST_F(HistoryQueriesTest, SessionsAreNewestFirstWithinTheRangeAndFilter) {
    add_sessions({
        {.id = 1,
         .started = 100,
         .ended = 150,
         .sent = 10,
         .received = 20,
         .foreground_sent = 10,
         .background_received = 20},
        {.id = 2, .started = 200, .sent = 5, .received = 5, .background_sent = 5, .background_received = 5},
        {.id = 3, .started = 300, .ended = 0, .sent = 1, .received = 1, .foreground_sent = 1, .foreground_received = 1},
        {.id = 4, .started = 250, .application = 2, .sent = 9, .foreground_sent = 9},
    });
    const struct {
        std::uint64_t from;
        std::uint64_t to;
        std::uint8_t filter;
        std::int64_t limit;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {0, int64_max, 0, 1000, {3, 2, 1}},  {100, 300, 0, 1000, {2, 1}},  // from included, to excluded
        {101, 301, 0, 1000, {3, 2}},         {0, int64_max, 1, 1000, {3, 1}}, {0, int64_max, 2, 1000, {2, 1}},
        {0, int64_max, 7, 1000, {3, 2, 1}},  {0, int64_max, 0, 2, {3, 2}},    {beyond_int64, uint64_max, 0, 1000, {}},
        {0, uint64_max, 0, 1000, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(queries_.sessions(app_key, c.from, c.to, c.filter, c.limit)), c.ids)
            << c.from << " " << c.to << " " << int{c.filter} << " " << c.limit;
    }

    const std::vector<HistorySessionRow> rows = queries_.sessions(app_key, 0, 1000, 0, 1000);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (HistorySessionRow{1, 100, 150, 10, 20, 10, 0, 0, 20, 0, 0}));
    EXPECT_EQ(rows[1].ended_utc_100ns, std::nullopt);  // stored NULL
    EXPECT_EQ(rows[0].ended_utc_100ns, std::nullopt);  // stored 0
}

TEST_F(HistoryQueriesTest, ApplicationWithoutHistorySumsToZero) {
    add_flows({{.id = 1, .started = 100, .ended = 200, .sent = 5, .received = 5}});
    add_buckets({{.second = 100, .sent = 5, .received = 5}});
    for (const std::uint8_t filter : {0, 1, 2}) {
        EXPECT_EQ(queries_.application_summary("file:c:\\none.exe", 0, int64_max, filter),
                  (ApplicationRangeSummary{"file:c:\\none.exe", 0, 0, 0, 0, 0}));
        EXPECT_EQ(queries_.traffic_totals("file:c:\\none.exe", 0, int64_max, filter), (TrafficTotals{0, 0}));
    }
}

TEST_F(HistoryQueriesTest, SummarySumsTheFilteredFlowsOfTheRange) {
    add_flows({
        {.id = 1,
         .started = 100,
         .ended = 180,
         .sent = 10,
         .received = 20,
         .foreground_sent = 10,
         .background_received = 20},
        {.id = 2, .started = 200, .sent = 1, .received = 2, .foreground_sent = 1, .foreground_received = 2},
        {.id = 3, .started = 300, .ended = 310, .sent = 100, .background_sent = 100},
        {.id = 4, .started = 150, .ended = 900, .application = 2, .sent = 1000, .foreground_sent = 1000},
        {.id = 5, .started = int64_max - 1, .ended = int64_max - 1, .application = 3, .sent = 1},
    });
    const struct {
        const char* key;
        std::uint64_t from;
        std::uint64_t to;
        std::uint8_t filter;
        ApplicationRangeSummary summary;
    } cases[] = {
        {app_key, 0, int64_max, 0, {app_key, 100, 310, 111, 22, 3}},
        {app_key, 0, int64_max, 1, {app_key, 100, 200, 11, 2, 2}},  // an open flow's start is its last activity
        {app_key, 0, int64_max, 2, {app_key, 100, 310, 100, 20, 2}},
        {app_key, 150, 300, 0, {app_key, 200, 200, 1, 2, 1}},
        {app_key, 300, 300, 0, {app_key, 0, 0, 0, 0, 0}},
        {app_key, 0, uint64_max, 0, {app_key, 100, 310, 111, 22, 3}},
        {"file:c:\\third.exe", 0, uint64_max, 0, {"file:c:\\third.exe", int64_max - 1, int64_max - 1, 1, 0, 1}},
        {"file:c:\\third.exe", beyond_int64, uint64_max, 0, {"file:c:\\third.exe", 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queries_.application_summary(c.key, c.from, c.to, c.filter), c.summary)
            << c.key << " " << c.from << " " << c.to << " " << int{c.filter};
    }
}

TEST_F(HistoryQueriesTest, FlowPageDecodesEveryColumn) {
    store_.exec(
        "INSERT INTO network_flow(id,process_instance_id,application_id,remote_endpoint_id,local_endpoint_id,"
        "protocol,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence,attribution_evidence,"
        "last_foreground_state,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
        "background_bytes_received,unknown_bytes_sent,unknown_bytes_received,accessed_domains) VALUES"
        "(7,1,1,4,6,17,500,0,11,22,2,37,2,1,2,3,4,5,6,'a.example'||char(10,10)||'b.example'||char(10)),"
        "(8,3,1,NULL,NULL,6,400,450,0,0,0,0,0,0,0,0,0,0,0,'');");

    const std::vector<HistoryFlowRow> rows = queries_.flow_page(app_key, uint64_max, 501, 0, 0, 1000, 0, std::nullopt);

    HistoryFlowRow full;
    full.id = 7;
    full.pid = 10;
    full.process_start_utc_100ns = 100;
    full.application_key = app_key;
    full.protocol = 17;
    full.started_utc_100ns = 500;
    full.bytes_sent = 11;
    full.bytes_received = 22;
    full.confidence = 2;
    full.attribution_evidence = 37;
    full.last_foreground_state = 2;
    full.foreground_bytes_sent = 1;
    full.foreground_bytes_received = 2;
    full.background_bytes_sent = 3;
    full.background_bytes_received = 4;
    full.unknown_bytes_sent = 5;
    full.unknown_bytes_received = 6;
    full.accessed_domains = {"a.example", "b.example"};
    full.local = stored_endpoints[5];
    full.remote = stored_endpoints[3];
    HistoryFlowRow bare;
    bare.id = 8;
    bare.pid = 30;
    bare.process_start_utc_100ns = 300;
    bare.application_key = app_key;
    bare.protocol = 6;
    bare.started_utc_100ns = 400;
    bare.ended_utc_100ns = 450;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], full);
    EXPECT_EQ(rows[1], bare);
}

TEST_F(HistoryQueriesTest, FlowPagesContinueInsideATieOnTheStart) {
    add_flows({
        {.id = 1, .started = 100, .remote = 1},
        {.id = 2, .started = 200, .remote = 1},
        {.id = 3, .started = 200, .remote = 2},
        {.id = 4, .started = 200, .remote = 3},
        {.id = 5, .started = 200},
        {.id = 6, .started = 300, .remote = 1},
        {.id = 7, .started = 200, .application = 2},
    });
    const struct {
        std::uint64_t from;
        std::uint64_t to;
        std::int64_t limit;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {0, int64_max, 1, {6, 5, 4, 3, 2, 1}},
        {0, int64_max, 2, {6, 5, 4, 3, 2, 1}},
        {0, int64_max, 3, {6, 5, 4, 3, 2, 1}},
        {0, int64_max, 501, {6, 5, 4, 3, 2, 1}},
        {0, uint64_max, 4, {6, 5, 4, 3, 2, 1}},
        {150, 300, 2, {5, 4, 3, 2}},
        {200, 201, 3, {5, 4, 3, 2}},
        {301, int64_max, 2, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_through_flows(c.from, c.to, c.limit), c.ids) << c.from << " " << c.to << " " << c.limit;
    }

    // A cursor below `to` restricts; one above it does not.
    EXPECT_EQ(ids_of(queries_.flow_page(app_key, 200, 501, 4, 0, int64_max, 0, std::nullopt)),
              (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(ids_of(queries_.flow_page(app_key, 400, 501, 0, 0, 250, 0, std::nullopt)),
              (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
}

TEST_F(HistoryQueriesTest, FlowPageKeepsTheFilteredTrafficAndRemoteAddress) {
    add_flows({
        {.id = 1, .started = 100, .remote = 1, .foreground_sent = 5},
        {.id = 2, .started = 110, .remote = 2, .background_received = 5},
        {.id = 3, .started = 120, .remote = 3, .foreground_sent = 1, .background_sent = 1},
        {.id = 4, .started = 130, .remote = 4},
        {.id = 5, .started = 140, .remote = 5, .foreground_sent = 2},
        {.id = 6, .started = 150, .background_sent = 3},
    });
    Endpoint v4_as_v6 = v4(1, 443);
    v4_as_v6.family = 6;
    const struct {
        std::uint8_t filter;
        std::optional<Endpoint> remote;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {0, std::nullopt, {6, 5, 4, 3, 2, 1}},
        {1, std::nullopt, {5, 3, 1}},
        {2, std::nullopt, {6, 3, 2}},
        {0, v4(1, 9), {2, 1}},  // the port is not compared
        {1, v4(1, 0), {1}},
        {0, link_local_v6(3, 0), {4}},
        {0, link_local_v6(0, 443), {}},  // the scope is
        {0, v4(3, 443), {}},
        {0, v4_as_v6, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(queries_.flow_page(app_key, uint64_max, 501, 0, 0, int64_max, c.filter, c.remote)), c.ids)
            << int{c.filter} << " " << (c.remote ? int{c.remote->family} : 0);
    }
}

TEST_F(HistoryQueriesTest, TopEndpointsAreTheBusiestOfTheFilteredFlows) {
    add_flows({
        {.id = 1,
         .started = 100,
         .remote = 1,
         .sent = 40,
         .received = 10,
         .background_sent = 40,
         .background_received = 10},
        {.id = 2,
         .started = 110,
         .remote = 1,
         .sent = 30,
         .received = 20,
         .foreground_sent = 30,
         .foreground_received = 20},
        {.id = 3, .started = 120, .remote = 3, .sent = 100, .foreground_sent = 100},
        {.id = 4, .started = 130, .remote = 4, .received = 300, .background_received = 300},
        {.id = 5, .started = 140, .sent = 1000, .foreground_sent = 1000},  // no remote endpoint
        {.id = 6, .started = 150, .remote = 2},
        {.id = 7, .started = 160, .remote = 3, .application = 2, .sent = 5000},
    });
    const Endpoint& first = stored_endpoints[0];
    const Endpoint& second = stored_endpoints[1];
    const Endpoint& third = stored_endpoints[2];
    const Endpoint& fourth = stored_endpoints[3];
    const struct {
        std::uint64_t from;
        std::uint8_t filter;
        std::int64_t limit;
        std::vector<RemoteTargetRow> rows;
    } cases[] = {
        // Equal traffic goes to the endpoint with more flows.
        {0, 0, 100, {{fourth, 1, 0, 300}, {first, 2, 70, 30}, {third, 1, 100, 0}, {second, 1, 0, 0}}},
        {0, 0, 2, {{fourth, 1, 0, 300}, {first, 2, 70, 30}}},
        {0, 1, 100, {{third, 1, 100, 0}, {first, 1, 30, 20}}},
        {0, 2, 100, {{fourth, 1, 0, 300}, {first, 1, 40, 10}}},
        {115, 0, 100, {{fourth, 1, 0, 300}, {third, 1, 100, 0}, {second, 1, 0, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queries_.top_endpoints(app_key, c.from, int64_max, c.filter, c.limit), c.rows)
            << c.from << " " << int{c.filter} << " " << c.limit;
    }
}

TEST_F(HistoryQueriesTest, TrafficTotalsAndTrendSumTheFilteredBuckets) {
    add_buckets({
        {.second = 100, .sent = 1, .received = 2, .foreground_sent = 1, .background_received = 2},
        {.second = 101, .sent = 10, .received = 20, .foreground_sent = 10, .foreground_received = 20},
        {.second = 159, .sent = 100, .background_sent = 100},
        {.second = 160, .sent = 1000, .foreground_sent = 1000},
        {.second = 220, .sent = 5, .received = 5},  // neither foreground nor background
        {.second = 100, .sent = 7, .received = 7, .application = 2},
    });
    const struct {
        std::uint64_t from;
        std::uint64_t to;
        std::uint8_t filter;
        TrafficTotals totals;
    } totals_cases[] = {
        {0, int64_max, 0, {1116, 27}}, {0, int64_max, 1, {1011, 20}},  {0, int64_max, 2, {100, 2}},
        {101, 160, 0, {110, 20}},      {0, uint64_max, 0, {1116, 27}}, {beyond_int64, uint64_max, 0, {0, 0}},
    };
    for (const auto& c : totals_cases) {
        EXPECT_EQ(queries_.traffic_totals(app_key, c.from, c.to, c.filter), c.totals)
            << c.from << " " << c.to << " " << int{c.filter};
    }

    const struct {
        std::uint64_t from;
        std::uint64_t to;
        std::int64_t bucket_seconds;
        std::uint8_t filter;
        std::int64_t limit;
        std::vector<TrafficTrendRow> rows;
    } trend_cases[] = {
        {0, int64_max, 60, 0, 4096, {{60, 60, 11, 22}, {120, 60, 1100, 0}, {180, 60, 5, 5}}},
        {0, int64_max, 1, 0, 2, {{100, 1, 1, 2}, {101, 1, 10, 20}}},  // the oldest buckets
        // A bucket with traffic of another kind stays, at zero.
        {0, int64_max, 60, 1, 4096, {{60, 60, 11, 20}, {120, 60, 1000, 0}, {180, 60, 0, 0}}},
        {0, int64_max, 86400, 0, 4096, {{0, 86400, 1116, 27}}},
        {101, 160, 60, 0, 4096, {{60, 60, 10, 20}, {120, 60, 100, 0}}},
        {221, uint64_max, 60, 0, 4096, {}},
    };
    for (const auto& c : trend_cases) {
        EXPECT_EQ(queries_.traffic_trend(app_key, c.from, c.to, c.bucket_seconds, c.filter, c.limit), c.rows)
            << c.from << " " << c.to << " " << c.bucket_seconds << " " << int{c.filter} << " " << c.limit;
    }
}

TEST_F(HistoryQueriesTest, RecentActivityDescribesTheSessionsOverlappingTheRange) {
    store_.exec(
        "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,product_version,"
        "signature_status,icon_hash,icon_path,completeness) VALUES(1,1,'C:\\Apps\\app.exe','App','Contoso','1.2',"
        "0,'" +
        std::string(64, 'a') + "','C:\\Data\\HistoryIcons\\" + std::string(64, 'a') + ".png',3);");
    add_sessions({
        {.id = 1, .started = 1000, .ended = 2000, .sent = 10, .received = 20, .snapshot = 1},
        {.id = 2, .started = 3000, .application = 2, .sent = 1, .received = 2},
        {.id = 3, .started = 5000, .ended = 6000},
    });
    add_flows({
        {.id = 1, .started = 1000, .remote = 1},
        {.id = 2, .started = 1500, .remote = 1},
        {.id = 3, .started = 2000, .remote = 2},  // at the session's end
        {.id = 4, .started = 2500, .remote = 3},  // between the sessions
        {.id = 5, .started = 3500, .remote = 1, .application = 2, .process = 2},
        {.id = 6, .started = 4500, .remote = 2, .application = 2, .process = 2},
        {.id = 7, .started = 3600, .application = 2, .process = 3},
    });

    const std::vector<RecentActivityRow> rows = queries_.recent_activity(uint64_max, 0, 0, 4000, 0, 1001);

    ASSERT_EQ(rows.size(), 2u);
    // Open until `to`: flows 5 and 7 started by then, towards one remote endpoint.
    EXPECT_EQ(rows[0], (RecentActivityRow{2, other_key, "c:\\other.exe", "", "", "", 3, "", "", 3000, std::nullopt, 1,
                                          2, 1, 2}));
    EXPECT_EQ(rows[1], (RecentActivityRow{
                           1, app_key, "C:\\Apps\\app.exe", "App", "Contoso", "1.2", 0, std::string(64, 'a'),
                           "C:\\Data\\HistoryIcons\\" + std::string(64, 'a') + ".png", 1000, 2000, 10, 20, 2, 3}));
    EXPECT_EQ(queries_.recent_activity(uint64_max, 0, 0, 5000, 0, 1001)[0].connection_count, 3u);

    const struct {
        std::uint64_t from;
        std::uint64_t to;
        std::uint8_t status;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {0, 4000, 0, {2, 1}},       {0, 4000, 1, {2}},          {0, 4000, 2, {1}}, {0, 4000, 9, {2, 1}},
        {2001, 4000, 0, {2}},       {2000, 4000, 0, {2, 1}},    {0, 3000, 0, {1}}, {0, int64_max, 0, {3, 2, 1}},
        {0, uint64_max, 2, {3, 1}}, {6001, uint64_max, 0, {2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(queries_.recent_activity(uint64_max, 0, c.from, c.to, c.status, 1001)), c.ids)
            << c.from << " " << c.to << " " << int{c.status};
    }
}

TEST_F(HistoryQueriesTest, RecentActivityPagesThroughTiesAcrossApplications) {
    add_sessions({
        {.id = 1, .started = 100, .application = 1},
        {.id = 2, .started = 100, .application = 2},
        {.id = 3, .started = 100, .application = 3},
        {.id = 4, .started = 100, .application = 4},
        {.id = 5, .started = 200, .application = 1},
        {.id = 6, .started = 50, .application = 2},
    });
    for (const std::int64_t limit : {1, 2, 3, 1001}) {
        std::vector<std::int64_t> ids;
        std::uint64_t before = uint64_max;
        std::int64_t before_id = 0;
        for (int page = 0; page < 10; ++page) {
            const std::vector<RecentActivityRow> rows =
                queries_.recent_activity(before, before_id, 0, int64_max, 0, limit);
            for (const RecentActivityRow& row : rows) {
                ids.push_back(row.id);
            }
            if (rows.size() < static_cast<std::size_t>(limit)) {
                break;
            }
            before = rows.back().started_utc_100ns;
            before_id = rows.back().id;
        }
        EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 4, 3, 2, 1, 6})) << limit;
    }
}

TEST_F(HistoryQueriesTest, RecentActivityPagesGiveTheRowsOfTheWholeGrouping) {
    // Up to five sessions share each start, across the four applications and a fifth
    // that has no application row; every fourth session is open, some are described.
    store_.exec(
        "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,product_version,"
        "signature_status,icon_hash,icon_path,completeness) VALUES(1,2,'C:\\Apps\\other.exe','Other','Contoso','2.0',"
        "1,'','',1);"
        "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM n WHERE k<29) INSERT INTO activity_session("
        "id,application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,application_snapshot_id) "
        "SELECT 100+(k*7)%30,1+k%5,100*(k/5),CASE WHEN k%4=0 THEN NULL ELSE 100*(k/5)+50*(k%3+1) END,k,2*k,"
        "CASE WHEN k%3=0 THEN 1 END FROM n;"
        "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM n WHERE k<99) INSERT INTO network_flow(id,"
        "process_instance_id,application_id,remote_endpoint_id,protocol,started_utc_100ns,bytes_sent,bytes_received,"
        "confidence) SELECT 1+k,1+k%3,1+k%5,CASE WHEN k%6=5 THEN NULL ELSE 1+k%6 END,6,25*(k/4),k,k,2 FROM n;");
    const struct {
        std::uint64_t from;
        std::uint64_t to;
    } ranges[] = {{0, uint64_max}, {0, 250}, {120, 400}, {300, 300}, {450, 10000}, {beyond_int64, uint64_max}};
    testing::PlainHistoryQueries plain(store_);
    for (const auto& range : ranges) {
        for (std::uint8_t status = 0; status < 3; ++status) {
            for (const std::int64_t limit : {1, 2, 3, 7, 1001}) {
                std::uint64_t before = uint64_max;
                std::int64_t before_id = 0;
                std::size_t seen = 0;
                for (int page = 0; page < 40; ++page) {
                    const std::vector<RecentActivityRow> rows =
                        queries_.recent_activity(before, before_id, range.from, range.to, status, limit);
                    ASSERT_EQ(rows, plain.recent_activity(before, before_id, range.from, range.to, status, limit))
                        << range.from << " " << range.to << " " << int{status} << " " << limit << " " << page;
                    seen += rows.size();
                    if (rows.size() < static_cast<std::size_t>(limit)) {
                        break;
                    }
                    before = rows.back().started_utc_100ns;
                    before_id = rows.back().id;
                }
                if (range.from == 0 && range.to == uint64_max && status == 0) {
                    EXPECT_EQ(seen, 24u) << limit;  // the sessions of the fifth application have no row
                }
            }
        }
    }
}

TEST_F(HistoryQueriesTest, FailureMidwayReturnsNoRows) {
    // The second bucket's sum overflows once the first has been stepped over.
    add_buckets({
        {.second = 100, .sent = 1},
        {.second = 200, .sent = int64_max},
        {.second = 200, .sent = int64_max, .bucket_seconds = 2},
    });
    EXPECT_EQ(error_of([&] { queries_.traffic_trend(app_key, 0, int64_max, 100, 0, 10); }),
              "sqlite3_step failed: integer overflow");
}

}  // namespace
}  // namespace vantrel
