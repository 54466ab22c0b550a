// The history writer: one transaction per collector snapshot, writing only what changed.
#include "agent/store/history_writer.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "agent/identity/system_time.h"
#include "agent/store/database_location.h"
#include "agent/store/history_icon_file.h"
#include "agent/store/history_store.h"
#include "agent/store/storage_text.h"
#include "agent/store/store_statement.h"
#include "agent/store/store_transaction.h"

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

// A flow seen for the first time. The row it landed in, inserted or updated, is read back
// through the unique key (select_flow_sql): with a RETURNING clause instead, each new row
// took several times as long, which made a step with thousands of new flows take seconds.
constexpr const char* insert_flow_sql =
    "INSERT INTO network_flow(process_instance_id,application_id,local_endpoint_id,remote_endpoint_id,protocol,"
    "started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence,attribution_evidence,closure_reason,"
    "last_foreground_state,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
    "background_bytes_received,unknown_bytes_sent,unknown_bytes_received,accessed_domains) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT DO UPDATE SET "
    "ended_utc_100ns=excluded.ended_utc_100ns,bytes_sent=excluded.bytes_sent,bytes_received=excluded.bytes_received,"
    "confidence=excluded.confidence,attribution_evidence=excluded.attribution_evidence,"
    "closure_reason=excluded.closure_reason,last_foreground_state=excluded.last_foreground_state,"
    "foreground_bytes_sent=excluded.foreground_bytes_sent,foreground_bytes_received=excluded.foreground_bytes_received,"
    "background_bytes_sent=excluded.background_bytes_sent,background_bytes_received=excluded.background_bytes_received,"
    "unknown_bytes_sent=excluded.unknown_bytes_sent,unknown_bytes_received=excluded.unknown_bytes_received,"
    "accessed_domains=excluded.accessed_domains;";

constexpr const char* select_flow_sql =
    "SELECT id FROM network_flow WHERE process_instance_id=? AND application_id=? AND IFNULL(local_endpoint_id,0)=? "
    "AND IFNULL(remote_endpoint_id,0)=? AND protocol=? AND started_utc_100ns=?;";

// A flow written before: its row is updated in place, key columns included, because
// re-keying, identity completion and an earlier start change them after the first write.
// No row comes back when the row is gone (pruned or cleared) or when the new key is
// another row's; the flow is then written as a new one.
constexpr const char* update_flow_sql =
    "UPDATE OR IGNORE network_flow SET process_instance_id=?1,application_id=?2,local_endpoint_id=?3,"
    "remote_endpoint_id=?4,protocol=?5,started_utc_100ns=?6,ended_utc_100ns=?7,bytes_sent=?8,bytes_received=?9,"
    "confidence=?10,attribution_evidence=?11,closure_reason=?12,last_foreground_state=?13,"
    "foreground_bytes_sent=?14,foreground_bytes_received=?15,background_bytes_sent=?16,"
    "background_bytes_received=?17,unknown_bytes_sent=?18,unknown_bytes_received=?19,accessed_domains=?20 "
    "WHERE id=?21 RETURNING id;";

// The usual change of a flow written before: its counters, end and domains, with the key
// columns as they were. Leaving those out keeps the flow's indexes untouched, so a step
// dirties only the table pages of the changed rows.
constexpr const char* update_flow_values_sql =
    "UPDATE network_flow SET ended_utc_100ns=?7,bytes_sent=?8,bytes_received=?9,confidence=?10,"
    "attribution_evidence=?11,closure_reason=?12,last_foreground_state=?13,foreground_bytes_sent=?14,"
    "foreground_bytes_received=?15,background_bytes_sent=?16,background_bytes_received=?17,unknown_bytes_sent=?18,"
    "unknown_bytes_received=?19,accessed_domains=?20 WHERE id=?21 RETURNING id;";

constexpr const char* insert_session_sql =
    "INSERT INTO activity_session(application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,"
    "closure_reason,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received,"
    "unknown_bytes_sent,unknown_bytes_received,application_snapshot_id,snapshot_completeness) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT DO UPDATE SET ended_utc_100ns=excluded.ended_utc_100ns,"
    "bytes_sent=excluded.bytes_sent,bytes_received=excluded.bytes_received,closure_reason=excluded.closure_reason,"
    "foreground_bytes_sent=excluded.foreground_bytes_sent,foreground_bytes_received=excluded.foreground_bytes_received,"
    "background_bytes_sent=excluded.background_bytes_sent,background_bytes_received=excluded.background_bytes_received,"
    "unknown_bytes_sent=excluded.unknown_bytes_sent,unknown_bytes_received=excluded.unknown_bytes_received,"
    "application_snapshot_id=CASE WHEN excluded.snapshot_completeness>activity_session.snapshot_completeness THEN "
    "excluded.application_snapshot_id ELSE activity_session.application_snapshot_id END,"
    "snapshot_completeness=MAX(activity_session.snapshot_completeness,excluded.snapshot_completeness) RETURNING id;";

