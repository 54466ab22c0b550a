// The rollups and the queries that read them: the answers of the plain statements on a
// history with ties, open and ended flows, foreground and background traffic and range
// edges; kept right by the writer, pruning and clearing; marked out of date by other programs.
#include "agent/store/rows/history_rollups.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "agent/store/plain_history_queries.h"
#include "agent/store/rows/endpoint_tally.h"
#include "agent/store/rows/history_queries.h"
#include "agent/store/rows/history_writer.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/store_test_support.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::link_local_v6;
using testing::v4;

constexpr std::int64_t quarter = rollup_quarter_100ns;
constexpr std::int64_t day = rollup_day_100ns;
constexpr std::int64_t base = 14833334 * quarter;  // a quarter's start, 2024-01-20
constexpr std::int64_t unix_epoch = 116444736000000000;
constexpr std::int64_t base_second = (base - unix_epoch) / 10000000;
constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t beyond_int64 = std::uint64_t{1} << 63;

std::string application_key(int index) {
    return "file:c:\\a" + std::to_string(index) + ".exe";
}

// The endpoint rows, by id from 1: two ports of one address, another address, one address
// in two scopes and a local endpoint.
const Endpoint stored_endpoints[] = {
    v4(1, 443), v4(1, 80), v4(2, 443), link_local_v6(3, 443), link_local_v6(4, 443), {4, {192, 168, 1, 10}, 0, 50000}};

struct Range {
    std::uint64_t from;
    std::uint64_t to;
};

std::uint64_t at(std::int64_t instant) {
    return static_cast<std::uint64_t>(instant);
}

// Ranges of instants: everything, whole quarters, a quarter's edges one unit in and out,
// part of one quarter, empty and reversed ones, and bounds past the signed range.
const Range instant_ranges[] = {
    {0, uint64_max},
    {at(base), at(base + 3 * quarter)},
    {at(base + 1), at(base + 3 * quarter - 1)},
    {at(base - 1), at(base + quarter + 1)},
    {at(base + quarter / 2), at(base + quarter / 2 + 100)},
    {at(base + 3 * quarter), at(base)},
    {at(base), at(base)},
    {at(base - 3 * quarter), at(base + 20 * quarter)},
    {at(base + 2 * quarter), at(base + 19 * quarter)},
    {at(base + quarter), uint64_max},
    {beyond_int64, uint64_max},
};

// The same kinds of ranges in Unix seconds, for the traffic, and ranges whose bounds fall
// on a minute inside a quarter or inside a minute.
const Range second_ranges[] = {
    {0, uint64_max},
    {at(base_second), at(base_second + 2700)},
    {at(base_second + 1), at(base_second + 2699)},
    {at(base_second - 1), at(base_second + 901)},
    {at(base_second + 100), at(base_second + 200)},
    {at(base_second + 900), at(base_second)},
    {at(base_second - 1800), at(base_second + 5401)},
    {at(base_second + 60), at(base_second + 3540)},
    {at(base_second - 1770), at(base_second + 1830)},
    {beyond_int64, uint64_max},
};

// Trend buckets: whole quarters, whole minutes shorter and longer than a quarter, and
// lengths that are not whole minutes. The paths differ by bucket, not by foreground filter:
// the filters are compared on one bucket of each path.
constexpr std::int64_t trend_buckets[] = {1, 7, 60, 90, 300, 450, 900, 1200, 86400};
constexpr std::int64_t filtered_trend_buckets[] = {7, 300, 900};

NetworkFlow writer_flow(std::uint64_t id, const std::wstring& application, std::uint64_t started) {
    NetworkFlow flow;
    flow.id = id;
    flow.process = {1200, 100};
    flow.application = application;
    flow.local = v4(9, static_cast<std::uint16_t>(50000 + id));
    flow.remote = v4(static_cast<std::uint8_t>(id % 3), 443);
    flow.startedUtc100ns = started;
    flow.bytesSent = 100 * id;
    flow.bytesReceived = 1000 * id;
    flow.foregroundBytesSent = flow.bytesSent;
    flow.foregroundBytesReceived = flow.bytesReceived;
    return flow;
}

// One application's flows to fourteen endpoints (ids 1 to 14) from one process, each with all
// its traffic in the foreground or in the background, as the top-list tests write them.
class TopListFlows {
public:
    TopListFlows(HistoryStore& store, int application) : flow_(prepare(store, application)) {}

    void add(std::int64_t remote, std::int64_t started, std::int64_t sent, std::int64_t received, bool foreground) {
        flow_.bind_int64(1, remote);
        flow_.bind_int64(2, started);
        flow_.bind_int64(3, started + quarter / 3);
        flow_.bind_int64(4, sent);
        flow_.bind_int64(5, received);
        flow_.bind_int64(6, foreground ? 1 : 0);
        flow_.step();
        flow_.reset();
    }

private:
    static StoreStatement prepare(HistoryStore& store, int application) {
        const std::string id = std::to_string(application);
        store.exec("INSERT INTO application(id,application_key) VALUES(" + id + ",'file:c:\\a" + id +
                   ".exe');INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,10,100);");
        std::vector<Endpoint> endpoints;
        for (int index = 0; index < 14; ++index) {
            endpoints.push_back(v4(static_cast<std::uint8_t>(100 + index), 443));
        }
        testing::insert_endpoints(store, endpoints);
        return store.prepare(
            "INSERT INTO network_flow(process_instance_id,application_id,remote_endpoint_id,protocol,started_utc_100ns,"
            "ended_utc_100ns,bytes_sent,bytes_received,confidence,foreground_bytes_sent,foreground_bytes_received,"
            "background_bytes_sent,background_bytes_received) VALUES(1," +
            id +
            ",?1,6,?2,?3,?4,?5,2,CASE WHEN ?6 THEN ?4 ELSE 0 END,CASE WHEN ?6 THEN ?5 ELSE 0 END,CASE WHEN ?6 THEN 0 "
            "ELSE ?4 END,CASE WHEN ?6 THEN 0 ELSE ?5 END);");
    }

    StoreStatement flow_;
};

class HistoryRollupsTest : public ::testing::Test {
protected:
    HistoryRollupsTest() { open_writer(); }

    void open_writer() {
        store_.reset();
        store_ = std::make_unique<HistoryStore>(path_, StoreOpenMode::writer, StoreOptions{.stop = &stop_});
    }

