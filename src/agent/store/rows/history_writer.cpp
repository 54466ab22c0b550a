// The history writer: one transaction per collector snapshot, writing only what changed.
#include "agent/store/rows/history_writer.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <set>
#include <stdexcept>
#include <system_error>

#include "agent/identity/process_identity_query.h"
#include "agent/identity/system_time.h"
#include "agent/store/rows/history_icon_file.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/storage_text.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/sqlite/store_transaction.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_cached_endpoints = 0x10000;

constexpr const char* insert_process_sql =
    "INSERT INTO process_instance(pid,start_utc_100ns,image_path,user_name,parent_pid,parent_start_utc_100ns,"
    "exit_utc_100ns) VALUES(?,?,?,?,?,?,?) ON CONFLICT(pid,start_utc_100ns) DO UPDATE SET "
    "image_path=COALESCE(excluded.image_path,process_instance.image_path),"
    "user_name=COALESCE(excluded.user_name,process_instance.user_name),"
    "parent_pid=COALESCE(excluded.parent_pid,process_instance.parent_pid),"
    "parent_start_utc_100ns=COALESCE(excluded.parent_start_utc_100ns,process_instance.parent_start_utc_100ns),"
    "exit_utc_100ns=COALESCE(excluded.exit_utc_100ns,process_instance.exit_utc_100ns);";

// The flow statements bind the key columns as ?1 to ?6 (process, application, local and
// remote endpoint, protocol, start), the other stored columns as ?7 to ?20 and the row id
// as ?21; the update of the key columns names the row's current key as ?22 to ?27.
//
// A flow without a row of its own. A key that is another row's leaves that row alone.
constexpr const char* insert_flow_sql =
    "INSERT INTO network_flow(process_instance_id,application_id,local_endpoint_id,remote_endpoint_id,protocol,"
    "started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence,attribution_evidence,closure_reason,"
    "last_foreground_state,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
    "background_bytes_received,unknown_bytes_sent,unknown_bytes_received,accessed_domains) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20) ON CONFLICT DO NOTHING;";

// A flow whose key columns changed: re-keying, identity completion and an earlier start
// change them after the first write. Nothing changes when the row is gone (pruned or
// cleared), has other key columns than this writer knows, or when the new key is another
// row's.
constexpr const char* update_flow_key_sql =
    "UPDATE OR IGNORE network_flow SET process_instance_id=?1,application_id=?2,local_endpoint_id=?3,"
    "remote_endpoint_id=?4,protocol=?5,started_utc_100ns=?6,ended_utc_100ns=?7,bytes_sent=?8,bytes_received=?9,"
    "confidence=?10,attribution_evidence=?11,closure_reason=?12,last_foreground_state=?13,"
    "foreground_bytes_sent=?14,foreground_bytes_received=?15,background_bytes_sent=?16,"
    "background_bytes_received=?17,unknown_bytes_sent=?18,unknown_bytes_received=?19,accessed_domains=?20 "
    "WHERE id=?21 AND process_instance_id=?22 AND application_id=?23 AND IFNULL(local_endpoint_id,0)=?24 AND "
    "IFNULL(remote_endpoint_id,0)=?25 AND protocol=?26 AND started_utc_100ns=?27;";

// The usual change of a flow written before: its counters, end and domains, with the key
// columns as they are. Leaving those out keeps the flow's indexes untouched, so a step
// dirties only the table pages of the changed rows. The key in the condition makes sure
// the row is still the flow's: a pruned row's id may have gone to another flow since.
constexpr const char* update_flow_values_sql =
    "UPDATE network_flow SET ended_utc_100ns=?7,bytes_sent=?8,bytes_received=?9,confidence=?10,"
    "attribution_evidence=?11,closure_reason=?12,last_foreground_state=?13,foreground_bytes_sent=?14,"
    "foreground_bytes_received=?15,background_bytes_sent=?16,background_bytes_received=?17,unknown_bytes_sent=?18,"
    "unknown_bytes_received=?19,accessed_domains=?20 WHERE id=?21 AND process_instance_id=?1 AND application_id=?2 "
    "AND IFNULL(local_endpoint_id,0)=?3 AND IFNULL(remote_endpoint_id,0)=?4 AND protocol=?5 AND "
    "started_utc_100ns=?6;";

// The session statements bind the application and start as ?1 and ?2, the other stored
// columns as ?3 to ?12, the description as ?13 and ?14, the row id as ?15 and the row's
// current application and start as ?16 and ?17.
constexpr const char* insert_session_sql =
    "INSERT INTO activity_session(application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,"
    "closure_reason,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received,"
    "unknown_bytes_sent,unknown_bytes_received,application_snapshot_id,snapshot_completeness) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14) ON CONFLICT DO NOTHING;";

// A session moved to another application drops the old application's description;
// otherwise the better description is kept.
constexpr const char* update_session_sql =
    "UPDATE OR IGNORE activity_session SET "
    "application_snapshot_id=CASE WHEN application_id<>?1 OR ?14>snapshot_completeness THEN ?13 "
    "ELSE application_snapshot_id END,"
    "snapshot_completeness=CASE WHEN application_id<>?1 THEN ?14 ELSE MAX(snapshot_completeness,?14) END,"
    "application_id=?1,started_utc_100ns=?2,ended_utc_100ns=?3,bytes_sent=?4,bytes_received=?5,closure_reason=?6,"
    "foreground_bytes_sent=?7,foreground_bytes_received=?8,background_bytes_sent=?9,background_bytes_received=?10,"
    "unknown_bytes_sent=?11,unknown_bytes_received=?12 WHERE id=?15 AND application_id=?16 AND "
    "started_utc_100ns=?17;";

// A session whose new key is another row's: its own row takes the new values and keeps its
// application, start and description.
constexpr const char* update_session_values_sql =
    "UPDATE activity_session SET ended_utc_100ns=?3,bytes_sent=?4,bytes_received=?5,closure_reason=?6,"
    "foreground_bytes_sent=?7,foreground_bytes_received=?8,background_bytes_sent=?9,background_bytes_received=?10,"
    "unknown_bytes_sent=?11,unknown_bytes_received=?12 WHERE id=?15 AND application_id=?16 AND "
    "started_utc_100ns=?17;";