// As for flows. A session moved to another application drops the old application's
// description; otherwise the better description is kept, as in the insert.
constexpr const char* update_session_sql =
    "UPDATE OR IGNORE activity_session SET "
    "application_snapshot_id=CASE WHEN application_id<>?1 OR ?14>snapshot_completeness THEN ?13 "
    "ELSE application_snapshot_id END,"
    "snapshot_completeness=CASE WHEN application_id<>?1 THEN ?14 ELSE MAX(snapshot_completeness,?14) END,"
    "application_id=?1,started_utc_100ns=?2,ended_utc_100ns=?3,bytes_sent=?4,bytes_received=?5,closure_reason=?6,"
    "foreground_bytes_sent=?7,foreground_bytes_received=?8,background_bytes_sent=?9,background_bytes_received=?10,"
    "unknown_bytes_sent=?11,unknown_bytes_received=?12 WHERE id=?15 RETURNING id;";

constexpr const char* insert_bucket_sql =
    "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,"
    "foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,background_bytes_received,"
    "unknown_bytes_sent,unknown_bytes_received) VALUES(?, ?,1,?,?,?,?,?,?,?,?) "
    "ON CONFLICT(application_id,utc_second,bucket_seconds) DO UPDATE SET bytes_sent=excluded.bytes_sent,"
    "bytes_received=excluded.bytes_received,foreground_bytes_sent=excluded.foreground_bytes_sent,"
    "foreground_bytes_received=excluded.foreground_bytes_received,background_bytes_sent=excluded.background_bytes_sent,"
    "background_bytes_received=excluded.background_bytes_received,unknown_bytes_sent=excluded.unknown_bytes_sent,"
    "unknown_bytes_received=excluded.unknown_bytes_received;";

constexpr const char* insert_health_sql =
    "INSERT OR REPLACE INTO collector_health(utc_100ns,etw_active,input_events,dropped_events,parse_failures,"
    "snapshot_failures,snapshot_available) VALUES(?,?,?,?,?,?,?);";

constexpr const char* insert_interval_sql =
    "INSERT INTO foreground_interval(process_instance_id,state,started_utc_100ns,ended_utc_100ns) VALUES(?,?,?,?) "
    "ON CONFLICT(process_instance_id,state,started_utc_100ns) DO UPDATE SET ended_utc_100ns=excluded.ended_utc_100ns;";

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

template <typename Record>
bool same_split(const Record& a, const Record& b) noexcept {
    return a.foregroundBytesSent == b.foregroundBytesSent && a.foregroundBytesReceived == b.foregroundBytesReceived &&
           a.backgroundBytesSent == b.backgroundBytesSent && a.backgroundBytesReceived == b.backgroundBytesReceived &&
           a.unknownBytesSent == b.unknownBytesSent && a.unknownBytesReceived == b.unknownBytesReceived;
}

// The columns of the flow's unique key and indexes.
bool flow_key_unchanged(const NetworkFlow& flow, const NetworkFlow& cached) noexcept {
    return flow.process == cached.process && flow.application == cached.application && flow.local == cached.local &&
           flow.remote == cached.remote && flow.protocol == cached.protocol &&
           flow.startedUtc100ns == cached.startedUtc100ns;
}

// Every field a flow row stores; ticks, TCP state and the last activity are not stored.
bool flow_unchanged(const NetworkFlow& flow, const NetworkFlow& cached) noexcept {
    return flow_key_unchanged(flow, cached) && flow.endedUtc100ns == cached.endedUtc100ns &&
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

}  // namespace

ApplicationSnapshotRow make_application_snapshot_row(const ApplicationDescriptor& descriptor) {
    return ApplicationSnapshotRow{
        descriptor.key,          descriptor.display_name,    descriptor.publisher,        descriptor.image_path,
        descriptor.icon_path,    descriptor.product_version, descriptor.signature_status, descriptor.metadata_resolved,
        descriptor.icon_resolved};
}