    // The rows of a history of five applications with ties on every start, open and ended
    // flows and sessions, traffic split every way, rows on and beside quarter edges, and
    // rows that no range of the queries ever holds (a start before 1601).
    void fill() {
        HistoryStore& store = *store_;
        store.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\a1.exe'),(2,'file:c:\\a2.exe'),"
            "(3,'file:c:\\a3.exe'),(4,'file:c:\\a4.exe'),(5,'file:c:\\a5.exe');"
            "INSERT INTO process_instance(id,pid,start_utc_100ns,image_path) VALUES(1,10,100,'c:\\a1.exe'),"
            "(2,20,200,'c:\\a2.exe'),(3,30,300,NULL);"
            "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,product_version,"
            "signature_status,icon_hash,icon_path,completeness) VALUES(1,2,'C:\\A2.exe','Two','Contoso','2.0',0,'',"
            "'',1);");
        testing::insert_endpoints(store, stored_endpoints);
        StoreStatement flow = store.prepare(
            "INSERT INTO network_flow(process_instance_id,application_id,local_endpoint_id,remote_endpoint_id,"
            "protocol,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence,foreground_bytes_sent,"
            "foreground_bytes_received,background_bytes_sent,background_bytes_received,unknown_bytes_sent,"
            "unknown_bytes_received,accessed_domains) VALUES(?,?,?,?,?,?,?,?,?,2,?,?,?,?,?,?,?);");
        const auto add_flow = [&](std::int64_t k, std::int64_t application, std::int64_t started,
                                  std::optional<std::int64_t> ended, std::optional<std::int64_t> remote,
                                  std::int64_t sent, std::int64_t received, int split) {
            // Split 0: all foreground; 1: all background; 2: half each; 3: neither.
            const std::int64_t foreground[] = {split == 0   ? sent
                                               : split == 2 ? sent / 2
                                                            : 0,
                                               split == 0   ? received
                                               : split == 2 ? received / 2
                                                            : 0};
            const std::int64_t background[] = {split == 1   ? sent
                                               : split == 2 ? sent - sent / 2
                                                            : 0,
                                               split == 1   ? received
                                               : split == 2 ? received - received / 2
                                                            : 0};
            flow.bind_int64(1, 1 + k % 3);
            flow.bind_int64(2, application);
            if (k % 17 == 0) {
                flow.bind_null(3);
            } else {
                flow.bind_int64(3, 6);
            }
            if (remote) {
                flow.bind_int64(4, *remote);
            } else {
                flow.bind_null(4);
            }
            flow.bind_int64(5, k % 9 == 0 ? 17 : 6);
            flow.bind_int64(6, started);
            if (ended) {
                flow.bind_int64(7, *ended);
            } else {
                flow.bind_null(7);
            }
            flow.bind_int64(8, sent);
            flow.bind_int64(9, received);
            flow.bind_int64(10, foreground[0]);
            flow.bind_int64(11, foreground[1]);
            flow.bind_int64(12, background[0]);
            flow.bind_int64(13, background[1]);
            flow.bind_int64(14, sent - foreground[0] - background[0]);
            flow.bind_int64(15, received - foreground[1] - background[1]);
            flow.bind_text(16, k % 2 == 0 ? "" : "a.example\nb.example");
            flow.step();
            flow.reset();
        };
        for (std::int64_t k = 0; k < 360; ++k) {
            const std::int64_t started = base - 2 * quarter + (k / 3) * (quarter / 6) + (k % 3 == 2 ? 1 : 0);
            const bool empty = k % 11 == 0;
            add_flow(k, k % 7 < 3 ? 1 : 1 + k % 4, started,
                     k % 5 == 0 ? std::nullopt : std::optional(started + (k % 7) * (quarter / 3)),
                     k % 13 == 0 ? std::nullopt : std::optional(1 + (k * 7) % 5), empty ? 0 : (k * 37) % 1000,
                     empty ? 0 : (k * 91) % 5000, static_cast<int>(k % 4));
        }
        add_flow(1, 2, base + quarter - 1, base + quarter, 3, 10, 20, 0);
        add_flow(2, 2, base + quarter, std::nullopt, 3, 10, 20, 0);
        add_flow(4, 2, base + quarter + 1, base + 2 * quarter, 3, 10, 20, 1);
        add_flow(5, 1, -10, std::nullopt, 1, 7, 7, 0);
        // The fifth application's endpoints tie: one has two flows, three have one each,
        // and all four send as much.
        for (std::int64_t remote = 1; remote <= 4; ++remote) {
            add_flow(remote, 5, base + remote * quarter, base + remote * quarter + 5, remote, 100, 100, 0);
        }
        add_flow(7, 5, base + 6 * quarter, base + 6 * quarter + 5, 4, 50, 50, 0);
        add_flow(8, 5, base + 7 * quarter, base + 7 * quarter + 5, 4, 50, 50, 0);
        store.exec(
            "UPDATE network_flow SET bytes_sent=50,bytes_received=50,foreground_bytes_sent=50,"
            "foreground_bytes_received=50 WHERE application_id=5 AND remote_endpoint_id=4 AND "
            "started_utc_100ns=" +
            std::to_string(base + 4 * quarter) + ";");

        StoreStatement session = store.prepare(
            "INSERT INTO activity_session(application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,"
            "foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received,"
            "application_snapshot_id) VALUES(?,?,?,?,?,?,?,?,?,?);");
        for (std::int64_t k = 0; k < 61; ++k) {
            const std::int64_t application = k == 60 ? 9 : 1 + k % 5;  // 9 has no application row
            const std::int64_t started = base - quarter + (k / 2) * (quarter / 3);
            session.bind_int64(1, application);
            session.bind_int64(2, started + (k % 2 == 0 ? 0 : k % 3));
            if (k % 4 == 0) {
                session.bind_null(3);
            } else {
                session.bind_int64(3, started + (k % 6) * (quarter / 4));
            }
            session.bind_int64(4, k * 10);
            session.bind_int64(5, k * 20);
            session.bind_int64(6, k % 3 == 0 ? k * 10 : 0);
            session.bind_int64(7, k % 3 == 0 ? k * 20 : 0);
            session.bind_int64(8, k % 3 == 1 ? k * 10 : 0);
            session.bind_int64(9, k % 3 == 1 ? k * 20 : 0);
            if (application == 2) {
                session.bind_int64(10, 1);
            } else {
                session.bind_null(10);
            }
            session.step();
            session.reset();
        }

