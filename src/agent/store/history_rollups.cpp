// The rollups: their sums as SQL, their changes gathered by the writer, and their upkeep at
// the writer's open, in pruning and in clearing.
#include "agent/store/history_rollups.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "agent/store/history_store.h"
#include "agent/store/store_error.h"
#include "agent/store/store_statement.h"
#include "agent/store/store_transaction.h"

namespace vantrel {
namespace {

// The filters' column prefixes, in the order of the sums: all, foreground, background.
constexpr std::string_view filter_prefixes[] = {"", "foreground_", "background_"};

std::string quarter_100ns_text() {
    return std::to_string(rollup_quarter_100ns);
}

// Whether a flow row counts in a filter, as the queries' condition decides.
std::string filter_condition(std::string_view prefix) {
    const std::string p(prefix);
    return "(f." + p + "bytes_sent+f." + p + "bytes_received)>0";
}

// The sums of "flow_rollup" after its two key columns, over the rows of "network_flow f".
std::string flow_quarter_sums() {
    std::string sql =
        "COUNT(*),SUM(f.bytes_sent),SUM(f.bytes_received),MIN(f.started_utc_100ns),"
        "MAX(COALESCE(f.ended_utc_100ns,f.started_utc_100ns))";
    for (const std::string_view prefix : {filter_prefixes[1], filter_prefixes[2]}) {
        const std::string p(prefix);
        const std::string counts = filter_condition(prefix);
        sql += ",SUM(" + counts + "),SUM(CASE WHEN " + counts + " THEN f." + p + "bytes_sent ELSE 0 END),SUM(CASE WHEN " +
               counts + " THEN f." + p + "bytes_received ELSE 0 END),MIN(CASE WHEN " + counts +
               " THEN f.started_utc_100ns END),MAX(CASE WHEN " + counts +
               " THEN COALESCE(f.ended_utc_100ns,f.started_utc_100ns) END)";
    }
    return sql;
}

// The sums of "flow_endpoint_rollup" after its two key columns, over "network_flow f".
std::string flow_endpoint_sums() {
    std::string sql = "COUNT(*),SUM(f.bytes_sent),SUM(f.bytes_received)";
    for (const std::string_view prefix : {filter_prefixes[1], filter_prefixes[2]}) {
        const std::string p(prefix);
        const std::string counts = filter_condition(prefix);
        sql += ",SUM(" + counts + "),SUM(CASE WHEN " + counts + " THEN f." + p + "bytes_sent ELSE 0 END),SUM(CASE WHEN " +
               counts + " THEN f." + p + "bytes_received ELSE 0 END)";
    }
    return sql;
}

constexpr const char* traffic_quarter_sums =
    "COUNT(*),SUM(b.bytes_sent),SUM(b.bytes_received),SUM(b.foreground_bytes_sent),"
    "SUM(b.foreground_bytes_received),SUM(b.background_bytes_sent),SUM(b.background_bytes_received)";

std::string flow_quarter_columns() {
    std::string sql = "application_id,quarter_started_utc_100ns";
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        sql += "," + p + "flows," + p + "bytes_sent," + p + "bytes_received," + p + "first_started_utc_100ns," + p +
               "last_activity_utc_100ns";
    }
    return sql;
}

std::string flow_endpoint_columns() {
    std::string sql = "application_id,remote_endpoint_id";
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        sql += "," + p + "flows," + p + "bytes_sent," + p + "bytes_received";
    }
    return sql;
}

constexpr const char* traffic_quarter_columns =
    "application_id,quarter_utc_second,buckets,bytes_sent,bytes_received,foreground_bytes_sent,"
    "foreground_bytes_received,background_bytes_sent,background_bytes_received";

// "INSERT ... VALUES(?1,...,?count)"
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

std::string flow_endpoint_upsert() {
    std::vector<std::string> updates;
    for (const std::string_view prefix : filter_prefixes) {
        const std::string p(prefix);
        updates.push_back(adding(p + "flows"));
        updates.push_back(adding(p + "bytes_sent"));
        updates.push_back(adding(p + "bytes_received"));
    }
    return "INSERT INTO flow_endpoint_rollup(" + flow_endpoint_columns() + ") VALUES(" + placeholders(11) +
           ") ON CONFLICT(application_id,remote_endpoint_id) DO UPDATE SET " + joined(updates) + ";";
}