constexpr const char* insert_bucket_sql =
    "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,"
    "foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received,"
    "unknown_bytes_sent,unknown_bytes_received) VALUES(?, ?,1,?,?,?,?,?,?,?,?) "
    "ON CONFLICT(application_id,utc_second,bucket_seconds) DO UPDATE SET bytes_sent=excluded.bytes_sent,"
    "bytes_received=excluded.bytes_received,foreground_bytes_sent=excluded.foreground_bytes_sent,"
    "foreground_bytes_received=excluded.foreground_bytes_received,background_bytes_sent=excluded.background_bytes_sent,"
    "background_bytes_received=excluded.background_bytes_received,unknown_bytes_sent=excluded.unknown_bytes_sent,"
    "unknown_bytes_received=excluded.unknown_bytes_received;";

const std::string& select_bucket_sql() {
    static const std::string sql = std::string("SELECT ") + bucket_rollup_columns +
                                   " FROM traffic_bucket b WHERE b.application_id=? AND b.utc_second=? AND "
                                   "b.bucket_seconds=1;";
    return sql;
}

constexpr const char* insert_health_sql =
    "INSERT OR REPLACE INTO collector_health(utc_100ns,etw_active,input_events,dropped_events,parse_failures,"
    "snapshot_failures,snapshot_available) VALUES(?,?,?,?,?,?,?);";

constexpr const char* insert_interval_sql =
    "INSERT INTO foreground_interval(process_instance_id,state,started_utc_100ns,ended_utc_100ns) VALUES(?,?,?,?) "
    "ON CONFLICT(process_instance_id,state,started_utc_100ns) DO UPDATE SET ended_utc_100ns=excluded.ended_utc_100ns;";

// The columns of a flow row the writer keeps: id, process instance, local endpoint,
// protocol, then those the rollups read.
std::string flow_row_columns() {
    return std::string("f.id,f.process_instance_id,IFNULL(f.local_endpoint_id,0),f.protocol,") + flow_rollup_columns;
}

// The collector ids of this agent process's flows, each with the row it is stored in.
std::string find_flows_sql() {
    return "SELECT o.flow_id," + flow_row_columns() +
           " FROM network_flow_origin o JOIN network_flow f ON f.id=o.flow_row_id WHERE o.agent_pid=?1 AND "
           "o.agent_start_utc_100ns=?2;";
}

// The row holding a flow key, bound as ?1 to ?6 like the other flow statements.
const std::string& select_flow_sql() {
    static const std::string sql = "SELECT " + flow_row_columns() +
                                   " FROM network_flow f WHERE f.process_instance_id=?1 AND f.application_id=?2 AND "
                                   "IFNULL(f.local_endpoint_id,0)=?3 AND IFNULL(f.remote_endpoint_id,0)=?4 AND "
                                   "f.protocol=?5 AND f.started_utc_100ns=?6;";
    return sql;
}

constexpr const char* find_sessions_sql =
    "SELECT o.session_id,s.id,s.application_id,s.started_utc_100ns FROM activity_session_origin o JOIN "
    "activity_session s ON s.id=o.session_row_id WHERE o.agent_pid=?1 AND o.agent_start_utc_100ns=?2;";

constexpr const char* insert_flow_origin_sql =
    "INSERT INTO network_flow_origin(agent_pid,agent_start_utc_100ns,flow_id,flow_row_id) VALUES(?,?,?,?) "
    "ON CONFLICT(agent_pid,agent_start_utc_100ns,flow_id) DO UPDATE SET flow_row_id=excluded.flow_row_id;";
constexpr const char* delete_flow_origin_sql =
    "DELETE FROM network_flow_origin WHERE agent_pid=? AND agent_start_utc_100ns=? AND flow_id=?;";
constexpr const char* insert_session_origin_sql =
    "INSERT INTO activity_session_origin(agent_pid,agent_start_utc_100ns,session_id,session_row_id) "
    "VALUES(?,?,?,?) ON CONFLICT(agent_pid,agent_start_utc_100ns,session_id) DO UPDATE SET "
    "session_row_id=excluded.session_row_id;";
constexpr const char* delete_session_origin_sql =
    "DELETE FROM activity_session_origin WHERE agent_pid=? AND agent_start_utc_100ns=? AND session_id=?;";

std::int64_t stored(std::uint64_t value) noexcept {
    return static_cast<std::int64_t>(value);
}

void bind_optional_instant(StoreStatement& statement, int index, const std::optional<std::uint64_t>& instant) {
    if (instant) {
        statement.bind_int64(index, stored(*instant));
    } else {
        statement.bind_null(index);
    }
}

// Binds the six split counters of a flow, session or bucket from `first` on.
template <typename Record>
void bind_split(StoreStatement& statement, int first, const Record& record) {
    const std::uint64_t counters[] = {record.foregroundBytesSent, record.foregroundBytesReceived,
                                      record.backgroundBytesSent, record.backgroundBytesReceived,
                                      record.unknownBytesSent,    record.unknownBytesReceived};
    for (const std::uint64_t counter : counters) {
        statement.bind_int64(first++, stored(counter));
    }
}

// The counters of a flow or bucket as its row stores them.
template <typename Record>
SummedCounters summed_counters(const Record& record) {
    return SummedCounters{stored(record.bytesSent),           stored(record.bytesReceived),
                          stored(record.foregroundBytesSent), stored(record.foregroundBytesReceived),
                          stored(record.backgroundBytesSent), stored(record.backgroundBytesReceived)};
}

template <typename Record>
bool same_split(const Record& a, const Record& b) noexcept {
    return a.foregroundBytesSent == b.foregroundBytesSent && a.foregroundBytesReceived == b.foregroundBytesReceived &&
           a.backgroundBytesSent == b.backgroundBytesSent && a.backgroundBytesReceived == b.backgroundBytesReceived &&
           a.unknownBytesSent == b.unknownBytesSent && a.unknownBytesReceived == b.unknownBytesReceived;
}