        StoreStatement bucket = store.prepare(
            "INSERT OR IGNORE INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,"
            "foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received) "
            "VALUES(?,?,?,?,?,?,?,?,?);");
        const auto add_bucket = [&](std::int64_t application, std::int64_t second, std::int64_t length,
                                    std::int64_t bytes) {
            bucket.bind_int64(1, application);
            bucket.bind_int64(2, second);
            bucket.bind_int64(3, length);
            bucket.bind_int64(4, bytes);
            bucket.bind_int64(5, bytes * 3);
            bucket.bind_int64(6, bytes % 2 == 0 ? bytes : 0);
            bucket.bind_int64(7, bytes % 2 == 0 ? bytes * 3 : 0);
            bucket.bind_int64(8, bytes % 3 == 0 ? bytes : 0);
            bucket.bind_int64(9, bytes % 3 == 0 ? bytes * 3 : 0);
            bucket.step();
            bucket.reset();
        };
        for (std::int64_t k = 0; k < 1100; ++k) {
            const std::int64_t second = base_second - 1800 + k * 7;
            add_bucket(1 + k % 4, second, 1, k % 10 == 0 ? 0 : k);  // a few hold no bytes at all
            if (k % 25 == 0) {
                add_bucket(1 + k % 4, second, 2, k + 1);  // another length on the same second
            }
        }
        for (const std::int64_t edge : {base_second - 1, base_second, base_second + 899, base_second + 900}) {
            add_bucket(5, edge, 1, 5);
        }
        add_bucket(1, -3, 1, 9);
    }

    // Written behind the rollups' back, as fill() does: the next writer open sums them anew.
    void rebuild() {
        store_->exec("UPDATE rollup_state SET current=0;");
        open_writer();
        ASSERT_TRUE(rollups_current(*store_));
    }

    // Every row of the rollups, in key order.
    std::string rollups() {
        return rows_of("SELECT * FROM flow_rollup ORDER BY 1,2;", 17) +
               rows_of("SELECT * FROM flow_endpoint_rollup ORDER BY 1,2;", 11) +
               rows_of("SELECT * FROM flow_endpoint_day_rollup ORDER BY 1,2,3;", 12) +
               rows_of("SELECT * FROM flow_endpoint_week_rollup ORDER BY 1,2,3;", 12) +
               rows_of("SELECT * FROM traffic_rollup ORDER BY 1,2;", 9) +
               rows_of("SELECT * FROM traffic_minute_rollup ORDER BY 1,2;", 9);
    }

    // What the rollups must hold, summed by SQLite from the rows.
    std::string summed_from_rows() {
        std::string filtered_flows;
        std::string filtered_endpoints;
        for (const std::string p : {"foreground_", "background_"}) {
            const std::string counts = "(f." + p + "bytes_sent+f." + p + "bytes_received)>0";
            const std::string sums = ",SUM(" + counts + "),SUM(CASE WHEN " + counts + " THEN f." + p +
                                     "bytes_sent ELSE 0 END),SUM(CASE WHEN " + counts + " THEN f." + p +
                                     "bytes_received ELSE 0 END)";
            filtered_endpoints += sums;
            filtered_flows += sums + ",MIN(CASE WHEN " + counts + " THEN f.started_utc_100ns END),MAX(CASE WHEN " +
                              counts + " THEN COALESCE(f.ended_utc_100ns,f.started_utc_100ns) END)";
        }
        const std::string q = std::to_string(quarter);
        return rows_of("SELECT f.application_id,f.started_utc_100ns/" + q + "*" + q +
                           ",COUNT(*),SUM(f.bytes_sent),SUM(f.bytes_received),MIN(f.started_utc_100ns),"
                           "MAX(COALESCE(f.ended_utc_100ns,f.started_utc_100ns))" +
                           filtered_flows +
                           " FROM network_flow f WHERE f.started_utc_100ns>=0 GROUP BY 1,2 ORDER BY 1,2;",
                       17) +
               rows_of("SELECT f.application_id,f.remote_endpoint_id,COUNT(*),SUM(f.bytes_sent),SUM(f.bytes_received)" +
                           filtered_endpoints +
                           " FROM network_flow f WHERE f.remote_endpoint_id IS NOT NULL GROUP BY 1,2 ORDER BY 1,2;",
                       11) +
               endpoint_spans_summed_from_rows(day, filtered_endpoints) +
               endpoint_spans_summed_from_rows(7 * day, filtered_endpoints) + traffic_summed_from_rows(900) +
               traffic_summed_from_rows(60);
    }

    std::string endpoint_spans_summed_from_rows(std::int64_t span, const std::string& filtered_sums) {
        const std::string length = std::to_string(span);
        return rows_of("SELECT f.application_id,f.started_utc_100ns/" + length + "*" + length +
                           ",f.remote_endpoint_id,COUNT(*),SUM(f.bytes_sent),SUM(f.bytes_received)" + filtered_sums +
                           " FROM network_flow f WHERE f.remote_endpoint_id IS NOT NULL AND f.started_utc_100ns>=0 "
                           "GROUP BY 1,2,3 ORDER BY 1,2,3;",
                       12);
    }

    std::string traffic_summed_from_rows(int seconds) {
        const std::string span = std::to_string(seconds);
        return rows_of("SELECT application_id,utc_second/" + span + "*" + span +
                           ",COUNT(*),SUM(bytes_sent),SUM(bytes_received),SUM(foreground_bytes_sent),"
                           "SUM(foreground_bytes_received),SUM(background_bytes_sent),SUM(background_bytes_received) "
                           "FROM traffic_bucket WHERE utc_second>=0 GROUP BY 1,2 ORDER BY 1,2;",
                       9);
    }

    std::string rows_of(const std::string& sql, int columns) {
        StoreStatement rows = store_->prepare(sql);
        std::ostringstream text;
        while (rows.step()) {
            for (int column = 0; column < columns; ++column) {
                text << (rows.column_is_null(column) ? "-" : rows.column_text(column)) << " ";
            }
            text << "\n";
        }
        return text.str() + "--\n";
    }

    void expect_rollups_as_summed_from_rows(const std::string& context) {
        EXPECT_TRUE(rollups_current(*store_)) << context;
        EXPECT_EQ(rollups(), summed_from_rows()) << context;
    }

    // The queries that read the rollups, over the ranges above, in every filter, against
    // the plain statements.
    void expect_plain_sums(const std::string& context) {
        HistoryQueries queries(*store_);
        testing::PlainHistoryQueries plain(*store_);
        for (int application = 1; application <= 6; ++application) {
            const std::string key = application_key(application);  // 6 has no row
            for (std::uint8_t filter = 0; filter < 3; ++filter) {
                const std::string where = context + " " + key + " filter " + std::to_string(filter);
                for (const Range& range : instant_ranges) {
                    const std::string what = where + " " + std::to_string(range.from) + ".." + std::to_string(range.to);
                    ASSERT_EQ(queries.application_summary(key, range.from, range.to, filter),
                              plain.application_summary(key, range.from, range.to, filter))
                        << what;
                    for (const std::int64_t limit : {1, 100}) {
                        ASSERT_EQ(queries.top_endpoints(key, range.from, range.to, filter, limit),
                                  plain.top_endpoints(key, range.from, range.to, filter, limit))
                            << what << " limit " << limit;
                    }
                }
                for (const Range& range : second_ranges) {
                    const std::string what =
                        where + " seconds " + std::to_string(range.from) + ".." + std::to_string(range.to);
                    ASSERT_EQ(queries.traffic_totals(key, range.from, range.to, filter),
                              plain.traffic_totals(key, range.from, range.to, filter))
                        << what;
                    for (const std::int64_t bucket : filter == 0
                                                         ? std::span<const std::int64_t>(trend_buckets)
                                                         : std::span<const std::int64_t>(filtered_trend_buckets)) {
                        for (const std::int64_t limit : {1, 3, 512}) {
                            ASSERT_EQ(queries.traffic_trend(key, range.from, range.to, bucket, filter, limit),
                                      plain.traffic_trend(key, range.from, range.to, bucket, filter, limit))
                                << what << " bucket " << bucket << " limit " << limit;
                        }
                    }
                }
            }
        }
    }

    // The queries that page through rows, likewise: sessions, flows (also of one target)
    // and recent activity.
    void expect_plain_pages(const std::string& context) {
        HistoryQueries queries(*store_);
        testing::PlainHistoryQueries plain(*store_);
        const std::optional<Endpoint> targets[] = {std::nullopt, v4(1, 0), link_local_v6(3, 0)};
        for (int application = 1; application <= 6; ++application) {
            const std::string key = application_key(application);
            for (std::uint8_t filter = 0; filter < 3; ++filter) {
                for (const Range& range : instant_ranges) {
                    const std::string what = context + " " + key + " filter " + std::to_string(filter) + " " +
                                             std::to_string(range.from) + ".." + std::to_string(range.to);
                    ASSERT_EQ(queries.sessions(key, range.from, range.to, filter, 1000),
                              plain.sessions(key, range.from, range.to, filter, 1000))
                        << what;
                    for (const std::optional<Endpoint>& target : targets) {
                        std::uint64_t before = uint64_max;
                        std::int64_t before_id = 0;
                        for (int page = 0; page < 20; ++page) {
                            const auto rows =
                                queries.flow_page(key, before, 41, before_id, range.from, range.to, filter, target);
                            ASSERT_EQ(rows,
                                      plain.flow_page(key, before, 41, before_id, range.from, range.to, filter, target))
                                << what << " page " << page;
                            if (rows.size() < 41) {
                                break;
                            }
                            before = rows.back().started_utc_100ns;
                            before_id = rows.back().id;
                        }
                    }
                }
            }
        }
        for (const Range& range : instant_ranges) {
            for (std::uint8_t status = 0; status < 3; ++status) {
                for (const std::int64_t limit : {1, 3, 1001}) {
                    std::uint64_t before = uint64_max;
                    std::int64_t before_id = 0;
                    for (int page = 0; page < 70; ++page) {
                        const auto rows =
                            queries.recent_activity(before, before_id, range.from, range.to, status, limit);
                        ASSERT_EQ(rows, plain.recent_activity(before, before_id, range.from, range.to, status, limit))
                            << context << " recent " << range.from << ".." << range.to << " status " << int{status}
                            << " limit " << limit << " page " << page;
                        if (rows.size() < static_cast<std::size_t>(limit)) {
                            break;
                        }
                        before = rows.back().started_utc_100ns;
                        before_id = rows.back().id;
                    }
                }
            }
        }
    }

    // The top lists of the ranges in every filter and length, against the plain statement.
    void expect_plain_top_lists(const std::string& key, std::span<const Range> ranges) {
        HistoryQueries queries(*store_);
        testing::PlainHistoryQueries plain(*store_);
        for (const Range& range : ranges) {
            for (std::uint8_t filter = 0; filter < 3; ++filter) {
                for (std::int64_t limit = 1; limit <= 15; ++limit) {
                    ASSERT_EQ(queries.top_endpoints(key, range.from, range.to, filter, limit),
                              plain.top_endpoints(key, range.from, range.to, filter, limit))
                        << range.from << ".." << range.to << " filter " << int{filter} << " limit " << limit << " by "
                        << queries.last_path();
                }
            }
        }
    }

    testing::TemporaryFolder folder_;
    fs::path path_ = folder_.path() / L"vantrel.db";
    testing::SwitchedStop stop_;  // of `store_`
    std::unique_ptr<HistoryStore> store_;
};

