// The rollups: their changes gathered row by row, and their upkeep at the writer's open, in
// pruning and in clearing.
#include "agent/store/rows/history_rollups.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/sqlite/store_transaction.h"

namespace vantrel {
namespace {

// The filters' column prefixes, in the order of the sums: all, foreground, background.
constexpr std::string_view filter_prefixes[] = {"", "foreground_", "background_"};

std::string flow_quarter_columns() {
    std::string sql = "application_id,quarter_started_utc_100ns";
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        sql += "," + p + "flows," + p + "bytes_sent," + p + "bytes_received," + p + "first_started_utc_100ns," + p +
               "last_activity_utc_100ns";
    }
    return sql;
}

// What rollup_state.current says. Builds from before the minute rollup wrote 1 for current
// and 2 while building, builds from before the endpoint rollups per day and week 3 and 4;
// neither keeps the rollups it does not know. Each build reads the others' marks as out of
// date and builds its own rollups at its writer's open, before it writes a row.
constexpr int rollups_out_of_date = 0;
constexpr int rollups_current_mark = 5;
constexpr int rollups_being_built = 6;

std::string traffic_columns(const TrafficRollup& rollup) {
    return std::string("application_id,") + rollup.start_column +
           ",buckets,bytes_sent,bytes_received,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
           "background_bytes_received";
}

std::string placeholders(int count) {
    std::string sql;
    for (int index = 1; index <= count; ++index) {
        sql += (index == 1 ? "?" : ",?") + std::to_string(index);
    }
    return sql;
}

std::string adding(std::string_view column) {
    const std::string c(column);
    return c + "=" + c + "+excluded." + c;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += ',';
        }
        text += part;
    }
    return text;
}

// Adds to a quarter's sums; its earliest start and latest activity take the added rows'.
std::string flow_quarter_upsert() {
    std::vector<std::string> updates;
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        const std::string first = p + "first_started_utc_100ns";
        const std::string last = p + "last_activity_utc_100ns";
        updates.push_back(adding(p + "flows"));
        updates.push_back(adding(p + "bytes_sent"));
        updates.push_back(adding(p + "bytes_received"));
        updates.push_back(first + "=min(COALESCE(" + first + ",excluded." + first + "),COALESCE(excluded." + first +
                          "," + first + "))");
        updates.push_back(last + "=max(COALESCE(" + last + ",excluded." + last + "),COALESCE(excluded." + last + "," +
                          last + "))");
    }
    return "INSERT INTO flow_rollup(" + flow_quarter_columns() + ") VALUES(" + placeholders(17) +
           ") ON CONFLICT(application_id,quarter_started_utc_100ns) DO UPDATE SET " + joined(updates) + ";";
}

// A rollup of flows per application and remote endpoint: over their whole life, or per span
// of their start. Its key columns are bound first, in this order.
struct EndpointRollup {
    const char* table;
    std::vector<std::string> keys;
};
const EndpointRollup endpoint_life_rollup{"flow_endpoint_rollup", {"application_id", "remote_endpoint_id"}};

EndpointRollup endpoint_rollup_of(const EndpointSpanRollup& spans) {
    return {spans.table, {"application_id", spans.start_column, "remote_endpoint_id"}};
}

std::string flow_endpoint_columns(const EndpointRollup& rollup) {
    std::string sql = joined(rollup.keys);
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        sql += "," + p + "flows," + p + "bytes_sent," + p + "bytes_received";
    }
    return sql;
}

std::string flow_endpoint_upsert(const EndpointRollup& rollup) {
    std::vector<std::string> updates;
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        updates.push_back(adding(p + "flows"));
        updates.push_back(adding(p + "bytes_sent"));
        updates.push_back(adding(p + "bytes_received"));
    }
    return std::string("INSERT INTO ") + rollup.table + "(" + flow_endpoint_columns(rollup) + ") VALUES(" +
           placeholders(static_cast<int>(rollup.keys.size()) + 9) + ") ON CONFLICT(" + joined(rollup.keys) +
           ") DO UPDATE SET " + joined(updates) + ";";
}