// The fields that give a flow row its key columns.
bool same_key_fields(const NetworkFlow& flow, const NetworkFlow& cached) noexcept {
    return flow.process == cached.process && flow.application == cached.application && flow.local == cached.local &&
           flow.remote == cached.remote && flow.protocol == cached.protocol &&
           flow.startedUtc100ns == cached.startedUtc100ns;
}

// Every field a flow row stores; ticks, TCP state and the last activity are not stored.
bool flow_unchanged(const NetworkFlow& flow, const NetworkFlow& cached) noexcept {
    return same_key_fields(flow, cached) && flow.endedUtc100ns == cached.endedUtc100ns &&
           flow.bytesSent == cached.bytesSent && flow.bytesReceived == cached.bytesReceived &&
           flow.confidence == cached.confidence && flow.attributionEvidence == cached.attributionEvidence &&
           flow.missingEnd == cached.missingEnd && flow.lastForegroundState == cached.lastForegroundState &&
           same_split(flow, cached) && flow.accessedDomains == cached.accessedDomains;
}

bool bucket_unchanged(const TrafficBucket& bucket, const TrafficBucket& cached) noexcept {
    return bucket.bytesSent == cached.bytesSent && bucket.bytesReceived == cached.bytesReceived &&
           same_split(bucket, cached);
}

// Removes every entry whose key was not seen.
template <typename Map, typename Seen>
void keep_seen(Map& map, const Seen& seen) {
    std::erase_if(map, [&](const auto& entry) { return !seen.contains(entry.first); });
}

// The agent process whose collector numbers the records: its id, and its creation time,
// or when that cannot be read the time of the first call, which is as unique and stays
// the same for the life of the process.
ProcessKey this_agent() {
    static const ProcessKey agent = [] {
        const std::uint64_t now = system_time_utc_100ns();
        const CreationTime created = query_creation_time(GetCurrentProcess(), now);
        return ProcessKey{GetCurrentProcessId(), created.utc_100ns.value_or(now)};
    }();
    return agent;
}

}  // namespace

ApplicationSnapshotRow make_application_snapshot_row(const ApplicationDescriptor& descriptor) {
    return ApplicationSnapshotRow{
        descriptor.key,          descriptor.display_name,    descriptor.publisher,        descriptor.image_path,
        descriptor.icon_path,    descriptor.product_version, descriptor.signature_status, descriptor.metadata_resolved,
        descriptor.icon_resolved};
}

std::string join_domains(const std::vector<std::wstring>& names) {
    std::string joined;
    join_domains(names, joined);
    return joined;
}

void join_domains(const std::vector<std::wstring>& names, std::string& joined) {
    joined.clear();
    for (const std::wstring& name : names) {
        if (name.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined.push_back('\n');
        }
        append_storage_utf8(joined, name);
    }
}

HistoryWriter::FlowRow HistoryWriter::read_flow_row(const StoreStatement& statement, int first) {
    FlowRow row;
    row.id = statement.column_int64(first);
    row.process_instance_id = statement.column_int64(first + 1);
    row.local_endpoint_id = statement.column_int64(first + 2);
    row.protocol = statement.column_int64(first + 3);
    row.summed = read_flow_rollup_row(statement, first + 4);
    return row;
}

void HistoryWriter::bind_flow_key(StoreStatement& statement, int first, const FlowRow& row) {
    statement.bind_int64(first, row.process_instance_id);
    statement.bind_int64(first + 1, row.summed.application_id);
    statement.bind_int64(first + 2, row.local_endpoint_id);
    statement.bind_int64(first + 3, row.summed.remote_endpoint_id.value_or(0));
    statement.bind_int64(first + 4, row.protocol);
    statement.bind_int64(first + 5, row.summed.started_utc_100ns);
}

bool HistoryWriter::FlowRow::same_key(const FlowRow& other) const noexcept {
    return process_instance_id == other.process_instance_id && summed.application_id == other.summed.application_id &&
           local_endpoint_id == other.local_endpoint_id &&
           summed.remote_endpoint_id.value_or(0) == other.summed.remote_endpoint_id.value_or(0) &&
           protocol == other.protocol && summed.started_utc_100ns == other.summed.started_utc_100ns;
}

// The collector ids of the flows or sessions one call saw. A snapshot holds thousands of
// flows: one sorted block for the call instead of a node per id.
class HistoryWriter::SeenIds {
public:
    explicit SeenIds(std::size_t expected) { ids_.reserve(expected); }

    void add(std::uint64_t id) { ids_.push_back(id); }
    // Called once every id is added, before the first `contains`.
    void seal() { std::sort(ids_.begin(), ids_.end()); }
    bool contains(std::uint64_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

private:
    std::vector<std::uint64_t> ids_;
};

// The writer's prepared statements, each prepared on first use and kept for the writer's
// life: the store it was prepared on outlives the writer.
struct HistoryWriter::Statements {
    std::unique_ptr<StoreStatement> insert_process, insert_flow, update_flow_key, update_flow_values, insert_session,
        update_session, update_session_values, select_flow, select_session, insert_bucket, select_bucket,
        insert_interval, insert_application, select_application, insert_process_id, select_process, insert_endpoint,
        select_endpoint, insert_snapshot, select_snapshot, insert_icon, insert_flow_origin, delete_flow_origin,
        insert_session_origin, delete_session_origin;
};

// The state of one persist call: the id caches, which never outlive the call because
// pruning may delete rows between calls, the descriptions of the call's applications and
// the rollup changes of its rows (none while the rollups do not hold the flows).
class HistoryWriter::Call {
public:
    Call(HistoryWriter& writer, const std::vector<ApplicationSnapshotRow>& rows, RollupCoverage coverage)
        : coverage(coverage), writer_(writer) {
        for (const ApplicationSnapshotRow& row : rows) {
            rows_.insert_or_assign(row.key, &row);  // the last row of a key counts
        }
        if (coverage.flows) {
            rollups.emplace();
        }
    }

    // A row that a build of the rollups in rounds may have summed already changed: the build
    // starts again at the next writer open.
    void changed_summed_row() noexcept { spoils_build = coverage.building; }

