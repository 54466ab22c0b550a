#include "agent/store/history_queries.h"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "agent/store/history_store.h"
#include "agent/store/store_statement.h"

namespace vantrel {
namespace {

constexpr std::int64_t max_session_limit = 1000;
constexpr std::int64_t max_flow_page_limit = 501;
constexpr std::int64_t max_recent_activity_limit = 1001;
constexpr std::int64_t max_top_endpoints_limit = 100;
constexpr std::int64_t max_trend_limit = 4096;
constexpr std::int64_t max_trend_bucket_seconds = 86400;

// The counters a foreground filter sums, and the condition that leaves out the rows
// without any traffic of the filter's kind.
struct ForegroundSql {
    const char* flow_sent;
    const char* flow_received;
    const char* bucket_sent;
    const char* bucket_received;
    const char* flow_condition;
    const char* session_condition;
};

const ForegroundSql& foreground_sql(std::uint8_t filter) {
    static constexpr ForegroundSql foreground{
        "f.foreground_bytes_sent",
        "f.foreground_bytes_received",
        "b.foreground_bytes_sent",
        "b.foreground_bytes_received",
        " AND (f.foreground_bytes_sent+f.foreground_bytes_received)>0 ",
        " AND (s.foreground_bytes_sent+s.foreground_bytes_received)>0 ",
    };
    static constexpr ForegroundSql background{
        "f.background_bytes_sent",
        "f.background_bytes_received",
        "b.background_bytes_sent",
        "b.background_bytes_received",
        " AND (f.background_bytes_sent+f.background_bytes_received)>0 ",
        " AND (s.background_bytes_sent+s.background_bytes_received)>0 ",
    };
    static constexpr ForegroundSql all{
        "f.bytes_sent", "f.bytes_received", "b.bytes_sent", "b.bytes_received", " ", " ",
    };
    switch (filter) {
    case 1: return foreground;
    case 2: return background;
    default: return all;
    }
}

const char* status_condition(std::uint8_t filter) {
    switch (filter) {
    case 1: return " AND s.ended_utc_100ns IS NULL";
    case 2: return " AND s.ended_utc_100ns IS NOT NULL";
    default: return "";
    }
}

void require_limit(std::int64_t limit, std::int64_t maximum) {
    if (limit < 1 || limit > maximum) {
        throw std::invalid_argument("Storage query limit is outside the allowed range");
    }
}

// SQLite integers are signed: a bound past their range means "no bound".
std::int64_t bound_value(std::uint64_t value) noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// Binds the parameters of a statement in the order they appear in its text.
class Parameters {
public:
    explicit Parameters(StoreStatement& statement) noexcept : statement_(statement) {}

    Parameters& text(std::string_view utf8) {
        statement_.bind_text(next_++, utf8);
        return *this;
    }
    Parameters& blob(std::span<const std::uint8_t> bytes) {
        statement_.bind_blob(next_++, bytes);
        return *this;
    }
    Parameters& int64(std::int64_t value) {
        statement_.bind_int64(next_++, value);
        return *this;
    }
    Parameters& bound(std::uint64_t value) { return int64(bound_value(value)); }

private:
    StoreStatement& statement_;
    int next_ = 1;
};

// Reads the columns of the current row in order.
class RowReader {
public:
    explicit RowReader(const StoreStatement& statement) noexcept : statement_(statement) {}

    std::int64_t int64() { return statement_.column_int64(next_++); }
    template <typename Unsigned>
    Unsigned narrow() {
        return static_cast<Unsigned>(int64());
    }
    std::uint64_t count() { return narrow<std::uint64_t>(); }
    std::optional<std::uint64_t> optional_instant() {
        const std::uint64_t value = count();
        return value == 0 ? std::nullopt : std::optional(value);
    }
    std::string text() { return statement_.column_text(next_++); }