// Deletes the row of a key whose flows are all gone.
std::string flow_endpoint_drop_empty(const EndpointRollup& rollup) {
    std::string sql = std::string("DELETE FROM ") + rollup.table + " WHERE ";
    for (std::size_t index = 0; index < rollup.keys.size(); ++index) {
        sql += rollup.keys[index] + "=?" + std::to_string(index + 1) + " AND ";
    }
    return sql + "flows<=0;";
}

std::string traffic_upsert(const TrafficRollup& rollup) {
    std::vector<std::string> updates;
    for (const std::string_view column :
         {"buckets", "bytes_sent", "bytes_received", "foreground_bytes_sent", "foreground_bytes_received",
          "background_bytes_sent", "background_bytes_received"}) {
        updates.push_back(adding(column));
    }
    return std::string("INSERT INTO ") + rollup.table + "(" + traffic_columns(rollup) + ") VALUES(" + placeholders(9) +
           ") ON CONFLICT(application_id," + rollup.start_column + ") DO UPDATE SET " + joined(updates) + ";";
}

// Every rollup table, with the column of its key after the application's.
struct RollupTable {
    const char* name;
    const char* second_key;
};
constexpr RollupTable rollup_tables[] = {
    {"flow_rollup", "quarter_started_utc_100ns"},
    {"flow_endpoint_rollup", "remote_endpoint_id"},
    {endpoint_day_rollup.table, endpoint_day_rollup.start_column},
    {endpoint_week_rollup.table, endpoint_week_rollup.start_column},
    {traffic_quarter_rollup.table, traffic_quarter_rollup.start_column},
    {traffic_minute_rollup.table, traffic_minute_rollup.start_column},
};

bool table_exists(HistoryConnection& store, const char* name) {
    StoreStatement statement = store.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?;");
    statement.bind_text(1, name);
    return statement.step();
}

// Rows of the stored collector ids whose flow or session is gone.
void drop_orphaned_origins(HistoryConnection& store) {
    if (table_exists(store, "network_flow_origin")) {
        store.exec(
            "DELETE FROM network_flow_origin WHERE NOT EXISTS(SELECT 1 FROM network_flow WHERE "
            "network_flow.id=network_flow_origin.flow_row_id);"
            "DELETE FROM activity_session_origin WHERE NOT EXISTS(SELECT 1 FROM activity_session WHERE "
            "activity_session.id=activity_session_origin.session_row_id);");
    }
}

// After rows were deleted behind rollups that are not current: a build of them in rounds, on
// any connection, may have summed those rows already and starts again (see RollupRebuild),
// and the rollups of another build that trusts its own mark read as out of date.
void spoil_rollups(HistoryConnection& store) {
    if (rollups_count_generations(store)) {
        store.exec("UPDATE rollup_state SET current=0,generation=generation+1;");
    } else if (table_exists(store, "rollup_state")) {
        mark_rollups_out_of_date(store);
    }
}

// Sums kept in 64 bits as SQLite keeps them, without overflow being undefined here.
std::int64_t wrapping_sum(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t negated(std::int64_t value) noexcept {
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value));
}

std::int64_t span_start_of(std::int64_t instant, std::int64_t span) noexcept {
    return instant / span * span;
}

// A row's sums in each filter; a filter the row does not count in adds nothing.
std::array<RollupSums, 3> flow_sums(const FlowRollupRow& row) {
    const SummedCounters& c = row.counters;
    return {RollupSums{1, c.bytes_sent, c.bytes_received},
            counters_positive(c.foreground_bytes_sent, c.foreground_bytes_received)
                ? RollupSums{1, c.foreground_bytes_sent, c.foreground_bytes_received}
                : RollupSums{},
            counters_positive(c.background_bytes_sent, c.background_bytes_received)
                ? RollupSums{1, c.background_bytes_sent, c.background_bytes_received}
                : RollupSums{}};
}

void add_sums(RollupSums& into, const RollupSums& sums, int sign) {
    into.rows = wrapping_sum(into.rows, sign > 0 ? sums.rows : negated(sums.rows));
    into.bytes_sent = wrapping_sum(into.bytes_sent, sign > 0 ? sums.bytes_sent : negated(sums.bytes_sent));
    into.bytes_received =
        wrapping_sum(into.bytes_received, sign > 0 ? sums.bytes_received : negated(sums.bytes_received));
}