TEST_F(HistoryRollupsTest, QueriesGiveThePlainStatementsAnswers) {
    fill();
    rebuild();
    expect_rollups_as_summed_from_rows("built");
    expect_plain_sums("rollups");
    expect_plain_pages("rollups");
    // The comparisons above went through the rollups: over the whole history, for example.
    HistoryQueries queries(*store_);
    const std::string key = application_key(1);
    const struct {
        std::int64_t bucket;
        const char* path;
    } trends[] = {{900, "quarter rollup"}, {300, "minute rollup"}, {1200, "minute rollup"}, {7, "buckets"}};
    for (const auto& trend : trends) {
        queries.traffic_trend(key, 0, uint64_max, trend.bucket, 0, 512);
        EXPECT_TRUE(queries.last_path().starts_with(trend.path)) << trend.bucket << ": " << queries.last_path();
    }
    queries.top_endpoints(key, 0, uint64_max, 0, 5);
    EXPECT_TRUE(queries.last_path().starts_with("endpoint rollup")) << queries.last_path();
    // Without rollups the queries read the rows alone, as a reader of a file from an earlier
    // build does until the writer's open.
    store_->exec("UPDATE rollup_state SET current=0;");
    expect_plain_sums("rows");
}

TEST_F(HistoryRollupsTest, PruningKeepsThemAsSummedAnew) {
    fill();
    rebuild();
    const struct {
        std::int64_t instant;
        std::int64_t second;
    } cutoffs[] = {{0, 0},
                   {base - quarter, base_second - 600},
                   {base + quarter, base_second + 900},
                   {base + 2 * quarter + 7, base_second + 1000},
                   {base + 8 * quarter, base_second + 4000}};
    expect_rollups_as_summed_from_rows("built");
    for (const auto& cutoff : cutoffs) {
        store_->prune(at(cutoff.instant), at(cutoff.second));
        expect_rollups_as_summed_from_rows(std::to_string(cutoff.instant));
    }
    expect_plain_sums("pruned");
}

// Looks at the stop of a prune, counted, and asks to stop from the `stop_at`th on (never: 0).
// Only the prune's own looks count: the thread that watches a long step of SQLite's asks as
// often as its timing lets it.
class CountingLook final : public StopLook {
public:
    explicit CountingLook(std::size_t stop_at = 0) : stop_at_(stop_at) {}
    bool stop_requested() const noexcept override { return ++looks_ >= stop_at_ && stop_at_ != 0; }
    bool stop_requested_elsewhere() const noexcept override { return looks_ >= stop_at_ && stop_at_ != 0; }
    std::size_t looks() const noexcept { return looks_; }

private:
    std::size_t stop_at_;
    mutable std::atomic<std::size_t> looks_ = 0;
};

