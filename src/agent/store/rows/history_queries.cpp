#include "agent/store/rows/history_queries.h"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "agent/store/rows/endpoint_tally.h"
#include "agent/store/rows/history_rollups.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/store_statement.h"

namespace vantrel {
namespace {

constexpr std::int64_t max_session_limit = 1000;
constexpr std::int64_t max_flow_page_limit = 501;
constexpr std::int64_t max_recent_activity_limit = 1001;
constexpr std::int64_t max_top_endpoints_limit = 100;
constexpr std::int64_t max_trend_limit = 4096;
constexpr std::int64_t max_trend_bucket_seconds = 86400;
// A target with at most this many flows (of every application) leads the flow page.
constexpr std::int64_t narrow_target_flows = 20000;

// The counters a foreground filter sums, and the condition that leaves out the rows
// without any traffic of the filter's kind.
struct ForegroundSql {
    const char* flow_sent;
    const char* flow_received;
    const char* bucket_sent;
    const char* bucket_received;
    const char* flow_condition;
    const char* session_condition;
    const char* rollup_prefix;  // of the rollup columns that sum the same counters
};

const ForegroundSql& foreground_sql(std::uint8_t filter) {
    static constexpr ForegroundSql foreground{
        "f.foreground_bytes_sent",
        "f.foreground_bytes_received",
        "b.foreground_bytes_sent",
        "b.foreground_bytes_received",
        " AND (f.foreground_bytes_sent+f.foreground_bytes_received)>0 ",
        " AND (s.foreground_bytes_sent+s.foreground_bytes_received)>0 ",
        "foreground_",
    };
    static constexpr ForegroundSql background{
        "f.background_bytes_sent",
        "f.background_bytes_received",
        "b.background_bytes_sent",
        "b.background_bytes_received",
        " AND (f.background_bytes_sent+f.background_bytes_received)>0 ",
        " AND (s.background_bytes_sent+s.background_bytes_received)>0 ",
        "background_",
    };
    static constexpr ForegroundSql all{
        "f.bytes_sent", "f.bytes_received", "b.bytes_sent", "b.bytes_received", " ", " ", "",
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

// The first multiple of `unit` at or after `value`, at most 2^63 - 1.
std::int64_t rounded_up(std::int64_t value, std::int64_t unit) noexcept {
    const auto size = static_cast<std::uint64_t>(unit);
    return bound_value((static_cast<std::uint64_t>(value) + size - 1) / size * size);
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

// A range split for the rollups of spans of one length (quarters, minutes, days): the rows
// from `from` to the first whole span and from the last whole span to `to` are read one by
// one, the whole spans between them from the rollup. Without a whole span inside,
// everything is read from the rows.
struct RangeSplit {
    std::int64_t from;
    std::int64_t whole_from;  // the first whole span's start
    std::int64_t whole_to;    // the end of the last whole span
    std::int64_t to;
};

RangeSplit split_range(std::uint64_t from, std::uint64_t to, std::int64_t span) {
    const std::int64_t first = bound_value(from);
    const std::int64_t last = bound_value(to);
    const auto size = static_cast<std::uint64_t>(span);
    const std::uint64_t up = (static_cast<std::uint64_t>(first) + size - 1) / size * size;
    const std::uint64_t down = static_cast<std::uint64_t>(last) / size * size;
    if (first < last && up < down) {
        return {first, static_cast<std::int64_t>(up), static_cast<std::int64_t>(down), last};
    }
    return {first, last, last, last};
}

// Binds a split as ?2 to ?5 after the application id as ?1.
void bind_split(StoreStatement& statement, std::int64_t application_id, const RangeSplit& split) {
    statement.bind_int64(1, application_id);
    statement.bind_int64(2, split.from);
    statement.bind_int64(3, split.whole_from);
    statement.bind_int64(4, split.whole_to);
    statement.bind_int64(5, split.to);
}

// The buckets of one application at a split's edges, [?2, ?3) and [?4, ?5), as rows of
// second, sent and received.
std::string edge_buckets_sql(const ForegroundSql& sql) {
    const std::string buckets = std::string("SELECT b.utc_second AS t,") + sql.bucket_sent + " AS x," +
                                sql.bucket_received + " AS y FROM traffic_bucket b WHERE b.application_id=?1 AND ";
    return buckets + "b.utc_second>=?2 AND b.utc_second<?3 UNION ALL " + buckets +
           "b.utc_second>=?4 AND b.utc_second<?5";
}

// The rows of a traffic rollup between ?3 and ?4 as rows of span start, sent and received,
// those that meet `condition` (on the rollup's row, "b").
std::string traffic_rollup_sql(const ForegroundSql& sql, const TrafficRollup& rollup, const std::string& condition) {
    const std::string start = std::string("b.") + rollup.start_column;
    return "SELECT " + start + "," + sql.bucket_sent + "," + sql.bucket_received + " FROM " + rollup.table +
           " b WHERE b.application_id=?1 AND " + start + ">=?3 AND " + start + "<?4" + condition;
}

// The traffic of one application as rows of second (or quarter start), sent and received:
// the buckets of the split's edges and the rollup's whole quarters, bound by bind_split.
std::string traffic_rows_sql(const ForegroundSql& sql) {
    return edge_buckets_sql(sql) + " UNION ALL " + traffic_rollup_sql(sql, traffic_quarter_rollup, "");
}

// The same for a split on whole minutes and trend buckets of ?6 seconds, a whole number of
// minutes: a quarter from the quarter rollup when it lies inside one trend bucket (never when
// the bucket is shorter), the other minutes from the minute rollup.
std::string trend_rows_by_minute_sql(const ForegroundSql& sql) {
    const auto whole_quarter = [](const std::string& start) {
        return "(" + start + ">=?3 AND " + start + "<=?4-900 AND " + start + "/?6=(" + start + "+899)/?6)";
    };
    return edge_buckets_sql(sql) + " UNION ALL " +
           traffic_rollup_sql(sql, traffic_minute_rollup,
                              " AND NOT " + whole_quarter("(b.minute_utc_second/900*900)")) +
           " UNION ALL " +
           traffic_rollup_sql(sql, traffic_quarter_rollup, " AND " + whole_quarter("b.quarter_utc_second"));
}

// The busiest remote endpoints of the application ?1's flows that started within [?2, ?3),
// at most ?4, as endpoint columns, flow count, sent and received. Endpoints that tie come in
// the order of their ids, as the plain statement's groups do.
//
// From the flows of the range, in the plain statement; ?1 is the application's key.
std::string endpoints_from_flows_sql(const ForegroundSql& sql) {
    return std::string("SELECT re.family,re.address,re.scope_id,re.port,COUNT(*),COALESCE(SUM(") + sql.flow_sent +
           "),0),COALESCE(SUM(" + sql.flow_received +
           "),0) FROM network_flow f JOIN application a ON a.id=f.application_id JOIN remote_endpoint re ON "
           "re.id=f.remote_endpoint_id WHERE a.application_key=? AND f.started_utc_100ns>=? AND "
           "f.started_utc_100ns<?" +
           sql.flow_condition + "GROUP BY re.id ORDER BY (SUM(" + sql.flow_sent + ")+SUM(" + sql.flow_received +
           ")) DESC,COUNT(*) DESC LIMIT ?;";
}

// From the endpoint rollup, which sums every flow of the application (?1, its id): an
// endpoint none of whose flows lies outside the range has its whole sums in the range, so
// the first ?4 such endpoints in the list's order are the busiest of them. The endpoints of
// the flows outside the range are weighed apart, their sums less those flows, and the two
// lists are merged. Reads the flows outside the range, not the ones inside; for all traffic
// the rollup's index holds the list's order, for one kind of it the application's
// endpoints are sorted.
std::string endpoints_from_rollup_sql(const ForegroundSql& sql) {
    const std::string p = sql.rollup_prefix;
    const std::string flows = "e." + p + "flows";
    const std::string sent = "e." + p + "bytes_sent";
    const std::string received = "e." + p + "bytes_received";
    return std::string("WITH outside(id,flows,sent,received) AS (SELECT f.remote_endpoint_id,COUNT(*),SUM(") +
           sql.flow_sent + "),SUM(" + sql.flow_received +
           ") FROM network_flow f WHERE f.application_id=?1 AND f.remote_endpoint_id IS NOT NULL AND "
           "(f.started_utc_100ns<?2 OR f.started_utc_100ns>=?3)" +
           sql.flow_condition +
           "GROUP BY f.remote_endpoint_id),candidate(id) AS (SELECT id FROM (SELECT e.remote_endpoint_id AS id FROM "
           "flow_endpoint_rollup e CROSS JOIN remote_endpoint re ON re.id=e.remote_endpoint_id WHERE "
           "e.application_id=?1 AND " +
           flows + ">0 AND e.remote_endpoint_id NOT IN (SELECT id FROM outside) ORDER BY " + sent + "+" + received +
           " DESC," + flows +
           " DESC,e.remote_endpoint_id LIMIT ?4) UNION ALL SELECT id FROM outside) SELECT "
           "re.family,re.address,re.scope_id,re.port," +
           flows + "-IFNULL(o.flows,0) AS n," + sent + "-IFNULL(o.sent,0) AS x," + received +
           "-IFNULL(o.received,0) AS y FROM candidate c CROSS JOIN flow_endpoint_rollup e ON e.application_id=?1 AND "
           "e.remote_endpoint_id=c.id JOIN remote_endpoint re ON re.id=c.id LEFT JOIN outside o ON o.id=c.id WHERE "
           "n>0 ORDER BY x+y DESC,n DESC,c.id LIMIT ?4;";
}

// The rows of a top list from the endpoint rollups of the range's whole weeks, [?4, ?5), and
// of its other whole days, [?3, ?4) and [?5, ?6), and from the flows of its edges, [?2, ?3)
// and [?6, ?7), of the application ?1: endpoint id, flows, sent and received, to be summed
// per endpoint. SQLite would sum them in a temporary B-tree that spills to a file at this size.
std::string endpoint_rows_by_span_sql(const ForegroundSql& sql) {
    const std::string p = sql.rollup_prefix;
    const std::string flows = std::string("SELECT f.remote_endpoint_id,1,") + sql.flow_sent + "," + sql.flow_received +
                              " FROM network_flow f WHERE f.application_id=?1 AND f.remote_endpoint_id IS NOT NULL "
                              "AND f.started_utc_100ns>=";
    const auto spans = [&](const EndpointSpanRollup& rollup, const char* from, const char* to) {
        const std::string start = std::string("s.") + rollup.start_column;
        return " UNION ALL SELECT s.remote_endpoint_id,s." + p + "flows,s." + p + "bytes_sent,s." + p +
               "bytes_received FROM " + rollup.table + " s WHERE s.application_id=?1 AND " + start + ">=" + from +
               " AND " + start + "<" + to + " AND s." + p + "flows>0";
    };
    return flows + "?2 AND f.started_utc_100ns<?3" + sql.flow_condition + "UNION ALL " + flows +
           "?6 AND f.started_utc_100ns<?7" + sql.flow_condition + spans(endpoint_day_rollup, "?3", "?4") +
           spans(endpoint_day_rollup, "?5", "?6") + spans(endpoint_week_rollup, "?4", "?5") + ";";
}

// The flows of an application in a range split on whole days, counted in the filter's rollup
// columns.
struct EndpointCosts {
    std::int64_t inside;
    std::int64_t on_whole_days;
    std::int64_t outside;
};

EndpointCosts endpoint_costs(HistoryConnection& store, std::int64_t application_id, const ForegroundSql& sql,
                             const RangeSplit& days) {
    // As a rough count of the flows, those of the quarters the range touches and of the
    // quarters of its whole days.
    const std::string flows = std::string(sql.rollup_prefix) + "flows";
    StoreStatement counts = store.prepare(
        "SELECT COALESCE(SUM(CASE WHEN quarter_started_utc_100ns>=?2 AND quarter_started_utc_100ns<?3 THEN " + flows +
        " ELSE 0 END),0),COALESCE(SUM(CASE WHEN quarter_started_utc_100ns>=?4 AND quarter_started_utc_100ns<?5 THEN " +
        flows + " ELSE 0 END),0),COALESCE(SUM(" + flows + "),0) FROM flow_rollup WHERE application_id=?1;");
    counts.bind_int64(1, application_id);
    counts.bind_int64(2, days.from / rollup_quarter_100ns * rollup_quarter_100ns);
    counts.bind_int64(3, days.to);
    counts.bind_int64(4, days.whole_from);
    counts.bind_int64(5, days.whole_to);
    counts.step();
    const std::int64_t inside = counts.column_int64(0);
    return {inside, counts.column_int64(1), counts.column_int64(2) - inside};
}

// The top list of the application's flows in a range split on whole days: the rows of the
// endpoint span rollups and the edges' flows summed per endpoint, the busiest that still have
// their endpoint row first.
std::vector<RemoteTargetRow> endpoints_by_span(HistoryConnection& store, std::int64_t application_id,
                                               const ForegroundSql& sql, const RangeSplit& days, std::int64_t limit) {
    const RangeSplit weeks = split_range(static_cast<std::uint64_t>(days.whole_from),
                                         static_cast<std::uint64_t>(days.whole_to), rollup_week_100ns);
    EndpointTally tally;
    StoreStatement rows = store.prepare(endpoint_rows_by_span_sql(sql));
    Parameters(rows)
        .int64(application_id)
        .int64(days.from)
        .int64(days.whole_from)
        .int64(weeks.whole_from)
        .int64(weeks.whole_to)
        .int64(days.whole_to)
        .int64(days.to);
    while (rows.step()) {
        tally.add({rows.column_int64(0), rows.column_int64(1), rows.column_int64(2), rows.column_int64(3)});
    }
    // An endpoint without its row takes no part, as in the plain statement's join.
    StoreStatement endpoint = store.prepare("SELECT family,address,scope_id,port FROM remote_endpoint WHERE id=?;");
    std::vector<RemoteTargetRow> list;
    for (std::optional<EndpointTotals> busiest = tally.take_busiest();
         busiest && static_cast<std::int64_t>(list.size()) < limit; busiest = tally.take_busiest()) {
        endpoint.bind_int64(1, busiest->remote_endpoint_id);
        if (endpoint.step()) {
            RowReader columns(endpoint);
            list.push_back({columns.endpoint(), static_cast<std::uint64_t>(busiest->flows),
                            static_cast<std::uint64_t>(busiest->bytes_sent),
                            static_cast<std::uint64_t>(busiest->bytes_received)});
        }
        endpoint.reset();
    }
    return list;
}

}  // namespace

std::vector<HistorySessionRow> HistoryQueries::sessions(std::string_view application_key, std::uint64_t from_utc_100ns,
                                                        std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                                        std::int64_t limit) {
    require_limit(limit, max_session_limit);
    last_path_ = "sessions of the application by start";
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

const RollupCoverage& HistoryQueries::rollups() {
    if (!rollups_) {
        rollups_ = rollup_coverage(*store_);
    }
    return *rollups_;
}

std::optional<std::int64_t> HistoryQueries::application_id(std::string_view application_key) {
    StoreStatement statement = store_->prepare("SELECT id FROM application WHERE application_key=?;");
    statement.bind_text(1, application_key);
    if (!statement.step()) {
        return std::nullopt;
    }
    return statement.column_int64(0);
}

ApplicationRangeSummary HistoryQueries::application_summary(std::string_view application_key,
                                                            std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                            std::uint8_t foreground_filter) {
    const ForegroundSql& sql = foreground_sql(foreground_filter);
    ApplicationRangeSummary summary;
    summary.application_key = application_key;
    std::optional<StoreStatement> statement;
    const RollupCoverage& summed = rollups();
    if (summed.flows || summed.flows_summed_through) {
        // The flows of the edges one by one, the whole quarters between them from the rollup,
        // and while the rollup is summed again, the flows of those quarters it has not come to.
        const std::optional<std::int64_t> application = application_id(application_key);
        if (!application) {
            last_path_ = "no such application";
            return summary;  // what the sums give over no flow at all
        }
        last_path_ = summed.flows ? "quarter rollup, the flows of the range's edges"
                                  : "quarter rollup as far as it is summed again, the flows after and of the edges";
        const std::string flows = std::string("SELECT f.started_utc_100ns AS s,") +
                                  "COALESCE(f.ended_utc_100ns,f.started_utc_100ns) AS l," + sql.flow_sent + " AS x," +
                                  sql.flow_received + " AS y,1 AS n FROM network_flow f WHERE f.application_id=?1 AND ";
        const std::string unsummed = summed.flows ? std::string()
                                                  : flows +
                                                        "f.started_utc_100ns>=?3 AND f.started_utc_100ns<?4 AND "
                                                        "f.id>?6" +
                                                        sql.flow_condition + "UNION ALL ";
        const std::string p = sql.rollup_prefix;
        statement = store_->prepare(
            "SELECT COALESCE(MIN(s),0),COALESCE(MAX(l),0),COALESCE(SUM(x),0),COALESCE(SUM(y),0),COALESCE(SUM(n),0) "
            "FROM (" +
            flows + "f.started_utc_100ns>=?2 AND f.started_utc_100ns<?3" + sql.flow_condition + "UNION ALL " + flows +
            "f.started_utc_100ns>=?4 AND f.started_utc_100ns<?5" + sql.flow_condition + "UNION ALL " + unsummed +
            "SELECT r." + p + "first_started_utc_100ns,r." + p + "last_activity_utc_100ns,r." + p + "bytes_sent,r." +
            p + "bytes_received,r." + p +
            "flows FROM flow_rollup r WHERE r.application_id=?1 AND r.quarter_started_utc_100ns>=?3 AND "
            "r.quarter_started_utc_100ns<?4 AND r." +
            p + "flows>0);");
        bind_split(*statement, *application, split_range(from_utc_100ns, to_utc_100ns, rollup_quarter_100ns));
        if (!summed.flows) {
            statement->bind_int64(6, *summed.flows_summed_through);
        }
    } else {
        last_path_ = "flows of the range: the rollups are out of date";
        statement = store_->prepare(
            std::string("SELECT COALESCE(MIN(f.started_utc_100ns),0),"
                        "COALESCE(MAX(COALESCE(f.ended_utc_100ns,f.started_utc_100ns)),0),COALESCE(SUM(") +
            sql.flow_sent + "),0),COALESCE(SUM(" + sql.flow_received +
            "),0),COUNT(*) FROM network_flow f JOIN application a ON a.id=f.application_id WHERE "
            "a.application_key=? AND f.started_utc_100ns>=? AND f.started_utc_100ns<?" +
            sql.flow_condition + ";");
        Parameters(*statement).text(application_key).bound(from_utc_100ns).bound(to_utc_100ns);
    }
    if (!statement->step()) {
        throw std::runtime_error("Application summary returned no row");
    }
    RowReader columns(*statement);
    summary.first_started_utc_100ns = columns.count();
    summary.last_activity_utc_100ns = columns.count();
    summary.bytes_sent = columns.count();
    summary.bytes_received = columns.count();
    summary.flow_count = columns.count();
    return summary;
}

bool HistoryQueries::target_is_narrow(const Endpoint& remote) {
    StoreStatement statement = store_->prepare(
        "SELECT count(*) FROM (SELECT 1 FROM remote_endpoint re JOIN network_flow f ON f.remote_endpoint_id=re.id "
        "WHERE re.family=? AND re.address=? AND re.scope_id=? LIMIT ?);");
    const std::size_t address_size = remote.family == 4 ? 4 : remote.address.size();
    Parameters(statement)
        .int64(remote.family)
        .blob(std::span(remote.address.data(), address_size))
        .int64(remote.scope_id)
        .int64(narrow_target_flows + 1);
    return statement.step() && statement.column_int64(0) <= narrow_target_flows;
}

std::vector<HistoryFlowRow> HistoryQueries::flow_page(std::string_view application_key, std::uint64_t before_utc_100ns,
                                                      std::int64_t limit, std::int64_t before_id,
                                                      std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                      std::uint8_t foreground_filter,
                                                      const std::optional<Endpoint>& remote) {
    require_limit(limit, max_flow_page_limit);
    // A target with few flows leads: its flows are found through their endpoint and sorted,
    // instead of walking every flow of the application in the range for the few that match.
    // The unary plus keeps the planner off the application's index for them.
    const bool from_target = remote && target_is_narrow(*remote);
    last_path_ = from_target ? "flows of the remote target, few enough to sort"
                             : "flows of the application by start, newest first";
    const char* flows = from_target
                            ? "remote_endpoint re CROSS JOIN network_flow f ON re.id=f.remote_endpoint_id JOIN "
                              "process_instance p ON p.id=f.process_instance_id JOIN application a ON "
                              "a.id=+f.application_id LEFT JOIN remote_endpoint le ON le.id=f.local_endpoint_id "
                            : "network_flow f JOIN process_instance p ON p.id=f.process_instance_id JOIN application a "
                              "ON a.id=f.application_id LEFT JOIN remote_endpoint le ON le.id=f.local_endpoint_id "
                              "LEFT JOIN remote_endpoint re ON re.id=f.remote_endpoint_id ";
    // The cursor is also an upper bound of the start, so that a later page begins its walk
    // at the cursor instead of at the end of the range.
    StoreStatement statement = store_->prepare(
        std::string(
            "SELECT f.id,p.pid,p.start_utc_100ns,a.application_key,f.protocol,f.started_utc_100ns,"
            "COALESCE(f.ended_utc_100ns,0),f.bytes_sent,f.bytes_received,f.confidence,f.attribution_evidence,"
            "f.last_foreground_state,f.foreground_bytes_sent,f.foreground_bytes_received,f.background_bytes_sent,"
            "f.background_bytes_received,f.unknown_bytes_sent,f.unknown_bytes_received,f.accessed_domains,"
            "COALESCE(le.family,4),le.address,COALESCE(le.scope_id,0),COALESCE(le.port,0),COALESCE(re.family,4),"
            "re.address,COALESCE(re.scope_id,0),COALESCE(re.port,0) FROM ") +
        flows + "WHERE a.application_key=? AND f.started_utc_100ns>=? AND f.started_utc_100ns<? " +
        foreground_sql(foreground_filter).flow_condition +
        (remote ? "AND re.family=? AND re.address=? AND re.scope_id=? " : "") +
        "AND f.started_utc_100ns<=? AND (f.started_utc_100ns<? OR (f.started_utc_100ns=? AND f.id<?)) ORDER BY "
        "f.started_utc_100ns DESC,f.id DESC LIMIT ?;");
    Parameters parameters(statement);
    parameters.text(application_key).bound(from_utc_100ns).bound(to_utc_100ns);
    if (remote) {
        // Stored addresses are as long as their family needs.
        const std::size_t address_size = remote->family == 4 ? 4 : remote->address.size();
        parameters.int64(remote->family).blob(std::span(remote->address.data(), address_size)).int64(remote->scope_id);
    }
    const std::uint64_t cursor = std::min(to_utc_100ns, before_utc_100ns);
    parameters.bound(cursor).bound(cursor).bound(cursor).int64(before_id).int64(limit);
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
    last_path_ = "sessions of every application by start, then those begun before the range";
    const std::uint64_t cursor = std::min(to_utc_100ns, before_utc_100ns);
    const std::string status = status_condition(status_filter);
    const std::string sessions =
        "SELECT s.id,s.started_utc_100ns FROM activity_session s JOIN application a ON a.id=s.application_id WHERE "
        "s.started_utc_100ns<?2 AND (s.started_utc_100ns<?3 OR (s.started_utc_100ns=?3 AND s.id<?4))" +
        status + " AND ";
    // The page is chosen first, from the sessions that started within the range through
    // their start; only when those do not fill it, from the ones that began before and
    // overlap it, which their end (or, for open ones, their being open) finds. Every
    // session of the first kind comes before every one of the second in the page's order.
    std::vector<std::int64_t> page;
    for (const std::string& sql :
         {sessions +
              "s.started_utc_100ns>=?1 AND COALESCE(s.ended_utc_100ns,?2)>=?1 AND s.started_utc_100ns<=?3 ORDER BY "
              "s.started_utc_100ns DESC,s.id DESC LIMIT ?5;",
          "SELECT * FROM (" + sessions + "s.started_utc_100ns<?1 AND s.ended_utc_100ns>=?1 UNION ALL " + sessions +
              "s.started_utc_100ns<?1 AND s.ended_utc_100ns IS NULL AND ?2>=?1) ORDER BY 2 DESC,1 DESC LIMIT ?5;"}) {
        const auto wanted = limit - static_cast<std::int64_t>(page.size());
        if (wanted <= 0) {
            break;
        }
        StoreStatement statement = store_->prepare(sql);
        Parameters(statement).bound(from_utc_100ns).bound(to_utc_100ns).bound(cursor).int64(before_id).int64(wanted);
        while (statement.step()) {
            page.push_back(statement.column_int64(0));
        }
    }
    if (page.empty()) {
        return {};
    }
    // The page's sessions meet their flows. The image path of the flows' processes is
    // looked for only where no description names one.
    std::string ids = "?2";
    for (std::size_t index = 1; index < page.size(); ++index) {
        ids += ",?" + std::to_string(index + 2);
    }
    StoreStatement statement = store_->prepare(
        "SELECT s.id,a.application_key,COALESCE(snap.image_path,(SELECT MAX(p.image_path) FROM network_flow pf JOIN "
        "process_instance p ON p.id=pf.process_instance_id WHERE pf.application_id=s.application_id AND "
        "pf.started_utc_100ns>=s.started_utc_100ns AND pf.started_utc_100ns<=COALESCE(s.ended_utc_100ns,?1)),''),"
        "COALESCE(snap.display_name,''),COALESCE(snap.publisher,''),COALESCE(snap.product_version,''),"
        "COALESCE(snap.signature_status,3),COALESCE(snap.icon_hash,''),COALESCE(snap.icon_path,''),"
        "s.started_utc_100ns,COALESCE(s.ended_utc_100ns,0),s.bytes_sent,s.bytes_received,"
        "COUNT(DISTINCT f.remote_endpoint_id),COUNT(f.id) FROM activity_session s JOIN application a ON "
        "a.id=s.application_id LEFT JOIN application_snapshot snap ON snap.id=s.application_snapshot_id LEFT JOIN "
        "network_flow f ON f.application_id=s.application_id AND f.started_utc_100ns>=s.started_utc_100ns AND "
        "f.started_utc_100ns<=COALESCE(s.ended_utc_100ns,?1) WHERE s.id IN (" +
        ids + ") GROUP BY s.id ORDER BY s.started_utc_100ns DESC,s.id DESC;");
    Parameters parameters(statement);
    parameters.bound(to_utc_100ns);
    for (const std::int64_t id : page) {
        parameters.int64(id);
    }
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
    std::optional<StoreStatement> statement;
    if (!rollups().flows) {
        last_path_ = "flows of the range: the rollups are out of date";
        statement = store_->prepare(endpoints_from_flows_sql(sql));
        Parameters(*statement).text(application_key).bound(from_utc_100ns).bound(to_utc_100ns).int64(limit);
    } else if (const std::optional<std::int64_t> application = application_id(application_key); !application) {
        last_path_ = "no such application";
        return {};
    } else {
        const RangeSplit days = split_range(from_utc_100ns, to_utc_100ns, rollup_day_100ns);
        const EndpointCosts costs = endpoint_costs(*store_, *application, sql, days);
        const std::string counted = ": about " + std::to_string(costs.inside) + " flows inside (" +
                                    std::to_string(costs.on_whole_days) + " on whole days), " +
                                    std::to_string(costs.outside) + " outside";
        // A flow read through its row costs about two rows of a rollup, and a day's rollup
        // has at most as many rows as the day has flows.
        if (2 * costs.outside < costs.on_whole_days + 2 * (costs.inside - costs.on_whole_days)) {
            last_path_ = std::string(std::string_view(sql.rollup_prefix).empty()
                                         ? "endpoint rollup in the list's order (its index)"
                                         : "endpoint rollup, the application's endpoints sorted") +
                         ", less the flows outside the range" + counted;
            statement = store_->prepare(endpoints_from_rollup_sql(sql));
            statement->bind_int64(1, *application);
            statement->bind_int64(2, days.from);
            statement->bind_int64(3, days.to);
            statement->bind_int64(4, limit);
        } else {
            last_path_ = (days.whole_from < days.whole_to
                              ? "endpoint rollups of the whole weeks and days, the flows of the range's edges"
                              : "flows of the range by endpoint: no whole day inside") +
                         counted;
            return endpoints_by_span(*store_, *application, sql, days, limit);
        }
    }
    return read_rows<RemoteTargetRow>(*statement, [](RowReader& columns) {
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
    std::optional<StoreStatement> statement;
    if (rollups().buckets) {
        const std::optional<std::int64_t> application = application_id(application_key);
        if (!application) {
            last_path_ = "no such application";
            return {};
        }
        last_path_ = "quarter rollup, the buckets of the range's edges";
        statement =
            store_->prepare("SELECT COALESCE(SUM(x),0),COALESCE(SUM(y),0) FROM (" + traffic_rows_sql(sql) + ");");
        bind_split(*statement, *application, split_range(from_unix_second, to_unix_second, rollup_quarter_seconds));
    } else {
        last_path_ = "buckets of the range: the rollups are out of date";
        statement = store_->prepare(
            std::string("SELECT COALESCE(SUM(") + sql.bucket_sent + "),0),COALESCE(SUM(" + sql.bucket_received +
            "),0) FROM traffic_bucket b JOIN application a ON a.id=b.application_id WHERE a.application_key=? AND "
            "b.utc_second>=? AND b.utc_second<?;");
        Parameters(*statement).text(application_key).bound(from_unix_second).bound(to_unix_second);
    }
    TrafficTotals totals;
    if (statement->step()) {
        RowReader columns(*statement);
        totals.bytes_sent = columns.count();
        totals.bytes_received = columns.count();
    }
    return totals;
}

std::int64_t HistoryQueries::trend_end(std::int64_t application_id, std::int64_t from, std::int64_t to,
                                       std::int64_t bucket_seconds, std::int64_t limit) {
    // Every trend bucket with traffic holds a minute with traffic: within the range when the
    // bucket is made of whole minutes, else maybe the one `from` falls in, which can hold
    // traffic only before it. A bucket of whole minutes holds bucket_seconds / 60 of them,
    // any other touches at most (bucket_seconds + 118) / 60, so once that many times `limit`
    // minutes with traffic lie behind, so do the first `limit` buckets with traffic.
    const bool whole_minutes = bucket_seconds % rollup_minute_seconds == 0;
    const std::int64_t first =
        whole_minutes ? rounded_up(from, rollup_minute_seconds) : from / rollup_minute_seconds * rollup_minute_seconds;
    const std::int64_t minutes = whole_minutes ? limit * (bucket_seconds / rollup_minute_seconds)
                                               : limit * ((bucket_seconds + 118) / rollup_minute_seconds) + 1;
    StoreStatement statement = store_->prepare(
        "SELECT minute_utc_second FROM traffic_minute_rollup WHERE application_id=?1 AND minute_utc_second>=?2 "
        "ORDER BY minute_utc_second LIMIT 1 OFFSET ?3;");
    statement.bind_int64(1, application_id);
    statement.bind_int64(2, first);
    statement.bind_int64(3, minutes - 1);
    if (!statement.step() || statement.column_int64(0) >= to) {
        return to;
    }
    // The end of the trend bucket that holds the minute's last second.
    const auto last_second = static_cast<std::uint64_t>(statement.column_int64(0)) + rollup_minute_seconds - 1;
    const auto size = static_cast<std::uint64_t>(bucket_seconds);
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(to), (last_second / size + 1) * size));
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
    std::int64_t to = bound_value(to_unix_second);
    std::optional<StoreStatement> statement;
    if (!rollups().buckets) {
        last_path_ = "buckets of the range: the rollups are out of date";
    } else if (const std::optional<std::int64_t> application = application_id(application_key); !application) {
        last_path_ = "no such application";
        return {};
    } else if (bucket_seconds % rollup_quarter_seconds == 0) {
        // Each rollup quarter lies wholly inside one trend bucket, as with the desktop's
        // fifteen minutes.
        last_path_ = "quarter rollup, the buckets of the range's edges";
        statement = store_->prepare("SELECT (t/?6)*?6,?6,COALESCE(SUM(x),0),COALESCE(SUM(y),0) FROM (" +
                                    traffic_rows_sql(sql) + ") GROUP BY 1 ORDER BY 1 LIMIT ?7;");
        bind_split(*statement, *application, split_range(from_unix_second, to_unix_second, rollup_quarter_seconds));
    } else {
        to = trend_end(*application, bound_value(from_unix_second), to, bucket_seconds, limit);
        if (bucket_seconds % rollup_minute_seconds == 0) {
            last_path_ =
                "minute rollup, quarter rollup where a quarter lies inside a trend bucket, the buckets of "
                "the range's edges; up to second " +
                std::to_string(to);
            statement = store_->prepare("SELECT (t/?6)*?6,?6,COALESCE(SUM(x),0),COALESCE(SUM(y),0) FROM (" +
                                        trend_rows_by_minute_sql(sql) + ") GROUP BY 1 ORDER BY 1 LIMIT ?7;");
            bind_split(*statement, *application,
                       split_range(from_unix_second, static_cast<std::uint64_t>(to), rollup_minute_seconds));
        } else {
            last_path_ = "buckets of the range up to second " + std::to_string(to) +
                         ": the trend bucket is not a whole number of minutes";
        }
    }
    if (statement) {
        statement->bind_int64(6, bucket_seconds);
        statement->bind_int64(7, limit);
    } else {
        statement = store_->prepare(
            std::string("SELECT (b.utc_second/?)*?,?,COALESCE(SUM(") + sql.bucket_sent + "),0),COALESCE(SUM(" +
            sql.bucket_received +
            "),0) FROM traffic_bucket b JOIN application a ON a.id=b.application_id WHERE a.application_key=? AND "
            "b.utc_second>=? AND b.utc_second<? GROUP BY 1 ORDER BY 1 LIMIT ?;");
        Parameters(*statement)
            .int64(bucket_seconds)
            .int64(bucket_seconds)
            .int64(bucket_seconds)
            .text(application_key)
            .bound(from_unix_second)
            .int64(to)
            .int64(limit);
    }
    return read_rows<TrafficTrendRow>(*statement, [](RowReader& columns) {
        TrafficTrendRow row;
        row.bucket_start_utc_second = columns.int64();
        row.bucket_seconds = columns.narrow<std::uint32_t>();
        row.bytes_sent = columns.count();
        row.bytes_received = columns.count();
        return row;
    });
}

}  // namespace vantrel