    // Family, address, scope id and port; a short or missing address is zero-padded.
    Endpoint endpoint() {
        Endpoint endpoint;
        endpoint.family = narrow<std::uint8_t>();
        const std::vector<std::uint8_t> address = statement_.column_blob(next_++);
        std::copy_n(address.begin(), std::min(address.size(), endpoint.address.size()), endpoint.address.begin());
        endpoint.scope_id = narrow<std::uint32_t>();
        endpoint.port = narrow<std::uint16_t>();
        return endpoint;
    }

private:
    const StoreStatement& statement_;
    int next_ = 0;
};

std::vector<std::string> split_domains(const std::string& text) {
    std::vector<std::string> domains;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            domains.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return domains;
}

template <typename Row, typename Decode>
std::vector<Row> read_rows(StoreStatement& statement, Decode decode) {
    std::vector<Row> rows;
    while (statement.step()) {
        RowReader columns(statement);
        rows.push_back(decode(columns));
    }
    return rows;
}

}  // namespace

std::vector<HistorySessionRow> HistoryQueries::sessions(std::string_view application_key, std::uint64_t from_utc_100ns,
                                                        std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                                        std::int64_t limit) {
    require_limit(limit, max_session_limit);
    StoreStatement statement = store_->prepare(
        std::string("SELECT s.id,s.started_utc_100ns,COALESCE(s.ended_utc_100ns,0),s.bytes_sent,s.bytes_received,"
                    "s.foreground_bytes_sent,s.foreground_bytes_received,s.background_bytes_sent,"
                    "s.background_bytes_received,s.unknown_bytes_sent,s.unknown_bytes_received FROM "
                    "activity_session s JOIN application a ON a.id=s.application_id WHERE a.application_key=? AND "
                    "s.started_utc_100ns>=? AND s.started_utc_100ns<?") +
        foreground_sql(foreground_filter).session_condition + "ORDER BY s.started_utc_100ns DESC,s.id DESC LIMIT ?;");
    Parameters(statement).text(application_key).bound(from_utc_100ns).bound(to_utc_100ns).int64(limit);
    return read_rows<HistorySessionRow>(statement, [](RowReader& columns) {
        HistorySessionRow row;
        row.id = columns.int64();
        row.started_utc_100ns = columns.count();
        row.ended_utc_100ns = columns.optional_instant();
        row.bytes_sent = columns.count();
        row.bytes_received = columns.count();
        row.foreground_bytes_sent = columns.count();
        row.foreground_bytes_received = columns.count();
        row.background_bytes_sent = columns.count();
        row.background_bytes_received = columns.count();
        row.unknown_bytes_sent = columns.count();
        row.unknown_bytes_received = columns.count();
        return row;
    });
}

ApplicationRangeSummary HistoryQueries::application_summary(std::string_view application_key,
                                                            std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                            std::uint8_t foreground_filter) {
    const ForegroundSql& sql = foreground_sql(foreground_filter);
    StoreStatement statement =
        store_->prepare(std::string("SELECT COALESCE(MIN(f.started_utc_100ns),0),"
                                    "COALESCE(MAX(COALESCE(f.ended_utc_100ns,f.started_utc_100ns)),0),"
                                    "COALESCE(SUM(") +
                        sql.flow_sent + "),0),COALESCE(SUM(" + sql.flow_received +
                        "),0),COUNT(*) FROM network_flow f JOIN application a ON a.id=f.application_id WHERE "
                        "a.application_key=? AND f.started_utc_100ns>=? AND f.started_utc_100ns<?" +
                        sql.flow_condition + ";");
    Parameters(statement).text(application_key).bound(from_utc_100ns).bound(to_utc_100ns);
    if (!statement.step()) {
        throw std::runtime_error("Application summary returned no row");
    }
    RowReader columns(statement);
    ApplicationRangeSummary summary;
    summary.application_key = application_key;
    summary.first_started_utc_100ns = columns.count();
    summary.last_activity_utc_100ns = columns.count();
    summary.bytes_sent = columns.count();
    summary.bytes_received = columns.count();
    summary.flow_count = columns.count();
    return summary;
}

std::vector<HistoryFlowRow> HistoryQueries::flow_page(std::string_view application_key, std::uint64_t before_utc_100ns,
                                                      std::int64_t limit, std::int64_t before_id,
                                                      std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                      std::uint8_t foreground_filter,
                                                      const std::optional<Endpoint>& remote) {
    require_limit(limit, max_flow_page_limit);
    StoreStatement statement = store_->prepare(
        std::string(
            "SELECT f.id,p.pid,p.start_utc_100ns,a.application_key,f.protocol,f.started_utc_100ns,"
            "COALESCE(f.ended_utc_100ns,0),f.bytes_sent,f.bytes_received,f.confidence,f.attribution_evidence,"
            "f.last_foreground_state,f.foreground_bytes_sent,f.foreground_bytes_received,f.background_bytes_sent,"
            "f.background_bytes_received,f.unknown_bytes_sent,f.unknown_bytes_received,f.accessed_domains,"
            "COALESCE(le.family,4),le.address,COALESCE(le.scope_id,0),COALESCE(le.port,0),COALESCE(re.family,4),"
            "re.address,COALESCE(re.scope_id,0),COALESCE(re.port,0) FROM network_flow f JOIN process_instance p ON "
            "p.id=f.process_instance_id JOIN application a ON a.id=f.application_id LEFT JOIN remote_endpoint le ON "
            "le.id=f.local_endpoint_id LEFT JOIN remote_endpoint re ON re.id=f.remote_endpoint_id "
            "WHERE a.application_key=? AND f.started_utc_100ns>=? AND f.started_utc_100ns<? ") +
        foreground_sql(foreground_filter).flow_condition +
        (remote ? "AND re.family=? AND re.address=? AND re.scope_id=? " : "") +
        "AND (f.started_utc_100ns<? OR (f.started_utc_100ns=? AND f.id<?)) ORDER BY f.started_utc_100ns DESC,"
        "f.id DESC LIMIT ?;");
    Parameters parameters(statement);
    parameters.text(application_key).bound(from_utc_100ns).bound(to_utc_100ns);
    if (remote) {
        // Stored addresses are as long as their family needs.
        const std::size_t address_size = remote->family == 4 ? 4 : remote->address.size();
        parameters.int64(remote->family).blob(std::span(remote->address.data(), address_size)).int64(remote->scope_id);
    }
    const std::uint64_t cursor = std::min(to_utc_100ns, before_utc_100ns);
    parameters.bound(cursor).bound(cursor).int64(before_id).int64(limit);
    return read_rows<HistoryFlowRow>(statement, [](RowReader& columns) {
        HistoryFlowRow row;
        row.id = columns.int64();
        row.pid = columns.narrow<std::uint32_t>();
        row.process_start_utc_100ns = columns.count();
        row.application_key = columns.text();
        row.protocol = columns.narrow<std::uint8_t>();
        row.started_utc_100ns = columns.count();
        row.ended_utc_100ns = columns.optional_instant();
        row.bytes_sent = columns.count();
        row.bytes_received = columns.count();
        row.confidence = columns.narrow<std::uint8_t>();
        row.attribution_evidence = columns.narrow<std::uint32_t>();
        row.last_foreground_state = columns.narrow<std::uint8_t>();
        row.foreground_bytes_sent = columns.count();
        row.foreground_bytes_received = columns.count();
        row.background_bytes_sent = columns.count();
        row.background_bytes_received = columns.count();
        row.unknown_bytes_sent = columns.count();
        row.unknown_bytes_received = columns.count();
        row.accessed_domains = split_domains(columns.text());
        row.local = columns.endpoint();
        row.remote = columns.endpoint();
        return row;
    });
}

std::vector<RecentActivityRow> HistoryQueries::recent_activity(std::uint64_t before_utc_100ns, std::int64_t before_id,
                                                               std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                               std::uint8_t status_filter, std::int64_t limit) {
    require_limit(limit, max_recent_activity_limit);
    // The page of sessions is chosen first and only its sessions meet their flows: grouping
    // every session of the range with its flows before the limit costs a second on a month
    // of history. Each session is one group either way, so the rows are the same.
    StoreStatement statement = store_->prepare(
        std::string("SELECT s.id,a.application_key,COALESCE(snap.image_path,MAX(p.image_path),''),"
                    "COALESCE(snap.display_name,''),COALESCE(snap.publisher,''),COALESCE(snap.product_version,''),"
                    "COALESCE(snap.signature_status,3),COALESCE(snap.icon_hash,''),COALESCE(snap.icon_path,''),"
                    "s.started_utc_100ns,COALESCE(s.ended_utc_100ns,0),s.bytes_sent,s.bytes_received,"
                    "COUNT(DISTINCT f.remote_endpoint_id),COUNT(f.id) FROM (SELECT s.id,s.application_id,"
                    "s.application_snapshot_id,s.started_utc_100ns,s.ended_utc_100ns,s.bytes_sent,s.bytes_received "
                    "FROM activity_session s JOIN application a ON a.id=s.application_id WHERE s.started_utc_100ns<? "
                    "AND COALESCE(s.ended_utc_100ns,?)>=? AND (s.started_utc_100ns<? OR (s.started_utc_100ns=? AND "
                    "s.id<?))") +
        status_condition(status_filter) +
        " ORDER BY s.started_utc_100ns DESC,s.id DESC LIMIT ?) s JOIN application a ON a.id=s.application_id "
        "LEFT JOIN application_snapshot snap ON snap.id=s.application_snapshot_id LEFT JOIN network_flow f ON "
        "f.application_id=s.application_id AND f.started_utc_100ns>=s.started_utc_100ns AND "
        "f.started_utc_100ns<=COALESCE(s.ended_utc_100ns,?) LEFT JOIN process_instance p ON "
        "p.id=f.process_instance_id GROUP BY s.id ORDER BY s.started_utc_100ns DESC,s.id DESC;");
    const std::uint64_t cursor = std::min(to_utc_100ns, before_utc_100ns);
    Parameters(statement)
        .bound(to_utc_100ns)
        .bound(to_utc_100ns)
        .bound(from_utc_100ns)
        .bound(cursor)
        .bound(cursor)
        .int64(before_id)
        .int64(limit)
        .bound(to_utc_100ns);
    return read_rows<RecentActivityRow>(statement, [](RowReader& columns) {
        RecentActivityRow row;
        row.id = columns.int64();
        row.application_key = columns.text();
        row.image_path = columns.text();
        row.display_name = columns.text();
        row.publisher = columns.text();
        row.product_version = columns.text();
        row.signature_status = columns.narrow<std::uint8_t>();
        row.icon_hash = columns.text();
        row.icon_path = columns.text();
        row.started_utc_100ns = columns.count();
        row.ended_utc_100ns = columns.optional_instant();
        row.bytes_sent = columns.count();
        row.bytes_received = columns.count();
        row.target_count = columns.count();
        row.connection_count = columns.count();
        return row;
    });
}

std::vector<RemoteTargetRow> HistoryQueries::top_endpoints(std::string_view application_key,
                                                           std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                           std::uint8_t foreground_filter, std::int64_t limit) {
    require_limit(limit, max_top_endpoints_limit);
    const ForegroundSql& sql = foreground_sql(foreground_filter);
    StoreStatement statement = store_->prepare(
        std::string("SELECT re.family,re.address,re.scope_id,re.port,COUNT(*),COALESCE(SUM(") + sql.flow_sent +
        "),0),COALESCE(SUM(" + sql.flow_received +
        "),0) FROM network_flow f JOIN application a ON a.id=f.application_id JOIN remote_endpoint re ON "
        "re.id=f.remote_endpoint_id WHERE a.application_key=? AND f.started_utc_100ns>=? AND "
        "f.started_utc_100ns<?" +
        sql.flow_condition + "GROUP BY re.id ORDER BY (SUM(" + sql.flow_sent + ")+SUM(" + sql.flow_received +
        ")) DESC,COUNT(*) DESC LIMIT ?;");
    Parameters(statement).text(application_key).bound(from_utc_100ns).bound(to_utc_100ns).int64(limit);
    return read_rows<RemoteTargetRow>(statement, [](RowReader& columns) {
        RemoteTargetRow row;
        row.endpoint = columns.endpoint();
        row.flow_count = columns.count();
        row.bytes_sent = columns.count();
        row.bytes_received = columns.count();
        return row;
    });
}

TrafficTotals HistoryQueries::traffic_totals(std::string_view application_key, std::uint64_t from_unix_second,
                                             std::uint64_t to_unix_second, std::uint8_t foreground_filter) {
    const ForegroundSql& sql = foreground_sql(foreground_filter);
    StoreStatement statement = store_->prepare(
        std::string("SELECT COALESCE(SUM(") + sql.bucket_sent + "),0),COALESCE(SUM(" + sql.bucket_received +
        "),0) FROM traffic_bucket b JOIN application a ON a.id=b.application_id WHERE a.application_key=? AND "
        "b.utc_second>=? AND b.utc_second<?;");
    Parameters(statement).text(application_key).bound(from_unix_second).bound(to_unix_second);
    TrafficTotals totals;
    if (statement.step()) {
        RowReader columns(statement);
        totals.bytes_sent = columns.count();
        totals.bytes_received = columns.count();
    }
    return totals;
}

std::vector<TrafficTrendRow> HistoryQueries::traffic_trend(std::string_view application_key,
                                                           std::uint64_t from_unix_second, std::uint64_t to_unix_second,
                                                           std::int64_t bucket_seconds, std::uint8_t foreground_filter,
                                                           std::int64_t limit) {
    if (bucket_seconds < 1 || bucket_seconds > max_trend_bucket_seconds) {
        throw std::invalid_argument("Traffic trend bucket is outside the allowed range");
    }
    require_limit(limit, max_trend_limit);
    const ForegroundSql& sql = foreground_sql(foreground_filter);
    StoreStatement statement = store_->prepare(
        std::string("SELECT (b.utc_second/?)*?,?,COALESCE(SUM(") + sql.bucket_sent + "),0),COALESCE(SUM(" +
        sql.bucket_received +
        "),0) FROM traffic_bucket b JOIN application a ON a.id=b.application_id WHERE a.application_key=? AND "
        "b.utc_second>=? AND b.utc_second<? GROUP BY 1 ORDER BY 1 LIMIT ?;");
    Parameters(statement)
        .int64(bucket_seconds)
        .int64(bucket_seconds)
        .int64(bucket_seconds)
        .text(application_key)
        .bound(from_unix_second)
        .bound(to_unix_second)
        .int64(limit);
    return read_rows<TrafficTrendRow>(statement, [](RowReader& columns) {
        TrafficTrendRow row;
        row.bucket_start_utc_second = columns.int64();
        row.bucket_seconds = columns.narrow<std::uint32_t>();
        row.bytes_sent = columns.count();
        row.bytes_received = columns.count();
        return row;
    });
}

}  // namespace vantrel