    StoreStatement& statement(std::unique_ptr<StoreStatement> Statements::*slot, const char* sql) {
        std::unique_ptr<StoreStatement>& prepared = (*writer_.statements_).*slot;
        if (!prepared) {
            prepared = std::make_unique<StoreStatement>(writer_.store_.prepare(sql));
        }
        return *prepared;
    }

    std::int64_t application_id(const ApplicationKey& key) {
        if (const auto found = applications_.find(key); found != applications_.end()) {
            return found->second;
        }
        const std::string utf8 = to_storage_utf8(key);
        StoreStatement& select =
            statement(&Statements::select_application, "SELECT id FROM application WHERE application_key=?;");
        select.bind_text(1, utf8);
        const std::int64_t id = existing_or_inserted(select, [&]() -> StoreStatement& {
            StoreStatement& insert =
                statement(&Statements::insert_application, "INSERT INTO application(application_key) VALUES(?);");
            insert.bind_text(1, utf8);
            return insert;
        });
        applications_.emplace(key, id);
        return id;
    }

    std::int64_t process_instance_id(const ProcessKey& process) {
        const ProcessOrder key{process.pid, process.start_utc_100ns};
        if (const auto found = processes_.find(key); found != processes_.end()) {
            return found->second;
        }
        StoreStatement& select = statement(&Statements::select_process,
                                           "SELECT id FROM process_instance WHERE pid=? AND start_utc_100ns=?;");
        select.bind_int64(1, process.pid);
        select.bind_int64(2, stored(process.start_utc_100ns));
        const std::int64_t id = existing_or_inserted(select, [&]() -> StoreStatement& {
            StoreStatement& insert = statement(&Statements::insert_process_id,
                                               "INSERT INTO process_instance(pid,start_utc_100ns) VALUES(?,?);");
            insert.bind_int64(1, process.pid);
            insert.bind_int64(2, stored(process.start_utc_100ns));
            return insert;
        });
        processes_.emplace(key, id);
        return id;
    }

    std::int64_t endpoint_id(const Endpoint& endpoint) {
        if (const auto found = endpoints_.find(endpoint); found != endpoints_.end()) {
            return found->second;
        }
        const std::span<const std::uint8_t> address(endpoint.address.data(), endpoint.family == 4 ? 4 : 16);
        const auto bind = [&](StoreStatement& statement) {
            statement.bind_int64(1, endpoint.family);
            statement.bind_blob(2, address);
            statement.bind_int64(3, endpoint.scope_id);
            statement.bind_int64(4, endpoint.port);
        };
        // Only new flows look their endpoints up (the others keep their rows' ids), so an
        // endpoint not met yet in the call is most likely new: its insert is tried first.
        StoreStatement& insert =
            statement(&Statements::insert_endpoint,
                      "INSERT INTO remote_endpoint(family,address,scope_id,port) VALUES(?,?,?,?) ON CONFLICT DO "
                      "NOTHING;");
        bind(insert);
        insert.step();
        insert.reset();
        std::int64_t id = writer_.store_.last_insert_rowid();
        if (writer_.store_.changes() != 1) {
            StoreStatement& select =
                statement(&Statements::select_endpoint,
                          "SELECT id FROM remote_endpoint WHERE family=? AND address=? AND scope_id=? AND port=?;");
            bind(select);
            if (!select.step()) {
                select.reset();
                throw std::runtime_error("Persisted endpoint was not found");
            }
            id = select.column_int64(0);
            select.reset();
        }
        if (endpoints_.size() >= max_cached_endpoints) {
            endpoints_.clear();
        }
        endpoints_.emplace(endpoint, id);
        return id;
    }

    // The description of a session's application: its snapshot row id and completeness,
    // or nothing when no row describes the application.
    std::optional<std::pair<std::int64_t, std::uint8_t>> description(const ApplicationKey& key) {
        const auto row = rows_.find(key);
        if (row == rows_.end()) {
            return std::nullopt;
        }
        if (const auto found = descriptions_.find(key); found != descriptions_.end()) {
            return found->second;
        }
        const auto result = std::pair(application_snapshot_id(*row->second), row->second->completeness());
        descriptions_.emplace(key, result);
        return result;
    }

    const RollupCoverage coverage;
    std::optional<RollupChanges> rollups;  // of the flows, and of the buckets with `coverage.buckets`
    bool spoils_build = false;
    std::string domains;  // of the flow being written: one buffer for all of them

private:
    // The id the bound `select` finds, or else the id of the row `insert` (bound by the
    // function) adds. The call's transaction keeps any other writer out in between.
    template <typename BoundInsert>
    std::int64_t existing_or_inserted(StoreStatement& select, BoundInsert bound_insert) {
        const bool found = select.step();
        const std::int64_t id = found ? select.column_int64(0) : 0;
        select.reset();
        if (found) {
            return id;
        }
        StoreStatement& insert = bound_insert();
        insert.step();
        insert.reset();
        return writer_.store_.last_insert_rowid();
    }

    std::int64_t application_snapshot_id(const ApplicationSnapshotRow& row) {
        const StoredIcon* icon = writer_.store_icon(row.icon_path, *this);
        const std::string no_text;
        const std::string texts[] = {to_storage_utf8(row.image_path), to_storage_utf8(row.display_name),
                                     to_storage_utf8(row.publisher), to_storage_utf8(row.product_version)};
        const std::int64_t application = application_id(row.key);
        const auto status = static_cast<std::int64_t>(row.signature_status);
        const std::string& icon_hash = icon ? icon->hash : no_text;

        StoreStatement& insert =
            statement(&Statements::insert_snapshot,
                      "INSERT OR IGNORE INTO application_snapshot(application_id,image_path,display_name,publisher,"
                      "product_version,signature_status,icon_hash,icon_path,completeness) VALUES(?,?,?,?,?,?,?,?,?);");
        StoreStatement& select = statement(
            &Statements::select_snapshot,
            "SELECT id FROM application_snapshot WHERE application_id=? AND image_path=? AND display_name=? AND "
            "publisher=? AND product_version=? AND signature_status=? AND icon_hash=? AND completeness=?;");
        insert.bind_int64(1, application);
        select.bind_int64(1, application);
        for (int index = 0; index < 4; ++index) {
            insert.bind_text(index + 2, texts[index]);
            select.bind_text(index + 2, texts[index]);
        }
        insert.bind_int64(6, status);
        select.bind_int64(6, status);
        insert.bind_text(7, icon_hash);
        select.bind_text(7, icon_hash);
        insert.bind_text(8, icon ? icon->stored_path : no_text);
        insert.bind_int64(9, row.completeness());
        select.bind_int64(8, row.completeness());
        insert.step();
        insert.reset();
        if (!select.step()) {
            throw std::runtime_error("Persisted application snapshot was not found");
        }
        const std::int64_t id = select.column_int64(0);
        select.reset();
        return id;
    }