std::int64_t last_activity(const FlowRollupRow& row) {
    return row.ended_utc_100ns.value_or(row.started_utc_100ns);
}

// A quarter's earliest start and latest activity in one filter, with a row added to it.
void widen(FlowQuarterChange& quarter, int filter, const FlowRollupRow& row) {
    std::optional<std::int64_t>& first = quarter.first_started[filter];
    std::optional<std::int64_t>& last = quarter.last_activity[filter];
    first = first ? std::min(*first, row.started_utc_100ns) : row.started_utc_100ns;
    last = last ? std::max(*last, last_activity(row)) : last_activity(row);
}

std::optional<std::int64_t> optional_column(const StoreStatement& statement, int index) {
    if (statement.column_is_null(index)) {
        return std::nullopt;
    }
    return statement.column_int64(index);
}

void bind_optional(StoreStatement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind_int64(index, *value);
    } else {
        statement.bind_null(index);
    }
}

// Six counters in the order of SummedCounters, from column `first` on.
SummedCounters read_counters(const StoreStatement& statement, int first) {
    return SummedCounters{statement.column_int64(first),     statement.column_int64(first + 1),
                          statement.column_int64(first + 2), statement.column_int64(first + 3),
                          statement.column_int64(first + 4), statement.column_int64(first + 5)};
}

bool all_zero(const std::array<RollupSums, 3>& sums) {
    return std::all_of(sums.begin(), sums.end(), [](const RollupSums& filter) { return filter == RollupSums{}; });
}

// The sums of one flow quarter from its rows as they are now.
FlowQuarterChange sum_flow_quarter(StoreStatement& rows, const RollupChanges::Key& key) {
    rows.bind_int64(1, key.first);
    rows.bind_int64(2, key.second);
    rows.bind_int64(3, key.second + rollup_quarter_100ns);
    RollupChanges quarter;
    while (rows.step()) {
        quarter.flow_added(read_flow_rollup_row(rows, 0));
    }
    rows.reset();
    const auto found = quarter.flow_quarters().find(key);
    return found == quarter.flow_quarters().end() ? FlowQuarterChange{} : found->second;
}

void bind_flow_quarter(StoreStatement& upsert, const RollupChanges::Key& key, const FlowQuarterChange& change) {
    upsert.bind_int64(1, key.first);
    upsert.bind_int64(2, key.second);
    for (int filter = 0; filter < 3; ++filter) {
        const int column = 3 + 5 * filter;
        upsert.bind_int64(column, change.sums[filter].rows);
        upsert.bind_int64(column + 1, change.sums[filter].bytes_sent);
        upsert.bind_int64(column + 2, change.sums[filter].bytes_received);
        bind_optional(upsert, column + 3, change.first_started[filter]);
        bind_optional(upsert, column + 4, change.last_activity[filter]);
    }
}

void run(StoreStatement& statement) {
    statement.step();
    statement.reset();
}

// Binds a rollup key's columns as the first parameters.
int bind_key(StoreStatement& statement, const RollupChanges::Key& key) {
    statement.bind_int64(1, key.first);
    statement.bind_int64(2, key.second);
    return 2;
}

int bind_key(StoreStatement& statement, const EndpointSpanKey& key) {
    statement.bind_int64(1, key.application_id);
    statement.bind_int64(2, key.span_started_utc_100ns);
    statement.bind_int64(3, key.remote_endpoint_id);
    return 3;
}

// Runs a statement whose only parameters are a rollup key's columns.
template <typename Key>
void run_for(StoreStatement& statement, const Key& key) {
    bind_key(statement, key);
    run(statement);
}