std::string join_domains(const std::vector<std::wstring>& names) {
    std::string joined;
    for (const std::wstring& name : names) {
        if (name.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined.push_back('\n');
        }
        joined += to_storage_utf8(name);
    }
    return joined;
}

// The state of one persist call: its statements, prepared on first use, and the id
// caches, which never outlive the call because pruning may delete rows between calls.
class HistoryWriter::Call {
public:
    Call(HistoryWriter& writer, const std::vector<ApplicationSnapshotRow>& rows) : writer_(writer) {
        for (const ApplicationSnapshotRow& row : rows) {
            rows_.insert_or_assign(row.key, &row);  // the last row of a key counts
        }
    }

    StoreStatement& statement(std::unique_ptr<StoreStatement>& slot, const char* sql) {
        if (!slot) {
            slot = std::make_unique<StoreStatement>(writer_.store_.prepare(sql));
        }
        return *slot;
    }

    std::int64_t application_id(const ApplicationKey& key) {
        if (const auto found = applications_.find(key); found != applications_.end()) {
            return found->second;
        }
        const std::string utf8 = to_storage_utf8(key);
        StoreStatement& insert =
            statement(insert_application_, "INSERT OR IGNORE INTO application(application_key) VALUES(?);");
        insert.bind_text(1, utf8);
        insert.step();
        insert.reset();
        StoreStatement& select = statement(select_application_, "SELECT id FROM application WHERE application_key=?;");
        select.bind_text(1, utf8);
        const std::int64_t id = single_id(select, "Persisted application was not found");
        applications_.emplace(key, id);
        return id;
    }

    std::int64_t process_instance_id(const ProcessKey& process) {
        const ProcessOrder key{process.pid, process.start_utc_100ns};
        if (const auto found = processes_.find(key); found != processes_.end()) {
            return found->second;
        }
        StoreStatement& insert =
            statement(insert_process_id_, "INSERT OR IGNORE INTO process_instance(pid,start_utc_100ns) VALUES(?,?);");
        insert.bind_int64(1, process.pid);
        insert.bind_int64(2, stored(process.start_utc_100ns));
        insert.step();
        insert.reset();
        StoreStatement& select =
            statement(select_process_, "SELECT id FROM process_instance WHERE pid=? AND start_utc_100ns=?;");
        select.bind_int64(1, process.pid);
        select.bind_int64(2, stored(process.start_utc_100ns));
        const std::int64_t id = single_id(select, "Persisted process was not found");
        processes_.emplace(key, id);
        return id;
    }