    HistoryWriter& writer_;
    std::unordered_map<ApplicationKey, const ApplicationSnapshotRow*> rows_;
    std::unordered_map<ApplicationKey, std::pair<std::int64_t, std::uint8_t>> descriptions_;
    std::unordered_map<ApplicationKey, std::int64_t> applications_;
    std::map<ProcessOrder, std::int64_t> processes_;
    // The ids of the call's new flows' endpoints, thousands in a churning step.
    std::pmr::monotonic_buffer_resource endpoint_nodes_;
    std::pmr::map<Endpoint, std::int64_t> endpoints_{&endpoint_nodes_};
};

HistoryWriter::HistoryWriter(HistoryConnection& store, Clock clock, std::optional<ProcessKey> agent)
    : store_(store),
      clock_(clock ? clock : &system_time_utc_100ns),
      agent_(agent.value_or(this_agent())),
      statements_(std::make_unique<Statements>()) {}

HistoryWriter::~HistoryWriter() = default;

const HistoryWriter::StoredIcon* HistoryWriter::store_icon(const std::wstring& icon_path, Call& call) {
    if (icon_path.empty()) {
        return nullptr;
    }
    auto found = icons_.find(icon_path);
    // A cached icon is used only while its file is still there: pruning on another
    // connection may have deleted its row and file since it was stored. Touching the
    // file keeps a concurrent sweep away from it until this call commits its row.
    if (found != icons_.end() && !refresh_history_icon_file(found->second.target)) {
        icons_.erase(found);
        found = icons_.end();
    }
    if (found == icons_.end()) {
        const std::optional<std::vector<std::uint8_t>> bytes = read_icon_source(icon_path);
        if (!bytes) {
            return nullptr;
        }
        StoredIcon icon;
        icon.hash = sha256_hex(*bytes);
        const fs::path folder = store_.path().parent_path() / L"HistoryIcons";
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            throw fs::filesystem_error("create_directories", folder, in_win32_category(error));
        }
        const fs::path target = folder / (std::wstring(icon.hash.begin(), icon.hash.end()) + L".png");
        if (has_link_below_local_app_data(target) || !keep_history_icon_file(target, *bytes)) {
            return nullptr;  // tried again at the next call
        }
        icon.target = target.native();
        icon.stored_path = to_storage_utf8(icon.target);
        icon.byte_size = static_cast<std::int64_t>(bytes->size());
        found = icons_.emplace(icon_path, std::move(icon)).first;
    }
    // Pruning may also have deleted the row alone.
    StoreStatement& insert = call.statement(&Statements::insert_icon,
                                            "INSERT OR IGNORE INTO historical_icon(icon_hash,byte_size) VALUES(?,?);");
    insert.bind_text(1, found->second.hash);
    insert.bind_int64(2, found->second.byte_size);
    insert.step();
    insert.reset();
    return &found->second;
}

void HistoryWriter::find_stored_records() {
    records_found_ = true;
    StoreStatement tables = store_.prepare(
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
        "('network_flow_origin','activity_session_origin');");
    origins_ = tables.step() && tables.column_int64(0) == 2;
    if (!origins_) {
        return;
    }
    const auto bind_agent = [&](StoreStatement& statement) {
        statement.bind_int64(1, agent_.pid);
        statement.bind_int64(2, stored(agent_.start_utc_100ns));
    };
    // Another agent process's collector numbered its records from 1 as well: its ids name
    // nothing this one writes.
    for (const char* sql : {"DELETE FROM network_flow_origin WHERE agent_pid<>?1 OR agent_start_utc_100ns<>?2;",
                            "DELETE FROM activity_session_origin WHERE agent_pid<>?1 OR agent_start_utc_100ns<>?2;"}) {
        StoreStatement forget = store_.prepare(sql);
        bind_agent(forget);
        forget.step();
    }
    StoreStatement flows = store_.prepare(find_flows_sql());
    bind_agent(flows);
    while (flows.step()) {
        flows_[static_cast<std::uint64_t>(flows.column_int64(0))].row = read_flow_row(flows, 1);
    }
    StoreStatement sessions = store_.prepare(find_sessions_sql);
    bind_agent(sessions);
    while (sessions.step()) {
        sessions_[static_cast<std::uint64_t>(sessions.column_int64(0))] =
            SessionRow{sessions.column_int64(1), sessions.column_int64(2), sessions.column_int64(3)};
    }
}

// One changed flow on its way into a row: the row it wants (its key columns and what the
// rollups read of it), the statements that put it there, and the bookkeeping of the row it
// ends in. Lives for one write_flow call.
class HistoryWriter::FlowWrite {
public:
    // `known`: the flow as this writer last wrote or found it; null when it has not.
    FlowWrite(HistoryWriter& writer, const NetworkFlow& flow, Call& call, const StoredFlow* known)
        : writer_(writer),
          flow_(flow),
          call_(call),
          known_(known),
          // A flow written before with the same key fields keeps its row's ids: the update
          // only lands while the row still holds them, and a row that holds them keeps them
          // alive.
          kept_ids_(known && known->written && same_key_fields(flow, *known->written)) {
        if (kept_ids_) {
            wanted_ = known->row;
        } else {
            look_up_key(wanted_);
        }
        wanted_.summed.ended_utc_100ns = flow.endedUtc100ns ? std::optional(stored(*flow.endedUtc100ns)) : std::nullopt;
        wanted_.summed.counters = summed_counters(flow);
        join_domains(flow.accessedDomains, call.domains);
    }