// Adds the sums of each changed key to an endpoint rollup, dropping the rows left without flows.
template <typename Key>
void apply_endpoint_sums(HistoryConnection& store, const EndpointRollup& rollup,
                         const RollupChanges::SumsMap<Key, std::array<RollupSums, 3>>& changes) {
    if (changes.empty()) {
        return;
    }
    StoreStatement upsert = store.prepare(flow_endpoint_upsert(rollup));
    StoreStatement drop_empty = store.prepare(flow_endpoint_drop_empty(rollup));
    for (const auto& [key, sums] : changes) {
        if (all_zero(sums)) {
            continue;
        }
        const int first = bind_key(upsert, key) + 1;
        for (int filter = 0; filter < 3; ++filter) {
            upsert.bind_int64(first + 3 * filter, sums[filter].rows);
            upsert.bind_int64(first + 1 + 3 * filter, sums[filter].bytes_sent);
            upsert.bind_int64(first + 2 + 3 * filter, sums[filter].bytes_received);
        }
        run(upsert);
        if (sums[0].rows < 0) {
            run_for(drop_empty, key);
        }
    }
}

// The flows and buckets a rebuild sums, as far as their row ids span them: the ends of each
// table are read at once, where counting the rows would read every page of a month.
std::int64_t rows_to_sum(HistoryConnection& store) {
    return store.query_int64(
        "SELECT ifnull((SELECT max(id) FROM network_flow)-(SELECT min(id) FROM network_flow)+1,0)+"
        "ifnull((SELECT max(rowid) FROM traffic_bucket)-(SELECT min(rowid) FROM traffic_bucket)+1,0);");
}

// The share of `rows` summed, held below 100 until the rebuild is over.
std::uint32_t share_done(std::int64_t summed, std::int64_t rows) noexcept {
    if (rows <= 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(summed * 100 / rows, 0, 99));
}

}  // namespace

bool counters_positive(std::int64_t sent, std::int64_t received) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(sent, received, &sum)) {
        return static_cast<double>(sent) + static_cast<double>(received) > 0;
    }
    return sum > 0;
}

FlowRollupRow read_flow_rollup_row(const StoreStatement& statement, int first) {
    FlowRollupRow row;
    row.application_id = statement.column_int64(first);
    row.remote_endpoint_id = optional_column(statement, first + 1);
    row.started_utc_100ns = statement.column_int64(first + 2);
    row.ended_utc_100ns = optional_column(statement, first + 3);
    row.counters = read_counters(statement, first + 4);
    return row;
}

BucketRollupRow read_bucket_rollup_row(const StoreStatement& statement, int first) {
    return BucketRollupRow{statement.column_int64(first), statement.column_int64(first + 1),
                           read_counters(statement, first + 2)};
}

void RollupChanges::add_flow(const FlowRollupRow& row, int sign) {
    const std::array<RollupSums, 3> sums = flow_sums(row);
    if (row.started_utc_100ns >= 0) {
        FlowQuarterChange& quarter =
            flow_quarters_[{row.application_id, span_start_of(row.started_utc_100ns, rollup_quarter_100ns)}];
        for (int filter = 0; filter < 3; ++filter) {
            if (sums[filter].rows == 0) {
                continue;
            }
            add_sums(quarter.sums[filter], sums[filter], sign);
            if (sign < 0) {
                quarter.sum_again = true;  // the row may have held the earliest start or latest activity
                continue;
            }
            widen(quarter, filter, row);
        }
    }
    add_endpoint_sums(row, sums, sign);
}

void RollupChanges::add_endpoint_sums(const FlowRollupRow& row, const std::array<RollupSums, 3>& sums, int sign) {
    if (!row.remote_endpoint_id) {
        return;
    }
    const auto add_to = [&](std::array<RollupSums, 3>& endpoint) {
        for (int filter = 0; filter < 3; ++filter) {
            add_sums(endpoint[filter], sums[filter], sign);
        }
    };
    add_to(flow_endpoints_[{row.application_id, *row.remote_endpoint_id}]);
    // A flow before 1601 lies in no range a query asks for, and so in no span.
    for (std::size_t rollup = 0; row.started_utc_100ns >= 0 && rollup < std::size(endpoint_span_rollups); ++rollup) {
        add_to(flow_endpoint_spans_[rollup][{
            row.application_id, span_start_of(row.started_utc_100ns, endpoint_span_rollups[rollup]->span_100ns),
            *row.remote_endpoint_id}]);
    }
}

void RollupChanges::flow_added(const FlowRollupRow& row) {
    add_flow(row, 1);
}

void RollupChanges::flow_removed(const FlowRollupRow& row) {
    add_flow(row, -1);
}

