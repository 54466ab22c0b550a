// The plain statements of the history queries, without the rollups: the reference the fast ones must match.
#include "agent/store/plain_history_queries.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "agent/store/history_store.h"
#include "agent/store/sqlite/store_statement.h"

namespace vantrel::testing {
namespace {

struct Filter {
    std::string sent;
    std::string received;
    std::string bucket_sent;
    std::string bucket_received;
    std::string flow_condition;
    std::string session_condition;
};

Filter filter_of(std::uint8_t filter) {
    if (filter == 1 || filter == 2) {
        const std::string p = filter == 1 ? "foreground_" : "background_";
        return {"f." + p + "bytes_sent",
                "f." + p + "bytes_received",
                "b." + p + "bytes_sent",
                "b." + p + "bytes_received",
                " AND (f." + p + "bytes_sent+f." + p + "bytes_received)>0 ",
                " AND (s." + p + "bytes_sent+s." + p + "bytes_received)>0 "};
    }
    return {"f.bytes_sent", "f.bytes_received", "b.bytes_sent", "b.bytes_received", " ", " "};
}

std::int64_t bound(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// Reads the columns of a row in order.
class Columns {
public:
    explicit Columns(const StoreStatement& statement) : statement_(statement) {}
    std::uint64_t next() { return static_cast<std::uint64_t>(statement_.column_int64(index_++)); }
    std::optional<std::uint64_t> instant() {
        const std::uint64_t value = next();
        return value == 0 ? std::nullopt : std::optional(value);
    }
    std::string text() { return statement_.column_text(index_++); }
    Endpoint endpoint() {
        Endpoint endpoint;
        endpoint.family = static_cast<std::uint8_t>(next());
        const std::vector<std::uint8_t> address = statement_.column_blob(index_++);
        std::copy_n(address.begin(), std::min(address.size(), endpoint.address.size()), endpoint.address.begin());
        endpoint.scope_id = static_cast<std::uint32_t>(next());
        endpoint.port = static_cast<std::uint16_t>(next());
        return endpoint;
    }

private:
    const StoreStatement& statement_;
    int index_ = 0;
};

void bind_all(StoreStatement& statement, std::initializer_list<std::int64_t> values, int first = 1) {
    for (const std::int64_t value : values) {
        statement.bind_int64(first++, value);
    }
}

}  // namespace

std::vector<HistorySessionRow> PlainHistoryQueries::sessions(std::string_view key, std::uint64_t from, std::uint64_t to,
                                                             std::uint8_t filter, std::int64_t limit) {
    StoreStatement statement = store_.prepare(
        "SELECT s.id,s.started_utc_100ns,COALESCE(s.ended_utc_100ns,0),s.bytes_sent,s.bytes_received,"
        "s.foreground_bytes_sent,s.foreground_bytes_received,s.background_bytes_sent,s.background_bytes_received,"
        "s.unknown_bytes_sent,s.unknown_bytes_received FROM activity_session s JOIN application a ON "
        "a.id=s.application_id WHERE a.application_key=? AND s.started_utc_100ns>=? AND s.started_utc_100ns<?" +
        filter_of(filter).session_condition + "ORDER BY s.started_utc_100ns DESC,s.id DESC LIMIT ?;");
    statement.bind_text(1, key);
    bind_all(statement, {bound(from), bound(to), limit}, 2);
    std::vector<HistorySessionRow> rows;
    while (statement.step()) {
        Columns columns(statement);
        HistorySessionRow row;
        row.id = static_cast<std::int64_t>(columns.next());
        row.started_utc_100ns = columns.next();
        row.ended_utc_100ns = columns.instant();
        for (std::uint64_t* counter :
             {&row.bytes_sent, &row.bytes_received, &row.foreground_bytes_sent, &row.foreground_bytes_received,
              &row.background_bytes_sent, &row.background_bytes_received, &row.unknown_bytes_sent,
              &row.unknown_bytes_received}) {
            *counter = columns.next();
        }
        rows.push_back(row);
    }
    return rows;
}

ApplicationRangeSummary PlainHistoryQueries::application_summary(std::string_view key, std::uint64_t from,
                                                                 std::uint64_t to, std::uint8_t filter) {
    const Filter sql = filter_of(filter);
    StoreStatement statement = store_.prepare(
        "SELECT COALESCE(MIN(f.started_utc_100ns),0),COALESCE(MAX(COALESCE(f.ended_utc_100ns,f.started_utc_100ns)),0),"
        "COALESCE(SUM(" +
        sql.sent + "),0),COALESCE(SUM(" + sql.received +
        "),0),COUNT(*) FROM network_flow f JOIN application a ON a.id=f.application_id WHERE a.application_key=? AND "
        "f.started_utc_100ns>=? AND f.started_utc_100ns<?" +
        sql.flow_condition + ";");
    statement.bind_text(1, key);
    bind_all(statement, {bound(from), bound(to)}, 2);
    statement.step();
    Columns columns(statement);
    ApplicationRangeSummary summary;
    summary.application_key = key;
    summary.first_started_utc_100ns = columns.next();
    summary.last_activity_utc_100ns = columns.next();
    summary.bytes_sent = columns.next();
    summary.bytes_received = columns.next();
    summary.flow_count = columns.next();
    return summary;
}

std::vector<HistoryFlowRow> PlainHistoryQueries::flow_page(std::string_view key, std::uint64_t before,
                                                           std::int64_t limit, std::int64_t before_id,
                                                           std::uint64_t from, std::uint64_t to, std::uint8_t filter,
                                                           const std::optional<Endpoint>& remote) {
    StoreStatement statement = store_.prepare(
        "SELECT f.id,p.pid,p.start_utc_100ns,a.application_key,f.protocol,f.started_utc_100ns,"
        "COALESCE(f.ended_utc_100ns,0),f.bytes_sent,f.bytes_received,f.confidence,f.attribution_evidence,"
        "f.last_foreground_state,f.foreground_bytes_sent,f.foreground_bytes_received,f.background_bytes_sent,"
        "f.background_bytes_received,f.unknown_bytes_sent,f.unknown_bytes_received,f.accessed_domains,"
        "COALESCE(le.family,4),le.address,COALESCE(le.scope_id,0),COALESCE(le.port,0),COALESCE(re.family,4),"
        "re.address,COALESCE(re.scope_id,0),COALESCE(re.port,0) FROM network_flow f JOIN process_instance p ON "
        "p.id=f.process_instance_id JOIN application a ON a.id=f.application_id LEFT JOIN remote_endpoint le ON "
        "le.id=f.local_endpoint_id LEFT JOIN remote_endpoint re ON re.id=f.remote_endpoint_id "
        "WHERE a.application_key=? AND f.started_utc_100ns>=? AND f.started_utc_100ns<? " +
        filter_of(filter).flow_condition + (remote ? "AND re.family=? AND re.address=? AND re.scope_id=? " : "") +
        "AND (f.started_utc_100ns<? OR (f.started_utc_100ns=? AND f.id<?)) ORDER BY f.started_utc_100ns DESC,"
        "f.id DESC LIMIT ?;");
    statement.bind_text(1, key);
    bind_all(statement, {bound(from), bound(to)}, 2);
    int next = 4;
    if (remote) {
        statement.bind_int64(next++, remote->family);
        statement.bind_blob(next++, std::span(remote->address.data(), remote->family == 4 ? 4 : 16));
        statement.bind_int64(next++, remote->scope_id);
    }
    const std::int64_t cursor = bound(std::min(to, before));
    bind_all(statement, {cursor, cursor, before_id, limit}, next);
    std::vector<HistoryFlowRow> rows;
    while (statement.step()) {
        Columns columns(statement);
        HistoryFlowRow row;
        row.id = static_cast<std::int64_t>(columns.next());
        row.pid = static_cast<std::uint32_t>(columns.next());
        row.process_start_utc_100ns = columns.next();
        row.application_key = columns.text();
        row.protocol = static_cast<std::uint8_t>(columns.next());
        row.started_utc_100ns = columns.next();
        row.ended_utc_100ns = columns.instant();
        row.bytes_sent = columns.next();
        row.bytes_received = columns.next();
        row.confidence = static_cast<std::uint8_t>(columns.next());
        row.attribution_evidence = static_cast<std::uint32_t>(columns.next());
        row.last_foreground_state = static_cast<std::uint8_t>(columns.next());
        for (std::uint64_t* counter :
             {&row.foreground_bytes_sent, &row.foreground_bytes_received, &row.background_bytes_sent,
              &row.background_bytes_received, &row.unknown_bytes_sent, &row.unknown_bytes_received}) {
            *counter = columns.next();
        }
        const std::string domains = columns.text();
        for (std::size_t start = 0; start <= domains.size();) {
            const std::size_t end = std::min(domains.find('\n', start), domains.size());
            if (end > start) {
                row.accessed_domains.push_back(domains.substr(start, end - start));
            }
            start = end + 1;
        }
        row.local = columns.endpoint();
        row.remote = columns.endpoint();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<RecentActivityRow> PlainHistoryQueries::recent_activity(std::uint64_t before, std::int64_t before_id,
                                                                    std::uint64_t from, std::uint64_t to,
                                                                    std::uint8_t status, std::int64_t limit) {
    const char* status_condition = status == 1   ? " AND s.ended_utc_100ns IS NULL"
                                   : status == 2 ? " AND s.ended_utc_100ns IS NOT NULL"
                                                 : "";
    StoreStatement statement = store_.prepare(
        std::string(
            "SELECT s.id,a.application_key,COALESCE(snap.image_path,MAX(p.image_path),''),"
            "COALESCE(snap.display_name,''),COALESCE(snap.publisher,''),COALESCE(snap.product_version,''),"
            "COALESCE(snap.signature_status,3),COALESCE(snap.icon_hash,''),COALESCE(snap.icon_path,''),"
            "s.started_utc_100ns,COALESCE(s.ended_utc_100ns,0),s.bytes_sent,s.bytes_received,"
            "COUNT(DISTINCT f.remote_endpoint_id),COUNT(f.id) FROM activity_session s JOIN application a ON "
            "a.id=s.application_id LEFT JOIN application_snapshot snap ON snap.id=s.application_snapshot_id LEFT "
            "JOIN network_flow f ON f.application_id=s.application_id AND "
            "f.started_utc_100ns>=s.started_utc_100ns AND f.started_utc_100ns<=COALESCE(s.ended_utc_100ns,?) LEFT "
            "JOIN process_instance p ON p.id=f.process_instance_id WHERE s.started_utc_100ns<? AND "
            "COALESCE(s.ended_utc_100ns,?)>=? AND (s.started_utc_100ns<? OR (s.started_utc_100ns=? AND "
            "s.id<?))") +
        status_condition + " GROUP BY s.id ORDER BY s.started_utc_100ns DESC,s.id DESC LIMIT ?;");
    const std::int64_t cursor = bound(std::min(to, before));
    bind_all(statement, {bound(to), bound(to), bound(to), bound(from), cursor, cursor, before_id, limit});
    std::vector<RecentActivityRow> rows;
    while (statement.step()) {
        Columns columns(statement);
        RecentActivityRow row;
        row.id = static_cast<std::int64_t>(columns.next());
        row.application_key = columns.text();
        row.image_path = columns.text();
        row.display_name = columns.text();
        row.publisher = columns.text();
        row.product_version = columns.text();
        row.signature_status = static_cast<std::uint8_t>(columns.next());
        row.icon_hash = columns.text();
        row.icon_path = columns.text();
        row.started_utc_100ns = columns.next();
        row.ended_utc_100ns = columns.instant();
        row.bytes_sent = columns.next();
        row.bytes_received = columns.next();
        row.target_count = columns.next();
        row.connection_count = columns.next();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<RemoteTargetRow> PlainHistoryQueries::top_endpoints(std::string_view key, std::uint64_t from,
                                                                std::uint64_t to, std::uint8_t filter,
                                                                std::int64_t limit) {
    const Filter sql = filter_of(filter);
    StoreStatement statement = store_.prepare(
        "SELECT re.family,re.address,re.scope_id,re.port,COUNT(*),COALESCE(SUM(" + sql.sent + "),0),COALESCE(SUM(" +
        sql.received +
        "),0) FROM network_flow f JOIN application a ON a.id=f.application_id JOIN remote_endpoint re ON "
        "re.id=f.remote_endpoint_id WHERE a.application_key=? AND f.started_utc_100ns>=? AND f.started_utc_100ns<?" +
        sql.flow_condition + "GROUP BY re.id ORDER BY (SUM(" + sql.sent + ")+SUM(" + sql.received +
        ")) DESC,COUNT(*) DESC LIMIT ?;");
    statement.bind_text(1, key);
    bind_all(statement, {bound(from), bound(to), limit}, 2);
    std::vector<RemoteTargetRow> rows;
    while (statement.step()) {
        Columns columns(statement);
        RemoteTargetRow row;
        row.endpoint = columns.endpoint();
        row.flow_count = columns.next();
        row.bytes_sent = columns.next();
        row.bytes_received = columns.next();
        rows.push_back(row);
    }
    return rows;
}

TrafficTotals PlainHistoryQueries::traffic_totals(std::string_view key, std::uint64_t from_second,
                                                  std::uint64_t to_second, std::uint8_t filter) {
    const Filter sql = filter_of(filter);
    StoreStatement statement = store_.prepare(
        "SELECT COALESCE(SUM(" + sql.bucket_sent + "),0),COALESCE(SUM(" + sql.bucket_received +
        "),0) FROM traffic_bucket b JOIN application a ON a.id=b.application_id WHERE a.application_key=? AND "
        "b.utc_second>=? AND b.utc_second<?;");
    statement.bind_text(1, key);
    bind_all(statement, {bound(from_second), bound(to_second)}, 2);
    TrafficTotals totals;
    if (statement.step()) {
        Columns columns(statement);
        totals.bytes_sent = columns.next();
        totals.bytes_received = columns.next();
    }
    return totals;
}

std::vector<TrafficTrendRow> PlainHistoryQueries::traffic_trend(std::string_view key, std::uint64_t from_second,
                                                                std::uint64_t to_second, std::int64_t bucket_seconds,
                                                                std::uint8_t filter, std::int64_t limit) {
    const Filter sql = filter_of(filter);
    StoreStatement statement = store_.prepare(
        "SELECT (b.utc_second/?)*?,?,COALESCE(SUM(" + sql.bucket_sent + "),0),COALESCE(SUM(" + sql.bucket_received +
        "),0) FROM traffic_bucket b JOIN application a ON a.id=b.application_id WHERE a.application_key=? AND "
        "b.utc_second>=? AND b.utc_second<? GROUP BY 1 ORDER BY 1 LIMIT ?;");
    bind_all(statement, {bucket_seconds, bucket_seconds, bucket_seconds});
    statement.bind_text(4, key);
    bind_all(statement, {bound(from_second), bound(to_second), limit}, 5);
    std::vector<TrafficTrendRow> rows;
    while (statement.step()) {
        Columns columns(statement);
        TrafficTrendRow row;
        row.bucket_start_utc_second = static_cast<std::int64_t>(columns.next());
        row.bucket_seconds = static_cast<std::uint32_t>(columns.next());
        row.bytes_sent = columns.next();
        row.bytes_received = columns.next();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace vantrel::testing