std::string traffic_quarter_upsert() {
    std::vector<std::string> updates;
    for (const std::string_view column :
         {"buckets", "bytes_sent", "bytes_received", "foreground_bytes_sent", "foreground_bytes_received",
          "background_bytes_sent", "background_bytes_received"}) {
        updates.push_back(adding(column));
    }
    return std::string("INSERT INTO traffic_rollup(") + traffic_quarter_columns + ") VALUES(" + placeholders(9) +
           ") ON CONFLICT(application_id,quarter_utc_second) DO UPDATE SET " + joined(updates) + ";";
}

// Sums one flow quarter again from its rows: ?1 the application, ?2 the quarter's start.
std::string flow_quarter_sum_again() {
    return "INSERT INTO flow_rollup(" + flow_quarter_columns() + ") SELECT f.application_id,?2," + flow_quarter_sums() +
           " FROM network_flow f WHERE f.application_id=?1 AND f.started_utc_100ns>=?2 AND f.started_utc_100ns<?2+" +
           quarter_100ns_text() + " GROUP BY f.application_id;";
}

std::string rebuild_sql() {
    return "DELETE FROM flow_rollup;DELETE FROM flow_endpoint_rollup;DELETE FROM traffic_rollup;"
           "INSERT INTO flow_rollup(" +
           flow_quarter_columns() + ") SELECT f.application_id,f.started_utc_100ns/" + quarter_100ns_text() + "*" +
           quarter_100ns_text() + "," + flow_quarter_sums() +
           " FROM network_flow f WHERE f.started_utc_100ns>=0 GROUP BY 1,2;"
           "INSERT INTO flow_endpoint_rollup(" +
           flow_endpoint_columns() + ") SELECT f.application_id,f.remote_endpoint_id," + flow_endpoint_sums() +
           " FROM network_flow f WHERE f.remote_endpoint_id IS NOT NULL GROUP BY 1,2;"
           "INSERT INTO traffic_rollup(" +
           traffic_quarter_columns + ") SELECT b.application_id,b.utc_second/900*900," + traffic_quarter_sums +
           " FROM traffic_bucket b WHERE b.utc_second>=0 GROUP BY 1,2;"
           "UPDATE rollup_state SET current=1;";
}

bool table_exists(HistoryStore& store, const char* name) {
    StoreStatement statement = store.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?;");
    statement.bind_text(1, name);
    return statement.step();
}

// Rows of the stored collector ids whose flow or session is gone.
void drop_orphaned_origins(HistoryStore& store) {
    if (table_exists(store, "network_flow_origin")) {
        store.exec(
            "DELETE FROM network_flow_origin WHERE NOT EXISTS(SELECT 1 FROM network_flow WHERE "
            "network_flow.id=network_flow_origin.flow_row_id);"
            "DELETE FROM activity_session_origin WHERE NOT EXISTS(SELECT 1 FROM activity_session WHERE "
            "activity_session.id=activity_session_origin.session_row_id);");
    }
}

// Sums kept in 64 bits as SQLite keeps them, without overflow being undefined here.
std::int64_t wrapping_sum(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t negated(std::int64_t value) noexcept {
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value));
}