void RollupChanges::flow_changed(const FlowRollupRow& before, const FlowRollupRow& after) {
    if (before == after) {
        return;
    }
    // The usual change keeps the row's place and filters and only grows it: its counters
    // and its end. No quarter needs summing again then: the earliest start stays and the
    // latest activity only moves on.
    const std::array<RollupSums, 3> old_sums = flow_sums(before);
    const std::array<RollupSums, 3> new_sums = flow_sums(after);
    bool grows_in_place =
        before.application_id == after.application_id && before.remote_endpoint_id == after.remote_endpoint_id &&
        before.started_utc_100ns == after.started_utc_100ns && last_activity(after) >= last_activity(before);
    for (int filter = 0; filter < 3; ++filter) {
        grows_in_place = grows_in_place && old_sums[filter].rows == new_sums[filter].rows;
    }
    if (!grows_in_place) {
        flow_removed(before);
        flow_added(after);
        return;
    }
    // The row was counted already: only its growth is added. A flow that only ended adds
    // nothing to its endpoint's rows, which are then left as they are.
    std::array<RollupSums, 3> growth = new_sums;
    for (int filter = 0; filter < 3; ++filter) {
        add_sums(growth[filter], old_sums[filter], -1);
    }
    if (after.started_utc_100ns >= 0) {
        FlowQuarterChange& quarter =
            flow_quarters_[{after.application_id, span_start_of(after.started_utc_100ns, rollup_quarter_100ns)}];
        for (int filter = 0; filter < 3; ++filter) {
            if (new_sums[filter].rows != 0) {
                add_sums(quarter.sums[filter], growth[filter], 1);
                widen(quarter, filter, after);
            }
        }
    }
    if (!all_zero(growth)) {
        add_endpoint_sums(after, growth, 1);
    }
}

void RollupChanges::add_bucket(const BucketRollupRow& row, int sign) {
    if (row.utc_second < 0) {
        return;
    }
    const SummedCounters& c = row.counters;
    const std::int64_t values[] = {1,
                                   c.bytes_sent,
                                   c.bytes_received,
                                   c.foreground_bytes_sent,
                                   c.foreground_bytes_received,
                                   c.background_bytes_sent,
                                   c.background_bytes_received};
    for (std::size_t rollup = 0; rollup < std::size(traffic_rollups); ++rollup) {
        TrafficSums& span =
            traffic_[rollup][{row.application_id, span_start_of(row.utc_second, traffic_rollups[rollup]->seconds)}];
        for (std::size_t index = 0; index < span.size(); ++index) {
            span[index] = wrapping_sum(span[index], sign > 0 ? values[index] : negated(values[index]));
        }
    }
}

void RollupChanges::bucket_added(const BucketRollupRow& row) {
    add_bucket(row, 1);
}

void RollupChanges::bucket_removed(const BucketRollupRow& row) {
    add_bucket(row, -1);
}

void RollupChanges::bucket_changed(const BucketRollupRow& before, const BucketRollupRow& after) {
    if (before != after) {
        add_bucket(before, -1);
        add_bucket(after, 1);
    }
}

bool RollupChanges::empty() const noexcept {
    const auto none = [](const auto& spans) { return spans.empty(); };
    return flow_quarters_.empty() && flow_endpoints_.empty() &&
           std::all_of(std::begin(flow_endpoint_spans_), std::end(flow_endpoint_spans_), none) &&
           std::all_of(std::begin(traffic_), std::end(traffic_), none);
}