    // Into the row the flow had; false when it has none or the row is gone.
    bool into_known_row() {
        if (known_ == nullptr) {
            return false;
        }
        const FlowRow before = known_->row;
        if (write_into(before, wanted_)) {
            keep(before, wanted_);
            return true;
        }
        if (!before.same_key(wanted_) && write_into(before, before)) {
            // The new key is another row's: this row keeps its key columns.
            FlowRow now = before;
            now.summed = wanted_.summed;
            now.summed.application_id = before.summed.application_id;
            now.summed.remote_endpoint_id = before.summed.remote_endpoint_id;
            now.summed.started_utc_100ns = before.summed.started_utc_100ns;
            keep(before, now);
            return true;
        }
        // The row is gone, pruned or cleared behind this writer's back, and with it maybe the
        // rows its ids named.
        if (kept_ids_) {
            look_up_key(wanted_);
        }
        return false;
    }

    // Into a new row, or else into the row that holds the flow's key; false when another
    // flow of this writer holds that row.
    bool into_new_or_free_row() {
        StoreStatement& insert = call_.statement(&Statements::insert_flow, insert_flow_sql);
        bind_flow_key(insert, 1, wanted_);
        bind_values(insert);
        insert.step();
        insert.reset();
        if (writer_.store_.changes() == 1) {
            wanted_.id = writer_.store_.last_insert_rowid();
            writer_.store_origin(&Statements::insert_flow_origin, insert_flow_origin_sql, flow_.id, wanted_.id, call_);
            if (call_.rollups) {
                call_.rollups->flow_added(wanted_.summed);
            }
            writer_.remember_flow(flow_, wanted_);
            return true;
        }
        // The key is a row's already. One that no other record of this writer holds is this
        // flow's own from before (it left a snapshot and came back) or an earlier run's, and
        // the flow takes it over as the plain upsert would; one that another flow holds stays
        // as it is, and this flow waits until its key is free.
        const std::optional<FlowRow> holder = writer_.flow_row_with_key(wanted_, call_);
        if (holder && !writer_.held_by_another_flow(holder->id, flow_.id) && write_into(*holder, wanted_)) {
            writer_.store_origin(&Statements::insert_flow_origin, insert_flow_origin_sql, flow_.id, holder->id, call_);
            keep(*holder, wanted_);
            return true;
        }
        return false;
    }

private:
    void look_up_key(FlowRow& row) {
        row.process_instance_id = call_.process_instance_id(flow_.process);
        row.local_endpoint_id = call_.endpoint_id(flow_.local);
        row.protocol = flow_.protocol;
        row.summed.application_id = call_.application_id(flow_.application);
        row.summed.remote_endpoint_id = call_.endpoint_id(flow_.remote);
        row.summed.started_utc_100ns = stored(flow_.startedUtc100ns);
    }

    void bind_values(StoreStatement& statement) const {
        bind_optional_instant(statement, 7, flow_.endedUtc100ns);
        statement.bind_int64(8, stored(flow_.bytesSent));
        statement.bind_int64(9, stored(flow_.bytesReceived));
        statement.bind_int64(10, flow_.confidence);
        statement.bind_int64(11, flow_.attributionEvidence);
        statement.bind_int64(12, flow_.missingEnd ? 2 : 0);
        statement.bind_int64(13, flow_.lastForegroundState);
        bind_split(statement, 14, flow_);
        statement.bind_text(20, call_.domains);
    }

    // Writes the flow into the row `row`, whose key columns become those of `key`; true
    // when the row was there with the key columns `row` names.
    bool write_into(const FlowRow& row, const FlowRow& key) {
        const bool rekey = !row.same_key(key);
        StoreStatement& update = rekey ? call_.statement(&Statements::update_flow_key, update_flow_key_sql)
                                       : call_.statement(&Statements::update_flow_values, update_flow_values_sql);
        bind_flow_key(update, 1, key);
        bind_values(update);
        update.bind_int64(21, row.id);
        if (rekey) {
            bind_flow_key(update, 22, row);
        }
        update.step();
        update.reset();
        return writer_.store_.changes() == 1;
    }

    // Keeps the row as the flow's, with the rollups told how it changed.
    void keep(const FlowRow& before, FlowRow now) {
        now.id = before.id;
        if (call_.rollups) {
            call_.rollups->flow_changed(before.summed, now.summed);
        } else if (before.summed != now.summed) {
            call_.changed_summed_row();
        }
        writer_.remember_flow(flow_, now);
    }

    HistoryWriter& writer_;
    const NetworkFlow& flow_;
    Call& call_;
    const StoredFlow* known_;  // an entry of the writer's flow cache
    bool kept_ids_;
    FlowRow wanted_;
};

void HistoryWriter::write_flow(const NetworkFlow& flow, Call& call) {
    const auto cached = flows_.find(flow.id);
    if (cached != flows_.end() && cached->second.written && flow_unchanged(flow, *cached->second.written)) {
        return;
    }
    FlowWrite write(*this, flow, call, cached != flows_.end() ? &cached->second : nullptr);
    if (write.into_known_row() || write.into_new_or_free_row()) {
        return;
    }
    if (cached != flows_.end()) {
        flows_.erase(cached);
    }
}

void HistoryWriter::remember_flow(const NetworkFlow& flow, const FlowRow& row) {
    // Assigned in place: a flow written before keeps the blocks of its texts and domains.
    StoredFlow& stored = flows_[flow.id];
    stored.written = flow;
    stored.row = row;
}

std::optional<HistoryWriter::FlowRow> HistoryWriter::flow_row_with_key(const FlowRow& key, Call& call) {
    StoreStatement& select = call.statement(&Statements::select_flow, select_flow_sql().c_str());
    bind_flow_key(select, 1, key);
    std::optional<FlowRow> row;
    if (select.step()) {
        row = read_flow_row(select, 0);
    }
    select.reset();
    return row;
}

bool HistoryWriter::held_by_another_flow(std::int64_t row_id, std::uint64_t flow_id) const {
    return std::any_of(flows_.begin(), flows_.end(),
                       [&](const auto& entry) { return entry.first != flow_id && entry.second.row.id == row_id; });
}