    std::int64_t endpoint_id(const Endpoint& endpoint) {
        if (const auto found = endpoints_.find(endpoint); found != endpoints_.end()) {
            return found->second;
        }
        const std::span<const std::uint8_t> address(endpoint.address.data(), endpoint.family == 4 ? 4 : 16);
        StoreStatement& insert = statement(
            insert_endpoint_, "INSERT OR IGNORE INTO remote_endpoint(family,address,scope_id,port) VALUES(?,?,?,?);");
        StoreStatement& select = statement(
            select_endpoint_, "SELECT id FROM remote_endpoint WHERE family=? AND address=? AND scope_id=? AND port=?;");
        for (StoreStatement* bound : {&insert, &select}) {
            bound->bind_int64(1, endpoint.family);
            bound->bind_blob(2, address);
            bound->bind_int64(3, endpoint.scope_id);
            bound->bind_int64(4, endpoint.port);
        }
        insert.step();
        insert.reset();
        const std::int64_t id = single_id(select, "Persisted endpoint was not found");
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

    std::unique_ptr<StoreStatement> insert_process, insert_flow, select_flow, update_flow, update_flow_values,
        insert_session, update_session, insert_bucket, insert_interval;

private:
    static std::int64_t single_id(StoreStatement& select, const char* missing) {
        if (!select.step()) {
            throw std::runtime_error(missing);
        }
        const std::int64_t id = select.column_int64(0);
        select.reset();
        return id;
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
            statement(insert_snapshot_,
                      "INSERT OR IGNORE INTO application_snapshot(application_id,image_path,display_name,publisher,"
                      "product_version,signature_status,icon_hash,icon_path,completeness) VALUES(?,?,?,?,?,?,?,?,?);");
        StoreStatement& select = statement(
            select_snapshot_,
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
        return single_id(select, "Persisted application snapshot was not found");
    }

    friend class HistoryWriter;

    HistoryWriter& writer_;
    std::unordered_map<ApplicationKey, const ApplicationSnapshotRow*> rows_;
    std::unordered_map<ApplicationKey, std::pair<std::int64_t, std::uint8_t>> descriptions_;
    std::unordered_map<ApplicationKey, std::int64_t> applications_;
    std::map<ProcessOrder, std::int64_t> processes_;
    std::map<Endpoint, std::int64_t> endpoints_;
    std::unique_ptr<StoreStatement> insert_application_, select_application_, insert_process_id_, select_process_,
        insert_endpoint_, select_endpoint_, insert_snapshot_, select_snapshot_, insert_icon_;
};

HistoryWriter::HistoryWriter(HistoryStore& store, Clock clock)
    : store_(store), clock_(clock ? clock : &system_time_utc_100ns) {}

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
            throw fs::filesystem_error("create_directories", folder, error);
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
    StoreStatement& insert =
        call.statement(call.insert_icon_, "INSERT OR IGNORE INTO historical_icon(icon_hash,byte_size) VALUES(?,?);");
    insert.bind_text(1, found->second.hash);
    insert.bind_int64(2, found->second.byte_size);
    insert.step();
    insert.reset();
    return &found->second;
}

void HistoryWriter::persist(const CollectorSnapshot& snapshot, const std::vector<ApplicationSnapshotRow>& rows) {
    Call call(*this, rows);
    std::set<ProcessOrder> seen_processes;
    std::unordered_set<std::uint64_t> seen_flows;
    std::unordered_set<std::uint64_t> seen_sessions;
    std::set<std::pair<ApplicationKey, std::uint64_t>> seen_buckets;

    StoreTransaction transaction(store_);

    for (const ProcessIdentity& process : snapshot.processes) {
        if (!process.key) {
            continue;
        }
        const ProcessOrder key{process.key->pid, process.key->start_utc_100ns};
        seen_processes.insert(key);
        ProcessRow values{process.image_path.value, process.user_name.value, process.parent_pid, process.parent,
                          process.observed_exit_utc_100ns};
        if (const auto cached = process_rows_.find(key); cached != process_rows_.end() && cached->second == values) {
            continue;
        }
        StoreStatement& insert = call.statement(call.insert_process, insert_process_sql);
        insert.bind_int64(1, process.pid);
        insert.bind_int64(2, stored(process.key->start_utc_100ns));
        insert.bind_optional_text(3, values.image_path);
        insert.bind_optional_text(4, values.user_name);
        if (process.parent_pid != 0) {
            insert.bind_int64(5, process.parent_pid);
        } else {
            insert.bind_null(5);
        }
        bind_optional_instant(insert, 6,
                              process.parent ? std::optional(process.parent->start_utc_100ns) : std::nullopt);
        bind_optional_instant(insert, 7, process.observed_exit_utc_100ns);
        insert.step();
        insert.reset();
        process_rows_.insert_or_assign(key, std::move(values));
    }

    for (const NetworkFlow& flow : snapshot.flows) {
        seen_flows.insert(flow.id);
        const auto cached = flows_.find(flow.id);
        if (cached != flows_.end() && flow_unchanged(flow, cached->second.flow)) {
            continue;
        }
        const std::int64_t local = call.endpoint_id(flow.local);
        const std::int64_t remote = call.endpoint_id(flow.remote);
        const auto bind_key = [&](StoreStatement& statement) {
            statement.bind_int64(1, call.process_instance_id(flow.process));
            statement.bind_int64(2, call.application_id(flow.application));
            statement.bind_int64(3, local);
            statement.bind_int64(4, remote);
            statement.bind_int64(5, flow.protocol);
            statement.bind_int64(6, stored(flow.startedUtc100ns));
        };
        const auto bind = [&](StoreStatement& statement) {
            bind_key(statement);
            bind_optional_instant(statement, 7, flow.endedUtc100ns);
            statement.bind_int64(8, stored(flow.bytesSent));
            statement.bind_int64(9, stored(flow.bytesReceived));
            statement.bind_int64(10, flow.confidence);
            statement.bind_int64(11, flow.attributionEvidence);
            statement.bind_int64(12, flow.missingEnd ? 2 : 0);
            statement.bind_int64(13, flow.lastForegroundState);
            bind_split(statement, 14, flow);
            statement.bind_text(20, join_domains(flow.accessedDomains));
        };
        std::optional<std::int64_t> row_id;
        if (cached != flows_.end()) {
            StoreStatement& update = flow_key_unchanged(flow, cached->second.flow)
                                         ? call.statement(call.update_flow_values, update_flow_values_sql)
                                         : call.statement(call.update_flow, update_flow_sql);
            bind(update);
            update.bind_int64(21, cached->second.row_id);
            if (update.step()) {
                row_id = update.column_int64(0);
            }
            update.reset();
        }
        if (!row_id) {
            StoreStatement& insert = call.statement(call.insert_flow, insert_flow_sql);
            bind(insert);
            insert.step();
            insert.reset();
            StoreStatement& select = call.statement(call.select_flow, select_flow_sql);
            bind_key(select);
            if (!select.step()) {
                throw std::runtime_error("Persisted flow was not found");
            }
            row_id = select.column_int64(0);
            select.reset();
        }
        flows_.insert_or_assign(flow.id, StoredFlow{flow, *row_id});
    }

    for (const ActivitySession& session : snapshot.sessions) {
        seen_sessions.insert(session.id);
        const auto description = call.description(session.application);
        const auto bind = [&](StoreStatement& statement) {
            statement.bind_int64(1, call.application_id(session.application));
            statement.bind_int64(2, stored(session.startedUtc100ns));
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
        };
        std::optional<std::int64_t> row_id;
        if (const auto known = session_rows_.find(session.id); known != session_rows_.end()) {
            StoreStatement& update = call.statement(call.update_session, update_session_sql);
            bind(update);
            update.bind_int64(15, known->second);
            if (update.step()) {
                row_id = update.column_int64(0);
            }
            update.reset();
        }
        if (!row_id) {
            StoreStatement& insert = call.statement(call.insert_session, insert_session_sql);
            bind(insert);
            insert.step();
            row_id = insert.column_int64(0);
            insert.reset();
        }
        session_rows_.insert_or_assign(session.id, *row_id);
    }

    for (const TrafficBucket& bucket : snapshot.buckets) {
        auto key = std::pair(bucket.application, bucket.utcSecond);
        seen_buckets.insert(key);
        if (const auto cached = buckets_.find(key);
            cached != buckets_.end() && bucket_unchanged(bucket, cached->second)) {
            continue;
        }
        StoreStatement& insert = call.statement(call.insert_bucket, insert_bucket_sql);
        insert.bind_int64(1, call.application_id(bucket.application));
        insert.bind_int64(2, stored(bucket.utcSecond));
        insert.bind_int64(3, stored(bucket.bytesSent));
        insert.bind_int64(4, stored(bucket.bytesReceived));
        bind_split(insert, 5, bucket);
        insert.step();
        insert.reset();
        buckets_.insert_or_assign(std::move(key), bucket);
    }

    const CollectorHealth& health = snapshot.health;
    StoreStatement health_row = store_.prepare(insert_health_sql);
    health_row.bind_int64(1, stored(health.lastSnapshotUtc100ns));
    health_row.bind_int64(2, health.etwActive ? 1 : 0);
    health_row.bind_int64(3, stored(health.inputEvents));
    health_row.bind_int64(4, stored(health.droppedEvents));
    health_row.bind_int64(5, stored(health.parseFailures));
    health_row.bind_int64(6, stored(health.snapshotFailures));
    health_row.bind_int64(7, health.snapshotAvailable ? 1 : 0);
    health_row.step();

    const std::uint64_t now = std::max(clock_(), unix_epoch_utc_100ns);
    update_gap("etwUnavailable", !health.etwActive, now);
    update_gap("snapshotUnavailable", !health.snapshotAvailable, now);

    for (const ForegroundInterval& interval : snapshot.foregroundIntervals) {
        StoreStatement& insert = call.statement(call.insert_interval, insert_interval_sql);
        insert.bind_int64(1, call.process_instance_id(interval.process));
        insert.bind_int64(2, interval.state);
        insert.bind_int64(3, stored(interval.startedUtc100ns));
        bind_optional_instant(insert, 4, interval.endedUtc100ns);
        insert.step();
        insert.reset();
    }

    transaction.commit();

    keep_seen(process_rows_, seen_processes);
    keep_seen(flows_, seen_flows);
    keep_seen(session_rows_, seen_sessions);
    keep_seen(buckets_, seen_buckets);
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