void RollupChanges::apply(HistoryConnection& store) const {
    if (!flow_quarters_.empty()) {
        StoreStatement upsert = store.prepare(flow_quarter_upsert());
        std::optional<StoreStatement> drop;
        std::optional<StoreStatement> rows;
        for (const auto& [key, change] : flow_quarters_) {
            if (change == FlowQuarterChange{}) {
                continue;
            }
            if (!change.sum_again) {
                bind_flow_quarter(upsert, key, change);
                run(upsert);
                continue;
            }
            if (!drop) {
                drop =
                    store.prepare("DELETE FROM flow_rollup WHERE application_id=?1 AND quarter_started_utc_100ns=?2;");
                rows = store.prepare(std::string("SELECT ") + flow_rollup_columns +
                                     " FROM network_flow f WHERE f.application_id=?1 AND f.started_utc_100ns>=?2 AND "
                                     "f.started_utc_100ns<?3;");
            }
            run_for(*drop, key);
            const FlowQuarterChange summed = sum_flow_quarter(*rows, key);
            if (summed.sums[0].rows > 0) {
                bind_flow_quarter(upsert, key, summed);
                run(upsert);
            }
        }
    }
    apply_endpoint_sums(store, endpoint_life_rollup, flow_endpoints_);
    for (std::size_t rollup = 0; rollup < std::size(endpoint_span_rollups); ++rollup) {
        apply_endpoint_sums(store, endpoint_rollup_of(*endpoint_span_rollups[rollup]), flow_endpoint_spans_[rollup]);
    }
    for (std::size_t rollup = 0; rollup < std::size(traffic_rollups); ++rollup) {
        if (traffic_[rollup].empty()) {
            continue;
        }
        const TrafficRollup& level = *traffic_rollups[rollup];
        StoreStatement upsert = store.prepare(traffic_upsert(level));
        StoreStatement drop_empty =
            store.prepare(std::string("DELETE FROM ") + level.table + " WHERE application_id=?1 AND " +
                          level.start_column + "=?2 AND buckets<=0;");
        for (const auto& [key, sums] : traffic_[rollup]) {
            upsert.bind_int64(1, key.first);
            upsert.bind_int64(2, key.second);
            for (std::size_t index = 0; index < sums.size(); ++index) {
                upsert.bind_int64(static_cast<int>(index) + 3, sums[index]);
            }
            run(upsert);
            if (sums[0] < 0) {
                run_for(drop_empty, key);
            }
        }
    }
}

bool rollups_current(HistoryConnection& store) {
    if (!table_exists(store, "rollup_state")) {
        return false;
    }
    StoreStatement statement = store.prepare("SELECT current FROM rollup_state WHERE id=1;");
    return statement.step() && statement.column_int64(0) == rollups_current_mark;
}

bool is_rollup_table(std::string_view table) noexcept {
    return table == "rollup_state" || table == "flow_rollup" || table == "flow_endpoint_rollup" ||
           table == endpoint_day_rollup.table || table == endpoint_week_rollup.table || table == "traffic_rollup" ||
           table == "traffic_minute_rollup";
}

void mark_rollups_out_of_date(HistoryConnection& store) {
    store.exec("UPDATE rollup_state SET current=0;");
}

bool rollups_count_generations(HistoryConnection& store) {
    return store.query_int64("SELECT count(*) FROM pragma_table_info('rollup_state') WHERE name='generation';") != 0;
}

bool rollups_count_rounds(HistoryConnection& store) {
    return store.query_int64("SELECT count(*) FROM pragma_table_info('rollup_state') WHERE name='build_after';") != 0;
}

RollupCoverage rollup_coverage(HistoryConnection& store) {
    if (!table_exists(store, "rollup_state")) {
        return {};
    }
    const bool rounds = rollups_count_rounds(store);
    StoreStatement state =
        store.prepare(rounds ? "SELECT current,build_source,build_after FROM rollup_state WHERE id=1;"
                             : "SELECT current,0,NULL FROM rollup_state WHERE id=1;");
    if (!state.step()) {
        return {};
    }
    if (state.column_int64(0) == rollups_current_mark) {
        return {true, true, false, std::nullopt};
    }
    if (state.column_int64(0) != rollups_being_built || !rounds) {
        return {};
    }
    // As RollupRebuild keeps its source: 0 the flows, after the one it names; 1 the buckets, 2
    // done, with every flow summed.
    const std::int64_t source = state.column_int64(1);
    const bool summing_flows = source == 0 && !state.column_is_null(2);
    return {source == 1 || source == 2, false, true,
            summing_flows ? std::optional(state.column_int64(2)) : std::nullopt};
}