void HistoryWriter::store_origin(std::unique_ptr<StoreStatement> Statements::*slot, const char* sql,
                                 std::uint64_t collector_id, std::int64_t row_id, Call& call) {
    if (!origins_) {
        return;
    }
    StoreStatement& origin = call.statement(slot, sql);
    origin.bind_int64(1, agent_.pid);
    origin.bind_int64(2, stored(agent_.start_utc_100ns));
    origin.bind_int64(3, stored(collector_id));
    origin.bind_int64(4, row_id);
    origin.step();
    origin.reset();
}

void HistoryWriter::write_session(const ActivitySession& session, Call& call) {
    const auto description = call.description(session.application);
    const SessionRow wanted{0, call.application_id(session.application), stored(session.startedUtc100ns)};
    // Writes the session into the row `row` with the statement in `slot`; true when the
    // row was there with the application and start `row` names.
    const auto write_into = [&](std::unique_ptr<StoreStatement> Statements::*slot, const char* sql,
                                const SessionRow& row) {
        StoreStatement& statement = call.statement(slot, sql);
        statement.bind_int64(1, wanted.application_id);
        statement.bind_int64(2, wanted.started_utc_100ns);
        bind_optional_instant(statement, 3, session.endedUtc100ns);
        statement.bind_int64(4, stored(session.bytesSent));
        statement.bind_int64(5, stored(session.bytesReceived));
        statement.bind_int64(6, session.endedUtc100ns ? 0 : 1);
        bind_split(statement, 7, session);
        if (description) {
            statement.bind_int64(13, description->first);
        } else {
            statement.bind_null(13);
        }
        statement.bind_int64(14, description ? description->second : 0);
        if (slot != &Statements::insert_session) {
            statement.bind_int64(15, row.id);
            statement.bind_int64(16, row.application_id);
            statement.bind_int64(17, row.started_utc_100ns);
        }
        statement.step();
        statement.reset();
        return store_.changes() == 1;
    };

    const auto known = sessions_.find(session.id);
    if (known != sessions_.end()) {
        const SessionRow before = known->second;
        if (write_into(&Statements::update_session, update_session_sql, before)) {
            known->second = SessionRow{before.id, wanted.application_id, wanted.started_utc_100ns};
            return;
        }
        if (write_into(&Statements::update_session_values, update_session_values_sql, before)) {
            return;  // the new key is another row's: this row keeps its own
        }
    }
    if (write_into(&Statements::insert_session, insert_session_sql, wanted)) {
        const std::int64_t id = store_.last_insert_rowid();
        store_origin(&Statements::insert_session_origin, insert_session_origin_sql, session.id, id, call);
        sessions_.insert_or_assign(session.id, SessionRow{id, wanted.application_id, wanted.started_utc_100ns});
        return;
    }
    // As for flows: a row no other session of this writer holds is taken over.
    StoreStatement& select = call.statement(
        &Statements::select_session, "SELECT id FROM activity_session WHERE application_id=? AND started_utc_100ns=?;");
    select.bind_int64(1, wanted.application_id);
    select.bind_int64(2, wanted.started_utc_100ns);
    const std::optional<std::int64_t> holder = select.step() ? std::optional(select.column_int64(0)) : std::nullopt;
    select.reset();
    const bool held = holder && std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
                          return entry.first != session.id && entry.second.id == *holder;
                      });
    const SessionRow taken{holder.value_or(0), wanted.application_id, wanted.started_utc_100ns};
    if (holder && !held && write_into(&Statements::update_session, update_session_sql, taken)) {
        store_origin(&Statements::insert_session_origin, insert_session_origin_sql, session.id, taken.id, call);
        sessions_.insert_or_assign(session.id, taken);
        return;
    }
    if (known != sessions_.end()) {
        sessions_.erase(known);
    }
}

void HistoryWriter::write_bucket(const TrafficBucket& bucket, Call& call) {
    const std::int64_t application = call.application_id(bucket.application);
    const BucketRollupRow now{application, stored(bucket.utcSecond), summed_counters(bucket)};
    std::optional<BucketRollupRow> before;
    const bool summed = call.coverage.buckets;
    if (summed || call.coverage.building) {
        // Read rather than taken from the cache: pruning on another connection may have
        // deleted the row, and taken it off the rollups, since this writer wrote it.
        StoreStatement& select = call.statement(&Statements::select_bucket, select_bucket_sql().c_str());
        select.bind_int64(1, application);
        select.bind_int64(2, now.utc_second);
        if (select.step()) {
            before = read_bucket_rollup_row(select, 0);
        }
        select.reset();
    }
    StoreStatement& insert = call.statement(&Statements::insert_bucket, insert_bucket_sql);
    insert.bind_int64(1, application);
    insert.bind_int64(2, now.utc_second);
    insert.bind_int64(3, now.counters.bytes_sent);
    insert.bind_int64(4, now.counters.bytes_received);
    bind_split(insert, 5, bucket);
    insert.step();
    insert.reset();
    if (summed) {
        if (before) {
            call.rollups->bucket_changed(*before, now);
        } else {
            call.rollups->bucket_added(now);
        }
    } else if (before && *before != now) {
        call.changed_summed_row();
    }
}

void HistoryWriter::forget_unseen_records(const SeenIds& seen_flows, const SeenIds& seen_sessions, Call& call) {
    if (!origins_) {
        return;
    }
    // The collector has let these go, so no later snapshot brings them again.
    const auto forget = [&](const auto& records, const auto& seen, std::unique_ptr<StoreStatement> Statements::*slot,
                            const char* sql) {
        for (const auto& [id, row] : records) {
            if (seen.contains(id)) {
                continue;
            }
            StoreStatement& statement = call.statement(slot, sql);
            statement.bind_int64(1, agent_.pid);
            statement.bind_int64(2, stored(agent_.start_utc_100ns));
            statement.bind_int64(3, stored(id));
            statement.step();
            statement.reset();
        }
    };
    forget(flows_, seen_flows, &Statements::delete_flow_origin, delete_flow_origin_sql);
    forget(sessions_, seen_sessions, &Statements::delete_session_origin, delete_session_origin_sql);
}