// A prune deletes a batch per transaction, each taken off the rollups with it: a stop at any
// of its looks leaves the rollups current and as summed anew from the rows that are left,
// and the next prune ends with the rows of a prune no stop came upon.
TEST_F(HistoryRollupsTest, APruneStoppedAtAnyLookLeavesThemAsSummedAnewAndTheNextPruneFinishes) {
    const std::int64_t cutoff = base + 8 * quarter;
    const std::int64_t cutoff_second = base_second + 4000;
    CountingLook counting;
    std::string expected;
    {
        path_ = folder_.path() / L"whole" / L"vantrel.db";
        open_writer();
        fill();
        rebuild();
        stop_.to = &counting;
        store_->prune(at(cutoff), at(cutoff_second));
        stop_.to = nullptr;
        expected = rollups() + rows_of("SELECT count(*),sum(bytes_sent) FROM network_flow;", 2) +
                   rows_of("SELECT count(*),sum(bytes_sent) FROM traffic_bucket;", 2);
        store_.reset();
    }
    ASSERT_GE(counting.looks(), 10u);  // between the tables' batches and inside them
    for (const std::size_t look : {std::size_t{1}, counting.looks() / 3, 2 * counting.looks() / 3, counting.looks()}) {
        SCOPED_TRACE("stopped at look " + std::to_string(look) + " of " + std::to_string(counting.looks()));
        path_ = folder_.path() / std::to_wstring(look) / L"vantrel.db";
        open_writer();
        fill();
        rebuild();
        const CountingLook stopping(look);
        stop_.to = &stopping;
        EXPECT_THROW(store_->prune(at(cutoff), at(cutoff_second)), StoreWorkStopped);
        stop_.to = nullptr;
        expect_rollups_as_summed_from_rows("after the stop");
        store_->prune(at(cutoff), at(cutoff_second));
        expect_rollups_as_summed_from_rows("pruned again");
        EXPECT_EQ(rollups() + rows_of("SELECT count(*),sum(bytes_sent) FROM network_flow;", 2) +
                      rows_of("SELECT count(*),sum(bytes_sent) FROM traffic_bucket;", 2),
                  expected);
        store_.reset();
    }
}

// Asks to stop at the `stop_at`th look at the stop while the rollups are summed again (never:
// 0), counting those looks.
class StopDuringTheRebuild final : public StorePreparation, public StopLook {
public:
    explicit StopDuringTheRebuild(std::size_t stop_at = 0) : stop_at_(stop_at) {}

    void progress(PreparationStage stage, std::optional<std::uint32_t>, bool) override { stage_ = stage; }
    void salvage_ended(const SalvageReport&) override {}
    bool stop_requested() const noexcept override {
        if (stage_ == PreparationStage::rebuilding_summaries && ++looks_ == stop_at_) {
            stopped_.store(true);
        }
        return stopped_.load();
    }
    bool stop_requested_elsewhere() const noexcept override { return stopped_.load(); }
    std::size_t looks() const noexcept { return looks_; }
    StoreOptions options() noexcept { return {.stop = this, .preparation = this}; }

private:
    std::size_t stop_at_;
    PreparationStage stage_ = PreparationStage::checking;
    mutable std::size_t looks_ = 0;
    mutable std::atomic<bool> stopped_{false};
};

// An earlier build's rollups are emptied and summed again a round per transaction: a stop at
// any look of that leaves the rounds done for the next writer open, which goes on from there,
// also when the last persistence of the stopped run added a flow meanwhile, and ends with
// the rollups as summed anew.
TEST_F(HistoryRollupsTest, ARebuildStoppedAtAnyLookGoesOnAtTheNextWriterOpen) {
    const auto earlier_builds_rollups = [this](const fs::path& path) {
        path_ = path;
        open_writer();
        fill();
        rebuild();
        store_->exec("UPDATE rollup_state SET current=3;");
        store_.reset();
    };
    StopDuringTheRebuild counting;
    earlier_builds_rollups(folder_.path() / L"whole" / L"vantrel.db");
    { const HistoryStore whole(path_, StoreOpenMode::writer, counting.options()); }
    ASSERT_GE(counting.looks(), 10u) << "the emptying and the sums look at the stop in every round";
    for (const std::size_t look : {std::size_t{1}, counting.looks() / 3, 2 * counting.looks() / 3, counting.looks()}) {
        SCOPED_TRACE("stopped at look " + std::to_string(look) + " of " + std::to_string(counting.looks()));
        earlier_builds_rollups(folder_.path() / std::to_wstring(look) / L"vantrel.db");
        StopDuringTheRebuild stopping(look);
        EXPECT_THROW(HistoryStore(path_, StoreOpenMode::writer, stopping.options()), StoreWorkStopped);
        {
            HistoryStore last_persistence(path_, StoreOpenMode::unchecked_writer);
            EXPECT_FALSE(rollups_current(last_persistence));
            CollectorSnapshot snapshot;
            snapshot.flows.push_back(writer_flow(99, L"file:c:\\a1.exe", at(base) + 5));
            HistoryWriter(last_persistence).persist(snapshot, {});
        }
        StopDuringTheRebuild resumed;
        store_ = std::make_unique<HistoryStore>(path_, StoreOpenMode::writer, resumed.options());
        expect_rollups_as_summed_from_rows("summed on");
        if (look > counting.looks() / 2) {
            EXPECT_LT(resumed.looks(), counting.looks() / 2) << "went on, not begun again";
        }
        store_.reset();
    }
}

TEST_F(HistoryRollupsTest, ClearingKeepsThemAsSummedAnew) {
    fill();
    rebuild();
    // The writer's open closed what the fill left open: one flow opens now.
    HistoryWriter writer(*store_);
    CollectorSnapshot snapshot;
    snapshot.flows = {writer_flow(1, L"file:c:\\a1.exe", at(base) + 5)};
    writer.persist(snapshot, {});
    store_->clear_history();
    EXPECT_EQ(store_->query_int64("SELECT count(*) FROM flow_rollup;"), 1);  // the open flow stays summed
    expect_rollups_as_summed_from_rows("cleared");
}

TEST_F(HistoryRollupsTest, AnotherProgramsWritesMarkThemOutOfDateUntilTheWriterOpens) {
    fill();
    rebuild();
    {
        // As an earlier build writes: its own connection, with triggers on.
        testing::RawDatabase earlier(path_);
        earlier.exec(
            "PRAGMA trusted_schema=OFF;"
            "UPDATE network_flow SET bytes_sent=bytes_sent+1 WHERE id=10;"
            "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
            "VALUES(2," +
            std::to_string(base_second + 3) + ",1,4,4) ON CONFLICT DO UPDATE SET bytes_sent=bytes_sent+4;");
    }
    EXPECT_FALSE(rollups_current(*store_));
    expect_plain_sums("written by another program");
    open_writer();
    expect_rollups_as_summed_from_rows("opened again");
    {
        testing::RawDatabase earlier(path_);
        earlier.exec("DELETE FROM traffic_bucket WHERE utc_second<0;");
    }
    EXPECT_FALSE(rollups_current(*store_));
}

TEST_F(HistoryRollupsTest, ABuildInSmallRoundsSumsEveryRowAndReadsAsOutOfDateUntilItEnds) {
    fill();
    RollupRebuild rebuild(*store_, RollupRebuild::Emptying::at_once, 3);
    rebuild.start();
    int rounds = 1;
    while (rebuild.next_round()) {
        EXPECT_FALSE(rollups_current(*store_)) << "round " << rounds;
        ++rounds;
    }
    EXPECT_GT(rounds, 4);  // both sources span several rounds
    EXPECT_FALSE(rollups_current(*store_));
    EXPECT_TRUE(rebuild.finish());
    expect_rollups_as_summed_from_rows("built in rounds of 3 rows");
}

