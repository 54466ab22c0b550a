// The additions beside the history schema: rollups, the triggers that guard them, the
// collector ids of stored records and the indexes of the cross-application queries.
#include "agent/store/rows/schema_additions.h"

#include <string>

#include "agent/store/rows/history_rollups.h"
#include "agent/store/sqlite/history_connection.h"

namespace vantrel {
namespace {

// rollup_state.current: 5 while the rollups hold every flow and bucket, 6 while the writer
// builds them, 0 when out of date (the triggers below set it whatever it was); 1 to 4 are
// what earlier builds write for the same (see history_rollups.cpp). Its generation, added
// below to the table as earlier builds made it, counts the builds begun and the prunes and
// clears that may come between a build's rounds (see RollupRebuild); its build_source (0
// flows, 1 buckets, 2 done) and build_after (the last row id summed of that table), added
// below too, say how far the build came.
constexpr const char* rollup_tables =
    "CREATE TABLE IF NOT EXISTS rollup_state(id INTEGER PRIMARY KEY CHECK(id=1),current INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO rollup_state(id,current) VALUES(1,0);"
    "CREATE TABLE IF NOT EXISTS traffic_rollup(application_id INTEGER NOT NULL,quarter_utc_second INTEGER NOT NULL,"
    "buckets INTEGER NOT NULL,bytes_sent INTEGER NOT NULL,bytes_received INTEGER NOT NULL,"
    "foreground_bytes_sent INTEGER NOT NULL,foreground_bytes_received INTEGER NOT NULL,"
    "background_bytes_sent INTEGER NOT NULL,background_bytes_received INTEGER NOT NULL,"
    "PRIMARY KEY(application_id,quarter_utc_second)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS flow_rollup(application_id INTEGER NOT NULL,"
    "quarter_started_utc_100ns INTEGER NOT NULL,flows INTEGER NOT NULL,bytes_sent INTEGER NOT NULL,"
    "bytes_received INTEGER NOT NULL,first_started_utc_100ns INTEGER,last_activity_utc_100ns INTEGER,"
    "foreground_flows INTEGER NOT NULL,foreground_bytes_sent INTEGER NOT NULL,"
    "foreground_bytes_received INTEGER NOT NULL,foreground_first_started_utc_100ns INTEGER,"
    "foreground_last_activity_utc_100ns INTEGER,background_flows INTEGER NOT NULL,"
    "background_bytes_sent INTEGER NOT NULL,background_bytes_received INTEGER NOT NULL,"
    "background_first_started_utc_100ns INTEGER,background_last_activity_utc_100ns INTEGER,"
    "PRIMARY KEY(application_id,quarter_started_utc_100ns)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS flow_endpoint_rollup(application_id INTEGER NOT NULL,"
    "remote_endpoint_id INTEGER NOT NULL,flows INTEGER NOT NULL,bytes_sent INTEGER NOT NULL,"
    "bytes_received INTEGER NOT NULL,foreground_flows INTEGER NOT NULL,foreground_bytes_sent INTEGER NOT NULL,"
    "foreground_bytes_received INTEGER NOT NULL,background_flows INTEGER NOT NULL,"
    "background_bytes_sent INTEGER NOT NULL,background_bytes_received INTEGER NOT NULL,"
    "PRIMARY KEY(application_id,remote_endpoint_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS traffic_minute_rollup(application_id INTEGER NOT NULL,"
    "minute_utc_second INTEGER NOT NULL,buckets INTEGER NOT NULL,bytes_sent INTEGER NOT NULL,"
    "bytes_received INTEGER NOT NULL,foreground_bytes_sent INTEGER NOT NULL,foreground_bytes_received INTEGER NOT NULL,"
    "background_bytes_sent INTEGER NOT NULL,background_bytes_received INTEGER NOT NULL,"
    "PRIMARY KEY(application_id,minute_utc_second)) WITHOUT ROWID;";

// The endpoint rollups per day and per week, of one shape.
std::string endpoint_span_tables() {
    std::string sql;
    for (const EndpointSpanRollup* rollup : endpoint_span_rollups) {
        const std::string key = std::string("application_id,") + rollup->start_column + ",remote_endpoint_id";
        sql += std::string("CREATE TABLE IF NOT EXISTS ") + rollup->table + "(application_id INTEGER NOT NULL," +
               rollup->start_column +
               " INTEGER NOT NULL,remote_endpoint_id INTEGER NOT NULL,flows INTEGER NOT NULL,bytes_sent INTEGER NOT "
               "NULL,bytes_received INTEGER NOT NULL,foreground_flows INTEGER NOT NULL,foreground_bytes_sent INTEGER "
               "NOT NULL,foreground_bytes_received INTEGER NOT NULL,background_flows INTEGER NOT NULL,"
               "background_bytes_sent INTEGER NOT NULL,background_bytes_received INTEGER NOT NULL,PRIMARY KEY(" +
               key + ")) WITHOUT ROWID;";
    }
    return sql;
}

// An application's endpoints in the order of its top list of all traffic: the busiest
// first, then those with more flows, then by id, as the plain statement orders its groups.
// The lists of foreground or background traffic only sort the application's endpoints
// when asked, which spares every persistence step the upkeep of two more indexes.
constexpr const char* endpoint_rollup_index =
    "CREATE INDEX IF NOT EXISTS ix_flow_endpoint_rollup_busiest ON flow_endpoint_rollup(application_id,"
    "(bytes_sent+bytes_received) DESC,flows DESC,remote_endpoint_id);";

// Only the columns the rollups sum: an earlier build closing the rows an earlier run left
// open changes the end of flows, which counts; its updates of other columns do not.
constexpr const char* rollup_guards =
    "CREATE TRIGGER IF NOT EXISTS rollups_after_network_flow_insert AFTER INSERT ON network_flow "
    "BEGIN UPDATE rollup_state SET current=0 WHERE current<>0; END;"
    "CREATE TRIGGER IF NOT EXISTS rollups_after_network_flow_delete AFTER DELETE ON network_flow "
    "BEGIN UPDATE rollup_state SET current=0 WHERE current<>0; END;"
    "CREATE TRIGGER IF NOT EXISTS rollups_after_network_flow_update AFTER UPDATE OF application_id,"
    "remote_endpoint_id,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,foreground_bytes_sent,"
    "foreground_bytes_received,background_bytes_sent,background_bytes_received ON network_flow "
    "BEGIN UPDATE rollup_state SET current=0 WHERE current<>0; END;"
    "CREATE TRIGGER IF NOT EXISTS rollups_after_traffic_bucket_insert AFTER INSERT ON traffic_bucket "
    "BEGIN UPDATE rollup_state SET current=0 WHERE current<>0; END;"
    "CREATE TRIGGER IF NOT EXISTS rollups_after_traffic_bucket_delete AFTER DELETE ON traffic_bucket "
    "BEGIN UPDATE rollup_state SET current=0 WHERE current<>0; END;"
    "CREATE TRIGGER IF NOT EXISTS rollups_after_traffic_bucket_update AFTER UPDATE OF application_id,utc_second,"
    "bytes_sent,bytes_received,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
    "background_bytes_received ON traffic_bucket "
    "BEGIN UPDATE rollup_state SET current=0 WHERE current<>0; END;";

// A damaged database's salvage, as the new database keeps it: its report (until a desktop has
// shown it: `shown`), and, while it goes on, the last row id carried of each table and the
// indexes it dropped until it ends (see history_carry_over.h).
constexpr const char* salvage_tables =
    "CREATE TABLE IF NOT EXISTS salvage_report(id INTEGER PRIMARY KEY,backup_path TEXT NOT NULL,rows_held INTEGER,"
    "rows_carried INTEGER NOT NULL,rows_left_out INTEGER NOT NULL,rows_unreadable INTEGER NOT NULL,failure TEXT NOT "
    "NULL,migrated_from INTEGER,completed_utc_100ns INTEGER,shown INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS salvage_progress(table_name TEXT PRIMARY KEY,last_rowid INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS salvage_index(name TEXT PRIMARY KEY,sql TEXT NOT NULL);";

constexpr const char* origin_tables =
    "CREATE TABLE IF NOT EXISTS network_flow_origin(agent_pid INTEGER NOT NULL,"
    "agent_start_utc_100ns INTEGER NOT NULL,flow_id INTEGER NOT NULL,flow_row_id INTEGER NOT NULL,"
    "PRIMARY KEY(agent_pid,agent_start_utc_100ns,flow_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS activity_session_origin(agent_pid INTEGER NOT NULL,"
    "agent_start_utc_100ns INTEGER NOT NULL,session_id INTEGER NOT NULL,session_row_id INTEGER NOT NULL,"
    "PRIMARY KEY(agent_pid,agent_start_utc_100ns,session_id)) WITHOUT ROWID;";

// Recent activity pages sessions of every application by their start, finds the ones that
// began before its range by their end, and the open ones apart. The open sessions and flows
// are also what every writer's open closes, the last persistence at a stop too: found by
// their own small index rather than by a scan of months of rows.
constexpr const char* query_indexes =
    "CREATE INDEX IF NOT EXISTS ix_activity_session_started ON activity_session(started_utc_100ns,id);"
    "CREATE INDEX IF NOT EXISTS ix_activity_session_ended_started ON "
    "activity_session(ended_utc_100ns,started_utc_100ns) WHERE ended_utc_100ns IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS ix_activity_session_open ON activity_session(started_utc_100ns) "
    "WHERE ended_utc_100ns IS NULL;"
    "CREATE INDEX IF NOT EXISTS ix_network_flow_open ON network_flow(started_utc_100ns) "
    "WHERE ended_utc_100ns IS NULL;";

}  // namespace

void create_schema_additions(HistoryConnection& store) {
    store.exec(rollup_tables);
    if (!rollups_count_generations(store)) {
        store.exec("ALTER TABLE rollup_state ADD COLUMN generation INTEGER NOT NULL DEFAULT 0;");
    }
    if (!rollups_count_rounds(store)) {
        store.exec(
            "ALTER TABLE rollup_state ADD COLUMN build_source INTEGER NOT NULL DEFAULT 0;"
            "ALTER TABLE rollup_state ADD COLUMN build_after INTEGER;");
    }
    store.exec(endpoint_span_tables());
    // A file of a build from before this index has its rollups summed anew at this open:
    // emptied first, the endpoint rollup gets its index at once instead of holding the write
    // lock while it is built over a month of endpoints.
    if (store.query_int64("SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                          "name='ix_flow_endpoint_rollup_busiest';") == 0) {
        store.exec("UPDATE rollup_state SET current=0;DELETE FROM flow_endpoint_rollup;");
    }
    store.exec(endpoint_rollup_index);
    store.exec(rollup_guards);
    store.exec(origin_tables);
    store.exec(salvage_tables);
    store.exec(query_indexes);
}

}  // namespace vantrel