void HistoryWriter::persist(const CollectorSnapshot& snapshot, const std::vector<ApplicationSnapshotRow>& rows) {
    std::set<ProcessOrder> seen_processes;
    SeenIds seen_flows(snapshot.flows.size());
    SeenIds seen_sessions(snapshot.sessions.size());
    std::set<std::pair<ApplicationKey, std::uint64_t>> seen_buckets;

    StoreTransaction transaction(store_);
    if (!records_found_) {
        find_stored_records();
    }
    Call call(*this, rows, rollup_coverage(store_));

    for (const ProcessIdentity& process : snapshot.processes) {
        if (process.key) {
            seen_processes.insert({process.key->pid, process.key->start_utc_100ns});
            write_process(process, call);
        }
    }

    for (const NetworkFlow& flow : snapshot.flows) {
        seen_flows.add(flow.id);
        write_flow(flow, call);
    }

    for (const ActivitySession& session : snapshot.sessions) {
        seen_sessions.add(session.id);
        write_session(session, call);
    }

    seen_flows.seal();
    seen_sessions.seal();

    for (const TrafficBucket& bucket : snapshot.buckets) {
        auto key = std::pair(bucket.application, bucket.utcSecond);
        seen_buckets.insert(key);
        if (const auto cached = buckets_.find(key);
            cached != buckets_.end() && bucket_unchanged(bucket, cached->second)) {
            continue;
        }
        write_bucket(bucket, call);
        buckets_.insert_or_assign(std::move(key), bucket);
    }

    write_health(snapshot.health);
    const std::uint64_t now = std::max(clock_(), unix_epoch_utc_100ns);
    update_gap("etwUnavailable", !snapshot.health.etwActive, now);
    update_gap("snapshotUnavailable", !snapshot.health.snapshotAvailable, now);

    for (const ForegroundInterval& interval : snapshot.foregroundIntervals) {
        write_foreground_interval(interval, call);
    }

    forget_unseen_records(seen_flows, seen_sessions, call);
    if (call.rollups) {
        call.rollups->apply(store_);
    }
    if (call.spoils_build) {
        mark_rollups_out_of_date(store_);
    }
    transaction.commit();

    keep_seen(process_rows_, seen_processes);
    keep_seen(flows_, seen_flows);
    keep_seen(sessions_, seen_sessions);
    keep_seen(buckets_, seen_buckets);
}

void HistoryWriter::write_process(const ProcessIdentity& process, Call& call) {
    const ProcessOrder key{process.key->pid, process.key->start_utc_100ns};
    ProcessRow values{process.image_path.value, process.user_name.value, process.parent_pid, process.parent,
                      process.observed_exit_utc_100ns};
    if (const auto cached = process_rows_.find(key); cached != process_rows_.end() && cached->second == values) {
        return;
    }
    StoreStatement& insert = call.statement(&Statements::insert_process, insert_process_sql);
    insert.bind_int64(1, process.pid);
    insert.bind_int64(2, stored(process.key->start_utc_100ns));
    insert.bind_optional_text(3, values.image_path);
    insert.bind_optional_text(4, values.user_name);
    if (process.parent_pid != 0) {
        insert.bind_int64(5, process.parent_pid);
    } else {
        insert.bind_null(5);
    }
    bind_optional_instant(insert, 6, process.parent ? std::optional(process.parent->start_utc_100ns) : std::nullopt);
    bind_optional_instant(insert, 7, process.observed_exit_utc_100ns);
    insert.step();
    insert.reset();
    process_rows_.insert_or_assign(key, std::move(values));
}

void HistoryWriter::write_health(const CollectorHealth& health) {
    StoreStatement health_row = store_.prepare(insert_health_sql);
    health_row.bind_int64(1, stored(health.lastSnapshotUtc100ns));
    health_row.bind_int64(2, health.etwActive ? 1 : 0);
    health_row.bind_int64(3, stored(health.inputEvents));
    health_row.bind_int64(4, stored(health.droppedEvents));
    health_row.bind_int64(5, stored(health.parseFailures));
    health_row.bind_int64(6, stored(health.snapshotFailures));
    health_row.bind_int64(7, health.snapshotAvailable ? 1 : 0);
    health_row.step();
}

void HistoryWriter::write_foreground_interval(const ForegroundInterval& interval, Call& call) {
    StoreStatement& insert = call.statement(&Statements::insert_interval, insert_interval_sql);
    insert.bind_int64(1, call.process_instance_id(interval.process));
    insert.bind_int64(2, interval.state);
    insert.bind_int64(3, stored(interval.startedUtc100ns));
    bind_optional_instant(insert, 4, interval.endedUtc100ns);
    insert.step();
    insert.reset();
}

void HistoryWriter::update_gap(const char* reason, bool open, std::uint64_t now_utc_100ns) {
    if (open) {
        StoreStatement insert = store_.prepare(
            "INSERT INTO collection_gap(reason,started_utc_100ns) SELECT ?,? WHERE NOT EXISTS (SELECT 1 FROM "
            "collection_gap WHERE reason=? AND recovered_utc_100ns IS NULL);");
        insert.bind_text(1, reason);
        insert.bind_int64(2, stored(now_utc_100ns));
        insert.bind_text(3, reason);
        insert.step();
    } else {
        StoreStatement update = store_.prepare(
            "UPDATE collection_gap SET recovered_utc_100ns=? WHERE reason=? AND recovered_utc_100ns IS NULL;");
        update.bind_int64(1, stored(now_utc_100ns));
        update.bind_text(2, reason);
        update.step();
    }
}

void HistoryWriter::record_gap(std::string_view reason, std::uint64_t started_utc_100ns,
                               std::uint64_t recovered_utc_100ns) {
    if (reason.empty() || started_utc_100ns == 0 || recovered_utc_100ns < started_utc_100ns) {
        throw std::invalid_argument("Invalid collection gap");
    }
    StoreStatement insert =
        store_.prepare("INSERT INTO collection_gap(reason,started_utc_100ns,recovered_utc_100ns) VALUES(?,?,?);");
    insert.bind_text(1, reason);
    insert.bind_int64(2, stored(started_utc_100ns));
    insert.bind_int64(3, stored(recovered_utc_100ns));
    insert.step();
}

}  // namespace vantrel
