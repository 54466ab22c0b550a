// The history database's schema steps, and how a connection takes them.
#include "agent/store/rows/schema_migrations.h"

#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"

namespace vantrel {
namespace {

void add_column_if_missing(HistoryConnection& history, const SchemaColumn& column) {
    if (history.query_int64(column_check_sql(column)) == 0) {
        history.exec(column_addition_sql(column));
    }
}

// Another connection may upgrade the same file at the same moment (the agent's storage
// thread beside a reader of another process): a step runs only when, under the write lock,
// the file is still at the version before it.
void apply_schema_step(HistoryConnection& history, const SchemaStep& step, int version) {
    const auto still_due = [&] { return history.query_int64("PRAGMA user_version;") == version - 1; };
    if (!step.batch.empty()) {
        // The batch begins its own transaction; it is begun here, before the check.
        constexpr std::string_view begin = "BEGIN IMMEDIATE;";
        history.exec(std::string(begin));
        if (!still_due()) {
            history.exec("ROLLBACK;");
            return;
        }
        history.exec(std::string(step.batch.substr(step.batch.starts_with(begin) ? begin.size() : 0)));
        return;
    }
    StoreTransaction transaction(history);
    if (!still_due()) {
        return;
    }
    if (!step.first.empty()) {
        history.exec(std::string(step.first));
    }
    for (const SchemaColumn& column : step.columns) {
        add_column_if_missing(history, column);
    }
    history.exec(std::string(step.closing));
    transaction.commit();
}

// Step 7 adds the foreground, background and unknown byte counters to every table that
// counts bytes, then the flow's last foreground state.
std::vector<SchemaColumn> step7_columns() {
    static constexpr std::string_view counters[] = {"foreground_bytes_sent", "foreground_bytes_received",
                                                    "background_bytes_sent", "background_bytes_received",
                                                    "unknown_bytes_sent",    "unknown_bytes_received"};
    static constexpr std::string_view tables[] = {"network_flow", "activity_session", "traffic_bucket"};
    std::vector<SchemaColumn> columns;
    for (const std::string_view counter : counters) {
        for (const std::string_view table : tables) {
            columns.push_back({table, counter, "INTEGER NOT NULL DEFAULT 0"});
        }
    }
    columns.push_back({"network_flow", "last_foreground_state", "INTEGER NOT NULL DEFAULT 0"});
    return columns;
}

}  // namespace

const std::vector<SchemaStep>& schema_steps() {
    static const std::vector<SchemaStep> steps = {
        // to version 1
        SchemaStep{.batch =
                       "BEGIN IMMEDIATE;"
                       "CREATE TABLE process_instance(id INTEGER PRIMARY KEY,pid INTEGER NOT NULL,start_utc_100ns "
                       "INTEGER NOT NULL,image_path TEXT,user_name TEXT);"
                       "CREATE TABLE application(id INTEGER PRIMARY KEY,application_key TEXT NOT NULL "
                       "UNIQUE,display_name TEXT,publisher TEXT,package_family_name TEXT);"
                       "CREATE TABLE remote_endpoint(id INTEGER PRIMARY KEY,family INTEGER NOT NULL,address BLOB NOT "
                       "NULL,scope_id INTEGER NOT NULL,port INTEGER NOT NULL,UNIQUE(family,address,scope_id,port));"
                       "CREATE TABLE network_flow(id INTEGER PRIMARY KEY,process_instance_id INTEGER NOT "
                       "NULL,application_id INTEGER NOT NULL,remote_endpoint_id INTEGER,protocol INTEGER NOT "
                       "NULL,started_utc_100ns INTEGER NOT NULL,ended_utc_100ns INTEGER,bytes_sent INTEGER NOT "
                       "NULL,bytes_received INTEGER NOT NULL,confidence INTEGER NOT NULL);"
                       "CREATE TABLE activity_session(id INTEGER PRIMARY KEY,application_id INTEGER NOT "
                       "NULL,started_utc_100ns INTEGER NOT NULL,ended_utc_100ns INTEGER,bytes_sent INTEGER NOT "
                       "NULL,bytes_received INTEGER NOT NULL);"
                       "CREATE TABLE traffic_bucket(application_id INTEGER NOT NULL,utc_second INTEGER NOT "
                       "NULL,bucket_seconds INTEGER NOT NULL,bytes_sent INTEGER NOT NULL,bytes_received INTEGER NOT "
                       "NULL,PRIMARY KEY(application_id,utc_second,bucket_seconds));"
                       "CREATE TABLE observation(id INTEGER PRIMARY KEY,flow_id INTEGER,utc_100ns INTEGER NOT "
                       "NULL,kind INTEGER NOT NULL,confidence INTEGER NOT NULL);"
                       "CREATE TABLE collector_health(utc_100ns INTEGER PRIMARY KEY,etw_active INTEGER NOT "
                       "NULL,input_events INTEGER NOT NULL,dropped_events INTEGER NOT NULL,parse_failures INTEGER NOT "
                       "NULL,snapshot_failures INTEGER NOT NULL);"
                       "PRAGMA user_version=1;"
                       " COMMIT;"},
        // to version 2
        SchemaStep{.batch =
                       "BEGIN IMMEDIATE;"
                       "CREATE INDEX IF NOT EXISTS ix_network_flow_application_started ON "
                       "network_flow(application_id,started_utc_100ns DESC);"
                       "CREATE INDEX IF NOT EXISTS ix_network_flow_process_started ON "
                       "network_flow(process_instance_id,started_utc_100ns DESC);"
                       "CREATE INDEX IF NOT EXISTS ix_activity_session_application_started ON "
                       "activity_session(application_id,started_utc_100ns DESC);"
                       "CREATE INDEX IF NOT EXISTS ix_traffic_bucket_utc ON traffic_bucket(utc_second,bucket_seconds);"
                       "PRAGMA user_version=2;"
                       " COMMIT;"},
        // to version 3
        SchemaStep{.columns = {{"network_flow", "closure_reason", "INTEGER NOT NULL DEFAULT 0"},
                               {"activity_session", "closure_reason", "INTEGER NOT NULL DEFAULT 0"}},
                   .closing = "PRAGMA user_version=3;"},
        // to version 4
        SchemaStep{.batch = "BEGIN IMMEDIATE;"
                            "CREATE UNIQUE INDEX IF NOT EXISTS ux_process_instance_identity ON "
                            "process_instance(pid,start_utc_100ns);"
                            "PRAGMA user_version=4;"
                            " COMMIT;"},
        // to version 5
        SchemaStep{.batch =
                       "BEGIN IMMEDIATE;"
                       "DELETE FROM network_flow WHERE id NOT IN (SELECT MAX(id) FROM network_flow GROUP BY "
                       "process_instance_id,application_id,IFNULL(remote_endpoint_id,0),protocol,started_utc_100ns);"
                       "DELETE FROM activity_session WHERE id NOT IN (SELECT MAX(id) FROM activity_session GROUP BY "
                       "application_id,started_utc_100ns);"
                       "CREATE UNIQUE INDEX IF NOT EXISTS ux_network_flow_observation ON "
                       "network_flow(process_instance_id,application_id,IFNULL(remote_endpoint_id,0),protocol,started_"
                       "utc_100ns);"
                       "CREATE UNIQUE INDEX IF NOT EXISTS ux_activity_session_observation ON "
                       "activity_session(application_id,started_utc_100ns);"
                       "PRAGMA user_version=5;"
                       " COMMIT;"},
        // to version 6
        SchemaStep{.columns = {{"process_instance", "parent_pid", "INTEGER"},
                               {"process_instance", "exit_utc_100ns", "INTEGER"}},
                   .closing = "PRAGMA user_version=6;"},
        // to version 7
        SchemaStep{.columns = step7_columns(),
                   .closing =
                       "CREATE TABLE IF NOT EXISTS foreground_interval(id INTEGER PRIMARY KEY,process_instance_id "
                       "INTEGER NOT NULL,state INTEGER NOT NULL,started_utc_100ns INTEGER NOT NULL,ended_utc_100ns "
                       "INTEGER,UNIQUE(process_instance_id,state,started_utc_100ns));"
                       "PRAGMA user_version=7;"},
        // to version 8
        SchemaStep{.columns = {{"network_flow", "local_endpoint_id", "INTEGER"}},
                   .closing = "DROP INDEX IF EXISTS ux_network_flow_observation;"
                              "CREATE UNIQUE INDEX ux_network_flow_observation ON "
                              "network_flow(process_instance_id,application_id,IFNULL(local_endpoint_id,0),IFNULL("
                              "remote_endpoint_id,0),protocol,started_utc_100ns);"
                              "PRAGMA user_version=8;"},
        // to version 9: drops rows after 2100-01-01. Buckets of this age are still keyed by
        // seconds since 1601, so those within 2100 in that reckoning stay for step 10 to convert.
        SchemaStep{.batch = "BEGIN IMMEDIATE;"
                            "DELETE FROM observation WHERE utc_100ns>157469184000000000;"
                            "DELETE FROM network_flow WHERE started_utc_100ns>157469184000000000 OR "
                            "ended_utc_100ns>157469184000000000;"
                            "DELETE FROM activity_session WHERE started_utc_100ns>157469184000000000 OR "
                            "ended_utc_100ns>157469184000000000;"
                            "DELETE FROM traffic_bucket WHERE utc_second>4102444800 AND NOT (utc_second>=11644473600 "
                            "AND utc_second<=15746918400);"
                            "PRAGMA user_version=9;"
                            " COMMIT;"},
        // to version 10: rekeys buckets from seconds since 1601 to Unix seconds, merging any
        // that meet on one key.
        SchemaStep{
            .batch =
                "BEGIN IMMEDIATE;"
                "CREATE TEMP TABLE traffic_bucket_v10 AS SELECT application_id,CASE WHEN utc_second>=11644473600 THEN "
                "utc_second-11644473600 ELSE utc_second END AS "
                "utc_second,bucket_seconds,bytes_sent,bytes_received,foreground_bytes_sent,foreground_bytes_received,"
                "background_bytes_sent,background_bytes_received,unknown_bytes_sent,unknown_bytes_received FROM "
                "traffic_bucket WHERE utc_second<=4102444800 OR (utc_second>=11644473600 AND utc_second<=15746918400);"
                "DELETE FROM traffic_bucket;"
                "INSERT INTO "
                "traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,foreground_bytes_"
                "sent,foreground_bytes_received,background_bytes_sent,background_bytes_received,unknown_bytes_sent,"
                "unknown_bytes_received) SELECT "
                "application_id,utc_second,bucket_seconds,MAX(bytes_sent),MAX(bytes_received),MAX(foreground_bytes_"
                "sent),MAX(foreground_bytes_received),MAX(background_bytes_sent),MAX(background_bytes_received),MAX("
                "unknown_bytes_sent),MAX(unknown_bytes_received) FROM traffic_bucket_v10 GROUP BY "
                "application_id,utc_second,bucket_seconds;"
                "DROP TABLE traffic_bucket_v10;"
                "PRAGMA user_version=10;"
                " COMMIT;"},
        // to version 11
        SchemaStep{.columns = {{"network_flow", "attribution_evidence", "INTEGER NOT NULL DEFAULT 0"},
                               {"process_instance", "parent_start_utc_100ns", "INTEGER"}},
                   .closing = "PRAGMA user_version=11;"},
        // to version 12
        SchemaStep{
            .batch =
                "BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS network_policy(policy_id TEXT PRIMARY KEY,scope INTEGER NOT "
                "NULL,application_key TEXT NOT NULL,display_name TEXT NOT NULL,target_family INTEGER NOT NULL DEFAULT "
                "0,target_address BLOB NOT NULL DEFAULT X'',desired_state INTEGER NOT NULL,created_utc_100ns INTEGER "
                "NOT NULL,updated_utc_100ns INTEGER NOT NULL,source_surface TEXT NOT NULL,enforcement_state INTEGER "
                "NOT NULL,last_error_code INTEGER NOT NULL DEFAULT 0,last_error_message TEXT NOT NULL DEFAULT "
                "'',last_attempt_utc_100ns INTEGER NOT NULL DEFAULT 0,filter_count INTEGER NOT NULL DEFAULT 0);"
                "CREATE TABLE IF NOT EXISTS network_policy_subject(policy_id TEXT NOT NULL,subject_type INTEGER NOT "
                "NULL,canonical_image_path TEXT NOT NULL,display_path TEXT NOT NULL,PRIMARY "
                "KEY(policy_id,canonical_image_path),FOREIGN KEY(policy_id) REFERENCES network_policy(policy_id) ON "
                "DELETE CASCADE);"
                "CREATE INDEX IF NOT EXISTS ix_network_policy_enabled ON "
                "network_policy(desired_state,created_utc_100ns);"
                "CREATE INDEX IF NOT EXISTS ix_network_policy_application ON "
                "network_policy(application_key,desired_state);"
                "CREATE INDEX IF NOT EXISTS ix_network_policy_subject_path ON "
                "network_policy_subject(canonical_image_path);"
                "PRAGMA user_version=12;"
                " COMMIT;"},
        // to version 13
        SchemaStep{.columns = {{"collector_health", "snapshot_available", "INTEGER NOT NULL DEFAULT 0"}},
                   .closing =
                       "CREATE TABLE IF NOT EXISTS collection_gap(id INTEGER PRIMARY KEY,reason TEXT NOT "
                       "NULL,started_utc_100ns INTEGER NOT NULL,recovered_utc_100ns INTEGER);"
                       "CREATE INDEX IF NOT EXISTS ix_collection_gap_started ON collection_gap(started_utc_100ns DESC);"
                       "CREATE UNIQUE INDEX IF NOT EXISTS ux_collection_gap_open_reason ON collection_gap(reason) "
                       "WHERE recovered_utc_100ns IS NULL;"
                       "PRAGMA user_version=13;"},
        // to version 14
        SchemaStep{
            .batch = "BEGIN IMMEDIATE;"
                     "CREATE TABLE IF NOT EXISTS product_setting(key TEXT PRIMARY KEY,integer_value INTEGER NOT NULL);"
                     "INSERT OR IGNORE INTO product_setting(key,integer_value) VALUES('historyRetentionDays',30);"
                     "PRAGMA user_version=14;"
                     " COMMIT;"},
        // to version 15
        SchemaStep{.batch = "BEGIN IMMEDIATE;"
                            "CREATE INDEX IF NOT EXISTS ix_observation_utc ON observation(utc_100ns);"
                            "CREATE INDEX IF NOT EXISTS ix_network_flow_ended ON network_flow(ended_utc_100ns) WHERE "
                            "ended_utc_100ns IS NOT NULL;"
                            "CREATE INDEX IF NOT EXISTS ix_network_flow_local_endpoint ON "
                            "network_flow(local_endpoint_id) WHERE local_endpoint_id IS NOT NULL;"
                            "CREATE INDEX IF NOT EXISTS ix_network_flow_remote_endpoint ON "
                            "network_flow(remote_endpoint_id) WHERE remote_endpoint_id IS NOT NULL;"
                            "CREATE INDEX IF NOT EXISTS ix_activity_session_ended ON activity_session(ended_utc_100ns) "
                            "WHERE ended_utc_100ns IS NOT NULL;"
                            "CREATE INDEX IF NOT EXISTS ix_foreground_interval_ended ON "
                            "foreground_interval(ended_utc_100ns) WHERE ended_utc_100ns IS NOT NULL;"
                            "CREATE INDEX IF NOT EXISTS ix_collection_gap_recovered ON "
                            "collection_gap(recovered_utc_100ns) WHERE recovered_utc_100ns IS NOT NULL;"
                            "PRAGMA user_version=15;"
                            " COMMIT;"},
        // to version 16
        SchemaStep{.columns = {{"network_flow", "accessed_domains", "TEXT NOT NULL DEFAULT ''"}},
                   .closing = "PRAGMA user_version=16;"},
        // to version 17
        SchemaStep{
            .first =
                "CREATE TABLE IF NOT EXISTS historical_icon(icon_hash TEXT PRIMARY KEY,byte_size INTEGER NOT NULL);"
                "CREATE TABLE IF NOT EXISTS application_snapshot(id INTEGER PRIMARY KEY,application_id INTEGER NOT "
                "NULL,image_path TEXT NOT NULL,display_name TEXT NOT NULL,publisher TEXT NOT NULL,product_version TEXT "
                "NOT NULL,signature_status INTEGER NOT NULL,icon_hash TEXT NOT NULL,icon_path TEXT NOT "
                "NULL,completeness INTEGER NOT NULL,FOREIGN KEY(application_id) REFERENCES "
                "application(id),UNIQUE(application_id,image_path,display_name,publisher,product_version,signature_"
                "status,icon_hash,completeness));",
            .columns = {{"activity_session", "application_snapshot_id", "INTEGER"},
                        {"activity_session", "snapshot_completeness", "INTEGER NOT NULL DEFAULT 0"}},
            .closing =
                "CREATE INDEX IF NOT EXISTS ix_application_snapshot_application ON "
                "application_snapshot(application_id);"
                "CREATE INDEX IF NOT EXISTS ix_activity_session_snapshot ON activity_session(application_snapshot_id);"
                "PRAGMA user_version=17;"},
    };
    return steps;
}

std::string column_check_sql(const SchemaColumn& column) {
    std::string sql = "SELECT count(*) FROM pragma_table_info('";
    sql += column.table;
    sql += "') WHERE name='";
    sql += column.name;
    sql += "';";
    return sql;
}

std::string column_addition_sql(const SchemaColumn& column) {
    std::string sql = "ALTER TABLE ";
    sql += column.table;
    sql += " ADD COLUMN ";
    sql += column.name;
    sql += ' ';
    sql += column.definition;
    sql += ';';
    return sql;
}

void migrate_schema(HistoryConnection& history, int target_version, const std::function<void(int)>& migrating) {
    const int version = std::stoi(history.query_text("PRAGMA user_version;"));
    if (version > current_schema_version) {
        throw NewerSchemaError();
    }
    if (version < 0) {
        return;
    }
    if (version < target_version && migrating) {
        migrating(version);
    }
    const std::vector<SchemaStep>& steps = schema_steps();
    for (int next = version + 1; next <= target_version; ++next) {
        apply_schema_step(history, steps[static_cast<std::size_t>(next - 1)], next);
    }
}

}  // namespace vantrel