TEST_F(HistoryRollupsTest, AnotherProgramsWriteDuringABuildKeepsThemOutOfDate) {
    fill();
    RollupRebuild rebuild(*store_, RollupRebuild::Emptying::at_once, 3);
    rebuild.start();
    rebuild.next_round();
    {
        // Between two rounds, as an earlier build writes: its own connection, triggers on.
        testing::RawDatabase earlier(path_);
        earlier.exec("PRAGMA trusted_schema=OFF;UPDATE network_flow SET bytes_sent=bytes_sent+1 WHERE id=10;");
    }
    while (rebuild.next_round()) {
    }
    EXPECT_TRUE(rebuild.finish());  // over, though not current
    EXPECT_FALSE(rollups_current(*store_));
    expect_plain_sums("written during a build");
    open_writer();
    expect_rollups_as_summed_from_rows("opened again");
}

// What another connection of this build (triggers off, as the query service's) does between
// two rounds of a build, or between its last round and its end: a prune or a clear takes rows
// the build may have summed already, or sums the rollups whole itself; another writer's open
// builds them on its own. Whichever it is, the rollups end current and as summed anew.
TEST_F(HistoryRollupsTest, APruneClearOrBuildOnAnotherConnectionDuringABuildNeverLeavesThemCurrentAndWrong) {
    enum class Write { prune, clear, writer_open };
    const struct {
        const char* what;
        Write write;
        int after_round;  // 0: after the last round, before the end
    } cases[] = {
        {"prune after the first round", Write::prune, 1},  // the build starts again at its next round
        {"prune among the buckets' rounds", Write::prune, 20},
        {"prune before the end", Write::prune, 0},         // or at its end
        {"clear after the first round", Write::clear, 1},  // the clear's own build takes over
        {"clear before the end", Write::clear, 0},
        {"writer open after the first round", Write::writer_open, 1},  // so does the writer's
    };
    int database = 0;
    for (const auto& write : cases) {
        path_ = folder_.path() / std::to_wstring(++database) / L"vantrel.db";
        open_writer();
        fill();
        const auto write_behind = [&] {
            if (write.write == Write::writer_open) {
                HistoryStore writer(path_, StoreOpenMode::writer);
                return;
            }
            HistoryStore service(path_, StoreOpenMode::reader);
            if (write.write == Write::clear) {
                service.clear_history();
            } else {
                service.prune(at(base + quarter), at(base_second + 900));
            }
        };
        RollupRebuild rebuild(*store_, RollupRebuild::Emptying::at_once, 40);  // flows in 10 rounds, then buckets in 29
        rebuild.start();
        int round = 0;
        int ends = 0;
        do {
            while (rebuild.next_round()) {
                if (++round == write.after_round) {
                    write_behind();
                }
            }
            if (ends == 0 && write.after_round == 0) {
                write_behind();
            }
            ASSERT_LT(++ends, 3) << write.what;  // begun again once at most
        } while (!rebuild.finish());
        expect_rollups_as_summed_from_rows(write.what);
        store_.reset();
    }
}

// A clear on a reader's connection before this build's writer has opened a file of an earlier
// build: its rollups lack tables of this build's, and read as out of date until the writer
// sums them anew.
TEST_F(HistoryRollupsTest, AClearBeforeTheWriterOpensLeavesAnEarlierBuildsRollupsOutOfDate) {
    fill();
    rebuild();
    store_->exec(
        "DROP TABLE flow_endpoint_day_rollup;DROP TABLE flow_endpoint_week_rollup;"
        "ALTER TABLE rollup_state DROP COLUMN generation;UPDATE rollup_state SET current=3;");
    store_.reset();
    {
        HistoryStore service(path_, StoreOpenMode::reader);
        service.clear_history();
        EXPECT_EQ(service.query_int64("SELECT current FROM rollup_state;"), 0);
    }
    open_writer();
    expect_rollups_as_summed_from_rows("cleared, then opened");
}

TEST_F(HistoryRollupsTest, TheWriterKeepsThemAsSummedAnew) {
    HistoryWriter writer(*store_);
    const std::wstring first = L"file:c:\\a1.exe";
    const std::wstring second = L"file:c:\\a2.exe";
    CollectorSnapshot snapshot;
    snapshot.health.etwActive = snapshot.health.snapshotAvailable = true;
    for (std::uint64_t id = 1; id <= 6; ++id) {
        snapshot.flows.push_back(writer_flow(id, id % 2 == 0 ? first : second, at(base) + id * 7));
    }
    for (std::uint64_t second_offset : {0, 899, 900}) {
        TrafficBucket bucket;
        bucket.application = first;
        bucket.utcSecond = at(base_second) + second_offset;
        bucket.bytesSent = 10;
        bucket.foregroundBytesSent = 10;
        snapshot.buckets.push_back(bucket);
    }
    writer.persist(snapshot, {});
    expect_rollups_as_summed_from_rows("first");

    std::vector<NetworkFlow>& flows = snapshot.flows;
    flows[0].bytesReceived += 5;                      // grows
    flows[1].endedUtc100ns = at(base) + quarter + 3;  // ends in the next quarter
    flows[2].application = first;                     // re-keyed to another application
    flows[3].startedUtc100ns = at(base) - 2;          // an earlier start, in the quarter before
    flows[4].foregroundBytesSent = 0;                 // leaves the foreground filter
    flows[4].foregroundBytesReceived = 0;
    flows[4].backgroundBytesSent = 1;  // and joins the background one
    flows.pop_back();                  // the sixth leaves the snapshot
    flows.push_back(writer_flow(7, second, at(base) + 2 * quarter));
    snapshot.buckets[0].bytesSent = 20;
    snapshot.buckets.pop_back();
    writer.persist(snapshot, {});
    expect_rollups_as_summed_from_rows("changed");

    HistoryWriter again(*store_);                              // the writer after a storage failure
    flows.push_back(writer_flow(6, first, at(base) + 6 * 7));  // back, into its old row
    NetworkFlow taken = flows[0];
    taken.id = 8;  // the first flow's key: it stays the first flow's
    flows.push_back(taken);
    store_->prune(at(base) + 3 * quarter, at(base_second));  // nothing has ended that early but the second
    writer.persist(snapshot, {});
    again.persist(snapshot, {});
    expect_rollups_as_summed_from_rows("again");
    EXPECT_EQ(store_->query_int64("SELECT count(*) FROM network_flow;"), 7);  // the pruned second flow anew
    expect_plain_sums("written");
    expect_plain_pages("written");
}