void bring_rollups_up_to_date(HistoryConnection& store, const std::function<void(std::uint32_t percent)>& progress) {
    try {
        RollupRebuild rebuild(store, RollupRebuild::Emptying::in_rounds);
        std::int64_t rows = 0;
        {
            StoreTransaction transaction(store);
            if (rollups_current(store)) {
                return;
            }
            rows = rows_to_sum(store);
            if (!rebuild.resume()) {
                rebuild.start();
            }
            transaction.commit();
        }
        // An empty history is summed at once and says nothing. A build begun again counts
        // from the start.
        const auto report = [&] {
            if (progress && rows > 0) {
                progress(share_done(rebuild.rows_summed(), rows));
            }
        };
        report();
        for (bool finished = false; !finished;) {
            for (bool more = true; more;) {
                store.throw_if_stopped();
                {
                    StoreTransaction transaction(store);
                    more = rebuild.next_round();
                    transaction.commit();
                }
                report();
            }
            StoreTransaction transaction(store);
            finished = rebuild.finish();
            transaction.commit();
        }
    } catch (const StoreError&) {
        // The round in progress rolled back. At a stop, the next writer open goes on after
        // the last round; otherwise the rollups stay out of date and every query reads the
        // rows, as before they existed, until the next writer open starts again.
        store.throw_if_stopped();
    }
}

RollupRebuild::RollupRebuild(HistoryConnection& store, Emptying emptying, std::int64_t rows_per_round)
    : store_(store), rows_per_round_(rows_per_round), emptying_(emptying) {}

void RollupRebuild::start() {
    source_ = emptying_ == Emptying::in_rounds ? Source::emptying : Source::flows;
    store_.exec("UPDATE rollup_state SET current=" + std::to_string(rollups_being_built) +
                ",generation=generation+1,build_source=" + std::to_string(static_cast<std::int64_t>(source_)) +
                ",build_after=NULL;");
    if (emptying_ == Emptying::at_once) {
        for (const RollupTable& table : rollup_tables) {
            store_.exec(std::string("DELETE FROM ") + table.name + ";");
        }
    }
    generation_ = store_.query_int64("SELECT generation FROM rollup_state WHERE id=1;");
    last_row_id_ = std::numeric_limits<std::int64_t>::min();
    rows_summed_ = 0;
}

bool RollupRebuild::empty_a_round() {
    for (const RollupTable& table : rollup_tables) {
        StoreStatement first = store_.prepare(std::string("SELECT application_id FROM ") + table.name + " LIMIT 1;");
        if (!first.step()) {
            continue;
        }
        // One application's rows up to a round's worth, found through the table's key.
        const std::int64_t application = first.column_int64(0);
        StoreStatement bound =
            store_.prepare(std::string("SELECT ") + table.second_key + " FROM " + table.name +
                           " WHERE application_id=?1 ORDER BY " + table.second_key + " LIMIT 1 OFFSET ?2;");
        bound.bind_int64(1, application);
        bound.bind_int64(2, rows_per_round_ - 1);
        const bool more = bound.step();
        StoreStatement drop = store_.prepare(std::string("DELETE FROM ") + table.name + " WHERE application_id=?1" +
                                             (more ? std::string(" AND ") + table.second_key + "<=?2;" : ";"));
        drop.bind_int64(1, application);
        if (more) {
            drop.bind_int64(2, bound.column_int64(0));
        }
        drop.step();
        return true;
    }
    return false;
}

bool RollupRebuild::resume() {
    if (!rollups_count_rounds(store_)) {
        return false;
    }
    StoreStatement state =
        store_.prepare("SELECT current,generation,build_source,build_after FROM rollup_state WHERE id=1;");
    if (!state.step() || state.column_int64(0) != rollups_being_built || state.column_int64(2) < 0 ||
        state.column_int64(2) > static_cast<std::int64_t>(Source::emptying)) {
        return false;
    }
    // As a generation of its own, so that a build still running on another connection
    // finds it taken over.
    store_.exec("UPDATE rollup_state SET generation=generation+1;");
    generation_ = state.column_int64(1) + 1;
    source_ = static_cast<Source>(state.column_int64(2));
    last_row_id_ = state.column_is_null(3) ? std::numeric_limits<std::int64_t>::min() : state.column_int64(3);
    // As far as the row ids of each table span the rows, like the share of the whole.
    const std::int64_t flows =
        store_.query_int64("SELECT ifnull((SELECT max(id) FROM network_flow)-(SELECT min(id) FROM network_flow)+1,0);");
    const auto summed_of = [&](const char* first_id_sql) {
        const std::int64_t first = store_.query_int64(first_id_sql);
        return last_row_id_ >= first ? last_row_id_ - first + 1 : 0;
    };
    switch (source_) {
    case Source::emptying: rows_summed_ = 0; break;
    case Source::flows: rows_summed_ = summed_of("SELECT ifnull(min(id),0) FROM network_flow;"); break;
    case Source::buckets: rows_summed_ = flows + summed_of("SELECT ifnull(min(rowid),0) FROM traffic_bucket;"); break;
    case Source::done: rows_summed_ = flows; break;
    }
    return true;
}