// A row's sums in each filter; a filter the row does not count in adds nothing.
std::array<RollupSums, 3> flow_sums(const FlowRollupRow& row) {
    return {RollupSums{1, row.bytes_sent, row.bytes_received},
            counters_positive(row.foreground_bytes_sent, row.foreground_bytes_received)
                ? RollupSums{1, row.foreground_bytes_sent, row.foreground_bytes_received}
                : RollupSums{},
            counters_positive(row.background_bytes_sent, row.background_bytes_received)
                ? RollupSums{1, row.background_bytes_sent, row.background_bytes_received}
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

void bind_optional(StoreStatement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind_int64(index, *value);
    } else {
        statement.bind_null(index);
    }
}

bool all_zero(const std::array<RollupSums, 3>& sums) {
    for (const RollupSums& filter : sums) {
        if (filter != RollupSums{}) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool counters_positive(std::int64_t sent, std::int64_t received) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(sent, received, &sum)) {
        return static_cast<double>(sent) + static_cast<double>(received) > 0;
    }
    return sum > 0;
}

void RollupChanges::add_flow(const FlowRollupRow& row, int sign) {
    const std::array<RollupSums, 3> sums = flow_sums(row);
    if (row.started_utc_100ns >= 0) {
        FlowQuarterChange& quarter =
            flow_quarters_[{row.application_id,
                            row.started_utc_100ns / rollup_quarter_100ns * rollup_quarter_100ns}];
        for (int filter = 0; filter < 3; ++filter) {
            if (sums[filter].rows == 0) {
                continue;
            }
            add_sums(quarter.sums[filter], sums[filter], sign);
            if (sign < 0) {
                quarter.sum_again = true;  // the row may have held the earliest start or latest activity
                continue;
            }
            std::optional<std::int64_t>& first = quarter.first_started[filter];
            std::optional<std::int64_t>& last = quarter.last_activity[filter];
            first = first ? std::min(*first, row.started_utc_100ns) : row.started_utc_100ns;
            last = last ? std::max(*last, last_activity(row)) : last_activity(row);
        }
    }
    if (row.remote_endpoint_id) {
        std::array<RollupSums, 3>& endpoint = flow_endpoints_[{row.application_id, *row.remote_endpoint_id}];
        for (int filter = 0; filter < 3; ++filter) {
            add_sums(endpoint[filter], sums[filter], sign);
        }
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
    // The usual change keeps the row's place and only grows it: its counters and its end.
    // Then no quarter needs summing again: the earliest start stays and the latest
    // activity only moves on.
    const bool same_place = before.application_id == after.application_id &&
                            before.remote_endpoint_id == after.remote_endpoint_id &&
                            before.started_utc_100ns == after.started_utc_100ns &&
                            last_activity(after) >= last_activity(before);
    const std::array<RollupSums, 3> old_sums = flow_sums(before);
    const std::array<RollupSums, 3> new_sums = flow_sums(after);
    bool same_filters = true;
    for (int filter = 0; filter < 3; ++filter) {
        same_filters = same_filters && old_sums[filter].rows == new_sums[filter].rows;
    }
    if (!same_place || !same_filters) {
        flow_removed(before);
        flow_added(after);
        return;
    }
    add_flow(after, 1);
    // Only the growth counts: the row itself was counted already.
    if (after.started_utc_100ns >= 0) {
        FlowQuarterChange& quarter =
            flow_quarters_[{after.application_id,
                            after.started_utc_100ns / rollup_quarter_100ns * rollup_quarter_100ns}];
        for (int filter = 0; filter < 3; ++filter) {
            add_sums(quarter.sums[filter], old_sums[filter], -1);
        }
    }
    if (after.remote_endpoint_id) {
        std::array<RollupSums, 3>& endpoint = flow_endpoints_[{after.application_id, *after.remote_endpoint_id}];
        for (int filter = 0; filter < 3; ++filter) {
            add_sums(endpoint[filter], old_sums[filter], -1);
        }
    }
}

void RollupChanges::add_bucket(const BucketRollupRow& row, int sign) {
    if (row.utc_second < 0) {
        return;
    }
    std::array<std::int64_t, 7>& quarter =
        traffic_quarters_[{row.application_id, row.utc_second / rollup_quarter_seconds * rollup_quarter_seconds}];
    const std::int64_t values[] = {1,
                                   row.bytes_sent,
                                   row.bytes_received,
                                   row.foreground_bytes_sent,
                                   row.foreground_bytes_received,
                                   row.background_bytes_sent,
                                   row.background_bytes_received};
    for (std::size_t index = 0; index < quarter.size(); ++index) {
        quarter[index] = wrapping_sum(quarter[index], sign > 0 ? values[index] : negated(values[index]));
    }
}

void RollupChanges::bucket_added(const BucketRollupRow& row) {
    add_bucket(row, 1);
}

void RollupChanges::bucket_changed(const BucketRollupRow& before, const BucketRollupRow& after) {
    if (before != after) {
        add_bucket(before, -1);
        add_bucket(after, 1);
    }
}

void RollupChanges::apply(HistoryStore& store) const {
    if (!flow_quarters_.empty()) {
        StoreStatement upsert = store.prepare(flow_quarter_upsert());
        StoreStatement drop = store.prepare(
            "DELETE FROM flow_rollup WHERE application_id=?1 AND quarter_started_utc_100ns=?2;");
        StoreStatement sum_again = store.prepare(flow_quarter_sum_again());
        for (const auto& [key, change] : flow_quarters_) {
            if (change == FlowQuarterChange{}) {
                continue;
            }
            if (change.sum_again) {
                for (StoreStatement* statement : {&drop, &sum_again}) {
                    statement->bind_int64(1, key.first);
                    statement->bind_int64(2, key.second);
                    statement->step();
                    statement->reset();
                }
                continue;
            }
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
            upsert.step();
            upsert.reset();
        }
    }
    if (!flow_endpoints_.empty()) {
        StoreStatement upsert = store.prepare(flow_endpoint_upsert());
        StoreStatement drop_empty = store.prepare(
            "DELETE FROM flow_endpoint_rollup WHERE application_id=?1 AND remote_endpoint_id=?2 AND flows<=0;");
        for (const auto& [key, sums] : flow_endpoints_) {
            if (all_zero(sums)) {
                continue;
            }
            upsert.bind_int64(1, key.first);
            upsert.bind_int64(2, key.second);
            for (int filter = 0; filter < 3; ++filter) {
                upsert.bind_int64(3 + 3 * filter, sums[filter].rows);
                upsert.bind_int64(4 + 3 * filter, sums[filter].bytes_sent);
                upsert.bind_int64(5 + 3 * filter, sums[filter].bytes_received);
            }
            upsert.step();
            upsert.reset();
            if (sums[0].rows < 0) {
                drop_empty.bind_int64(1, key.first);
                drop_empty.bind_int64(2, key.second);
                drop_empty.step();
                drop_empty.reset();
            }
        }
    }
    if (!traffic_quarters_.empty()) {
        StoreStatement upsert = store.prepare(traffic_quarter_upsert());
        for (const auto& [key, sums] : traffic_quarters_) {
            upsert.bind_int64(1, key.first);
            upsert.bind_int64(2, key.second);
            for (std::size_t index = 0; index < sums.size(); ++index) {
                upsert.bind_int64(static_cast<int>(index) + 3, sums[index]);
            }
            upsert.step();
            upsert.reset();
        }
    }
}

bool rollups_current(HistoryStore& store) {
    if (!table_exists(store, "rollup_state")) {
        return false;
    }
    StoreStatement statement = store.prepare("SELECT current FROM rollup_state WHERE id=1;");
    return statement.step() && statement.column_int64(0) == 1;
}

void bring_rollups_up_to_date(HistoryStore& store) {
    try {
        StoreTransaction transaction(store);
        if (!rollups_current(store)) {
            store.exec(rebuild_sql());
        }
        transaction.commit();
    } catch (const StoreError&) {
        // Rolled back: the rollups stay out of date and every query reads the rows, as
        // before they existed; the next writer open tries again.
    }
}

RollupPrune::RollupPrune(HistoryStore& store, std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds)
    : store_(store),
      current_(rollups_current(store)),
      cutoff_unix_seconds_(static_cast<std::int64_t>(
          std::min<std::uint64_t>(cutoff_unix_seconds, std::numeric_limits<std::int64_t>::max()))) {
    if (!current_) {
        return;
    }
    const auto cutoff = static_cast<std::int64_t>(
        std::min<std::uint64_t>(cutoff_utc_100ns, std::numeric_limits<std::int64_t>::max()));
    const std::string endpoint_sums_columns = [] {
        std::string columns;
        for (const std::string_view prefix : filter_prefixes) {
            const std::string p(prefix);
            columns += "," + p + "flows INTEGER NOT NULL," + p + "bytes_sent INTEGER NOT NULL," + p +
                       "bytes_received INTEGER NOT NULL";
        }
        return columns;
    }();
    store_.exec(
        "CREATE TEMP TABLE IF NOT EXISTS pruned_flow_quarter(application_id INTEGER NOT NULL,quarter INTEGER NOT "
        "NULL,PRIMARY KEY(application_id,quarter)) WITHOUT ROWID;"
        "CREATE TEMP TABLE IF NOT EXISTS pruned_flow_endpoint(application_id INTEGER NOT NULL,"
        "remote_endpoint_id INTEGER NOT NULL" +
        endpoint_sums_columns +
        ",PRIMARY KEY(application_id,remote_endpoint_id)) WITHOUT ROWID;"
        "DELETE FROM temp.pruned_flow_quarter;DELETE FROM temp.pruned_flow_endpoint;");
    const std::string pruned = " FROM network_flow f WHERE f.ended_utc_100ns IS NOT NULL AND f.ended_utc_100ns<?1";
    for (const std::string& sql :
         {"INSERT INTO temp.pruned_flow_quarter SELECT DISTINCT f.application_id,f.started_utc_100ns/" +
              quarter_100ns_text() + "*" + quarter_100ns_text() + pruned + " AND f.started_utc_100ns>=0;",
          "INSERT INTO temp.pruned_flow_endpoint SELECT f.application_id,f.remote_endpoint_id," +
              flow_endpoint_sums() + pruned + " AND f.remote_endpoint_id IS NOT NULL GROUP BY 1,2;"}) {
        StoreStatement statement = store_.prepare(sql);
        statement.bind_int64(1, cutoff);
        statement.step();
    }
}

void RollupPrune::finish() {
    drop_orphaned_origins(store_);
    if (!current_) {
        return;
    }
    std::vector<std::string> subtractions;
    for (const std::string_view prefix : filter_prefixes) {
        for (const std::string_view name : {"flows", "bytes_sent", "bytes_received"}) {
            const std::string column = std::string(prefix) + std::string(name);
            subtractions.push_back(column + "=e." + column + "-d." + column);
        }
    }
    store_.exec("UPDATE flow_endpoint_rollup AS e SET " + joined(subtractions) +
                " FROM temp.pruned_flow_endpoint AS d WHERE e.application_id=d.application_id AND "
                "e.remote_endpoint_id=d.remote_endpoint_id;"
                "DELETE FROM flow_endpoint_rollup WHERE flows<=0 AND (application_id,remote_endpoint_id) IN "
                "(SELECT application_id,remote_endpoint_id FROM temp.pruned_flow_endpoint);"
                "DELETE FROM flow_rollup WHERE (application_id,quarter_started_utc_100ns) IN "
                "(SELECT application_id,quarter FROM temp.pruned_flow_quarter);"
                "INSERT INTO flow_rollup(" +
                flow_quarter_columns() + ") SELECT k.application_id,k.quarter," + flow_quarter_sums() +
                " FROM temp.pruned_flow_quarter k JOIN network_flow f ON f.application_id=k.application_id AND "
                "f.started_utc_100ns>=k.quarter AND f.started_utc_100ns<k.quarter+" +
                quarter_100ns_text() +
                " GROUP BY 1,2;"
                "DELETE FROM temp.pruned_flow_quarter;DELETE FROM temp.pruned_flow_endpoint;");
    if (cutoff_unix_seconds_ <= 0) {
        return;
    }
    // Quarters wholly before the cutoff went with their buckets; the one the cutoff falls
    // in keeps the buckets from the cutoff on.
    StoreStatement drop = store_.prepare(
        "DELETE FROM traffic_rollup WHERE application_id IN (SELECT id FROM application) AND "
        "quarter_utc_second<?1;");
    drop.bind_int64(1, cutoff_unix_seconds_);
    drop.step();
    const std::int64_t quarter = cutoff_unix_seconds_ / rollup_quarter_seconds * rollup_quarter_seconds;
    if (quarter != cutoff_unix_seconds_) {
        StoreStatement sum_again = store_.prepare(std::string("INSERT INTO traffic_rollup(") +
                                                  traffic_quarter_columns + ") SELECT b.application_id,?1," +
                                                  traffic_quarter_sums +
                                                  " FROM traffic_bucket b WHERE b.utc_second>=?1 AND "
                                                  "b.utc_second<?1+900 GROUP BY b.application_id;");
        sum_again.bind_int64(1, quarter);
        sum_again.step();
    }
}

void rebuild_rollups_after_clear(HistoryStore& store) {
    drop_orphaned_origins(store);
    if (table_exists(store, "rollup_state")) {
        store.exec(rebuild_sql());
    }
}

}  // namespace vantrel