// Where the top list is made of ties: fourteen endpoints of one application with as much
// traffic in the range, some with flows outside it as well (before it, at its end, one
// straddling its start) or only there, one ahead on flows, two with one kind of traffic.
TEST_F(HistoryRollupsTest, TopEndpointsFromTheRollupKeepThePlainOrderOfTies) {
    TopListFlows flows(*store_, 7);
    const std::int64_t end = base + 10 * quarter;
    for (std::int64_t remote = 1; remote <= 12; ++remote) {
        // One foreground and one background flow each; the ninth endpoint's lie after the range.
        const std::int64_t first = remote == 1 ? base : base + remote * (quarter / 2);
        const std::int64_t second = remote == 12 ? end - 1 : first + quarter / 4;
        flows.add(remote, remote == 9 ? end + quarter : first, 50, 50, true);
        flows.add(remote, remote == 9 ? end + 2 * quarter : second, 50, 50, false);
    }
    flows.add(3, base - quarter, 100, 100, true);   // before the range
    flows.add(5, end, 100, 100, false);             // at its end
    flows.add(7, base - 1, 500, 500, true);         // straddling its start: the busiest of all time
    flows.add(11, base + 3 * quarter, 0, 0, true);  // ahead on flows, no traffic of either kind
    flows.add(13, base + quarter, 60, 40, true);
    flows.add(13, base + 2 * quarter, 60, 40, true);
    flows.add(14, base + 4 * quarter, 150, 50, false);
    rebuild();

    HistoryQueries queries(*store_);
    const std::string key = application_key(7);
    queries.top_endpoints(key, at(base), at(end), 0, 5);
    EXPECT_TRUE(queries.last_path().starts_with("endpoint rollup")) << queries.last_path();
    const Range ranges[] = {{at(base), at(end)},
                            {at(base + 1), at(end - 1)},
                            {0, uint64_max},
                            {at(base - quarter / 2), at(end + quarter / 2)},
                            {at(base + 5 * quarter), at(end)}};
    expect_plain_top_lists(key, ranges);
}

// A month of one application's flows to a dozen endpoints, every day, foreground and
// background, most as busy as each other: the top list of a third of it, with edges inside
// days, reads the whole weeks and days from their rollups and keeps the plain order of ties.
// Flows at the range's edges, an endpoint only outside the range and a busiest endpoint
// whose row is missing (the plain statement's join drops it) are weighed too.
TEST_F(HistoryRollupsTest, TopEndpointsOfWeeksAndDaysKeepThePlainOrderOfTies) {
    TopListFlows flows(*store_, 9);
    const std::int64_t week = 7 * day;
    const std::int64_t monday = (base / week + 1) * week;  // a week's start
    const Range third{at(monday - 3 * day + 5 * quarter), at(monday + 8 * day + 30 * quarter)};
    for (std::int64_t d = -10; d < 24; ++d) {
        for (std::int64_t remote = 1; remote <= 12; ++remote) {
            // Endpoints 1 to 4 tie on everything; 5 and 6 send as much with fewer flows; the
            // eleventh has no traffic of either kind.
            if ((remote == 5 || remote == 6) && d % 3 == 0) {
                continue;
            }
            const std::int64_t bytes = remote == 11 ? 0 : remote == 5 || remote == 6 ? 150 : 100;
            const std::int64_t started = monday + d * day + ((remote * 37 + d * 11) % 96) * quarter + remote;
            flows.add(remote, started, bytes, bytes, (d + remote) % 2 == 0);
        }
    }
    flows.add(13, at(monday) - 20 * day, 900, 900, true);  // only outside the range
    for (const std::uint64_t edge : {third.from - 1, third.from, third.to - 1, third.to}) {
        flows.add(14, static_cast<std::int64_t>(edge), 400, 400, edge % 2 == 0);
    }
    for (std::int64_t d = -10; d < 24; ++d) {
        flows.add(99, monday + d * day + 7, 5000, 5000, d % 2 == 0);  // no endpoint row
    }
    rebuild();

    HistoryQueries queries(*store_);
    const std::string key = application_key(9);
    queries.top_endpoints(key, third.from, third.to, 0, 5);
    EXPECT_TRUE(queries.last_path().starts_with("endpoint rollups of the whole weeks and days")) << queries.last_path();
    const Range ranges[] = {third,
                            {at(monday - 2 * day), at(monday + 9 * day)},
                            {at(monday + quarter), at(monday + 14 * day - 1)},
                            {at(monday + 2 * quarter), at(monday + day + 3 * quarter)},
                            {at(monday + 3 * day + quarter), at(monday + 3 * day + 40 * quarter)},
                            {0, uint64_max}};
    expect_plain_top_lists(key, ranges);
}

// Sparse traffic: trend buckets with traffic in two quarters each, quarters without traffic
// between them. A trend in buckets other than whole quarters stops reading once its first
// `limit` buckets with traffic are certain to lie behind, and not before.
TEST_F(HistoryRollupsTest, SparseTrendsGiveEveryBucketUpToTheLimit) {
    store_->exec("INSERT INTO application(id,application_key) VALUES(8,'file:c:\\a8.exe');");
    const std::int64_t hour = base_second / 3600 * 3600;
    for (const std::int64_t offset : {650, 1000, 2500, 2800, 4300, 4600, 9000, 9001, 20000}) {
        store_->exec(
            "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) VALUES(8," +
            std::to_string(hour + offset) + ",1,1,2);");
    }
    rebuild();
    HistoryQueries queries(*store_);
    testing::PlainHistoryQueries plain(*store_);
    const std::string key = application_key(8);
    for (const std::uint64_t from : {at(hour), at(hour + 700)}) {
        for (const std::int64_t bucket : {450, 600, 1000, 1200}) {
            for (std::int64_t limit = 1; limit <= 7; ++limit) {
                ASSERT_EQ(queries.traffic_trend(key, from, uint64_max, bucket, 0, limit),
                          plain.traffic_trend(key, from, uint64_max, bucket, 0, limit))
                    << from << " bucket " << bucket << " limit " << limit << " by " << queries.last_path();
            }
        }
    }
}

// Files as earlier builds leave them: those before the minute rollup and the endpoint index,
// and those before the endpoint rollups per day and week, their rollups current by their own
// marks. Readers of this build read the rows until the writer's open sums the rollups anew;
// after it the marks differ again, so that an earlier build, which trusts only its own,
// builds its rollups anew in turn.
TEST_F(HistoryRollupsTest, AFileOfTheBuildsBeforeIsSummedAnewAtTheWriterOpen) {
    const struct {
        const char* left_out;
        int mark;
    } earlier_builds[] = {
        {"DROP INDEX ix_flow_endpoint_rollup_busiest;DROP TABLE traffic_minute_rollup;"
         "DROP TABLE flow_endpoint_day_rollup;DROP TABLE flow_endpoint_week_rollup;",
         1},
        {"DROP TABLE flow_endpoint_day_rollup;DROP TABLE flow_endpoint_week_rollup;", 3},
    };
    fill();
    for (const auto& earlier : earlier_builds) {
        const std::string build = "mark " + std::to_string(earlier.mark);
        rebuild();
        store_->exec(std::string(earlier.left_out) + "UPDATE rollup_state SET current=" + std::to_string(earlier.mark) +
                     ";");
        store_.reset();
        {
            HistoryStore reader(path_, StoreOpenMode::reader);
            EXPECT_FALSE(rollups_current(reader)) << build;
            HistoryQueries queries(reader);
            testing::PlainHistoryQueries plain(reader);
            EXPECT_EQ(queries.traffic_trend(application_key(1), 0, uint64_max, 300, 0, 512),
                      plain.traffic_trend(application_key(1), 0, uint64_max, 300, 0, 512))
                << build;
            EXPECT_TRUE(queries.last_path().ends_with("the rollups are out of date")) << queries.last_path();
        }
        open_writer();
        EXPECT_EQ(store_->query_int64("SELECT count(*) FROM sqlite_master WHERE name IN ('traffic_minute_rollup',"
                                      "'ix_flow_endpoint_rollup_busiest','flow_endpoint_day_rollup',"
                                      "'flow_endpoint_week_rollup');"),
                  4)
            << build;
        expect_rollups_as_summed_from_rows("upgraded from " + build);
        EXPECT_NE(store_->query_int64("SELECT current FROM rollup_state;"), earlier.mark);
        expect_plain_sums("upgraded from " + build);
    }
}