RollupRebuild::Standing RollupRebuild::standing() {
    StoreStatement state = store_.prepare("SELECT current,generation FROM rollup_state WHERE id=1;");
    const bool found = state.step();
    if (found && state.column_int64(1) == generation_) {
        return Standing::own;
    }
    const std::int64_t current = found ? state.column_int64(0) : rollups_out_of_date;
    return current == rollups_current_mark || current == rollups_being_built ? Standing::taken_over : Standing::spoiled;
}

bool RollupRebuild::next_round() {
    if (source_ == Source::done) {
        return false;
    }
    switch (standing()) {
    case Standing::own: break;
    case Standing::taken_over: source_ = Source::done; return false;
    case Standing::spoiled: start(); return true;
    }
    if (source_ == Source::emptying && !empty_a_round()) {
        source_ = Source::flows;
    }
    if (source_ != Source::emptying) {
        sum_a_round();
    }
    // With the round's work, so that a writer's open after a stop goes on from here.
    StoreStatement progress = store_.prepare("UPDATE rollup_state SET build_source=?1,build_after=?2 WHERE id=1;");
    progress.bind_int64(1, static_cast<std::int64_t>(source_));
    if (last_row_id_ == std::numeric_limits<std::int64_t>::min()) {
        progress.bind_null(2);
    } else {
        progress.bind_int64(2, last_row_id_);
    }
    progress.step();
    return source_ != Source::done;
}

void RollupRebuild::sum_a_round() {
    const bool flows = source_ == Source::flows;
    StoreStatement rows =
        store_.prepare(flows ? std::string("SELECT f.id,") + flow_rollup_columns +
                                   " FROM network_flow f WHERE f.id>?1 ORDER BY f.id LIMIT ?2;"
                             : std::string("SELECT b.rowid,") + bucket_rollup_columns +
                                   " FROM traffic_bucket b WHERE b.rowid>?1 ORDER BY b.rowid LIMIT ?2;");
    rows.bind_int64(1, last_row_id_);
    rows.bind_int64(2, rows_per_round_);
    RollupChanges changes;
    std::int64_t read = 0;
    while (rows.step()) {
        last_row_id_ = rows.column_int64(0);
        if (flows) {
            changes.flow_added(read_flow_rollup_row(rows, 1));
        } else {
            changes.bucket_added(read_bucket_rollup_row(rows, 1));
        }
        ++read;
    }
    rows.reset();
    changes.apply(store_);
    rows_summed_ += read;
    if (read < rows_per_round_) {
        source_ = flows ? Source::buckets : Source::done;
        last_row_id_ = std::numeric_limits<std::int64_t>::min();
    }
}

bool RollupRebuild::finish() {
    switch (standing()) {
    case Standing::own:
        // Not when another program's write marked them out of date meanwhile.
        store_.exec("UPDATE rollup_state SET current=" + std::to_string(rollups_current_mark) +
                    " WHERE current=" + std::to_string(rollups_being_built) + ";");
        return true;
    case Standing::taken_over: return true;
    case Standing::spoiled: start(); return false;
    }
    return true;
}

RollupPrune::RollupPrune(HistoryConnection& store) : store_(store), current_(rollups_current(store)) {}

void RollupPrune::finish() {
    drop_orphaned_origins(store_);
    if (!current_) {
        spoil_rollups(store_);
        return;
    }
    removed_.apply(store_);
}

}  // namespace vantrel