TEST_F(HistoryRollupsTest, ChangesAddUpAsTheRowsDo) {
    const FlowRollupRow row{1, 2, base + 10, std::nullopt, {100, 200, 100, 200, 0, 0}};
    FlowRollupRow grown = row;
    grown.counters.bytes_sent = 150;
    grown.counters.foreground_bytes_sent = 150;
    grown.ended_utc_100ns = base + 20;

    RollupChanges growth;
    growth.flow_added(row);
    growth.flow_changed(row, grown);
    const FlowQuarterChange& quarter = growth.flow_quarters().at({1, base});
    EXPECT_FALSE(quarter.sum_again);
    EXPECT_EQ(quarter.sums[0], (RollupSums{1, 150, 200}));
    EXPECT_EQ(quarter.sums[1], (RollupSums{1, 150, 200}));
    EXPECT_EQ(quarter.sums[2], RollupSums{});
    EXPECT_EQ(quarter.first_started[0], base + 10);
    EXPECT_EQ(quarter.last_activity[0], base + 20);
    EXPECT_EQ(growth.flow_endpoints().at({1, 2})[0], (RollupSums{1, 150, 200}));
    const std::int64_t week = 7 * day;
    EXPECT_EQ(growth.flow_endpoint_spans(0).at({1, base / day * day, 2})[1], (RollupSums{1, 150, 200}));
    EXPECT_EQ(growth.flow_endpoint_spans(1).at({1, base / week * week, 2})[2], RollupSums{});

    // Moved to another application: the old quarter is summed again from its rows.
    FlowRollupRow moved = grown;
    moved.application_id = 3;
    RollupChanges move;
    move.flow_changed(grown, moved);
    EXPECT_TRUE(move.flow_quarters().at({1, base}).sum_again);
    EXPECT_EQ(move.flow_quarters().at({3, base}).sums[0], (RollupSums{1, 150, 200}));
    EXPECT_EQ(move.flow_endpoints().at({1, 2})[0], (RollupSums{-1, -150, -200}));
    EXPECT_EQ(move.flow_endpoint_spans(0).at({3, base / day * day, 2})[0], (RollupSums{1, 150, 200}));

    // Before 1601 a flow has no quarter, day or week, and a bucket no quarter either.
    RollupChanges early;
    early.flow_added(FlowRollupRow{1, std::nullopt, -5, std::nullopt, {1, 1, 0, 0, 0, 0}});
    early.bucket_added(BucketRollupRow{1, -1, {1, 1, 0, 0, 0, 0}});
    EXPECT_TRUE(early.empty());
    early.flow_added(FlowRollupRow{1, 2, -5, std::nullopt, {1, 1, 0, 0, 0, 0}});
    EXPECT_EQ(early.flow_endpoints().size(), 1U);
    EXPECT_TRUE(early.flow_endpoint_spans(0).empty() && early.flow_endpoint_spans(1).empty());
}

// Most flows of a churning step only end: their quarter takes the later activity, and their
// endpoint's rows, whose sums stay, are not written at all.
TEST_F(HistoryRollupsTest, AFlowThatOnlyEndsLeavesItsEndpointRowsAlone) {
    const FlowRollupRow open{1, 2, base + 10, std::nullopt, {100, 200, 100, 200, 0, 0}};
    FlowRollupRow ended = open;
    ended.ended_utc_100ns = base + 30;

    RollupChanges changes;
    changes.flow_changed(open, ended);
    EXPECT_TRUE(changes.flow_endpoints().empty());
    EXPECT_TRUE(changes.flow_endpoint_spans(0).empty() && changes.flow_endpoint_spans(1).empty());
    const FlowQuarterChange& quarter = changes.flow_quarters().at({1, base});
    EXPECT_EQ(quarter.sums[0], RollupSums{});
    EXPECT_EQ(quarter.last_activity[0], base + 30);
    EXPECT_EQ(quarter.last_activity[1], base + 30);
    EXPECT_EQ(quarter.last_activity[2], std::nullopt);
    EXPECT_FALSE(quarter.sum_again);
}

// SQLite adds "sent+received" past the 64-bit range as real numbers, and orders real numbers
// and integers by their exact values.
TEST(TrafficOrderValueTest, OrdersAsSqliteDoes) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t half = std::int64_t{1} << 62;
    EXPECT_EQ(traffic_order_value(max, 0), static_cast<long double>(max));
    EXPECT_LT(traffic_order_value(max - 1, 0), traffic_order_value(max, 0));  // exact where a double is not
    EXPECT_GT(traffic_order_value(half, half), traffic_order_value(max, 0));  // 2^63 as a real number
    EXPECT_LT(traffic_order_value(std::numeric_limits<std::int64_t>::min(), -1), traffic_order_value(-1, 0));
}

// Most traffic first, then most flows, then the lowest id, as the plain statement orders its groups.
TEST(EndpointTallyTest, HandsOutTheBusiestFirst) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t half = std::int64_t{1} << 62;
    EndpointTally tally;
    tally.add({7, 1, max, 0});
    tally.add({3, 1, half, half});
    tally.add({5, 2, 10, 10});
    tally.add({4, 1, 10, 10});
    tally.add({5, 0, 0, 0});  // adds nothing
    tally.add({6, 2, 10, 10});
    std::vector<std::int64_t> order;
    while (const std::optional<EndpointTotals> busiest = tally.take_busiest()) {
        order.push_back(busiest->remote_endpoint_id);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 7, 5, 6, 4}));
}

TEST(CountersPositiveTest, ComparesAsSqliteDoes) {
    EXPECT_TRUE(counters_positive(1, 0));
    EXPECT_FALSE(counters_positive(0, 0));
    EXPECT_FALSE(counters_positive(5, -5));
    // Past the 64-bit range SQLite adds as real numbers.
    EXPECT_TRUE(counters_positive(std::numeric_limits<std::int64_t>::max(), 1));
    EXPECT_FALSE(counters_positive(std::numeric_limits<std::int64_t>::min(), -1));
}

}  // namespace
}  // namespace vantrel
