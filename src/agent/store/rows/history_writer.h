// Persists collector snapshots, with the descriptions of their applications, into the
// history database.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/identity/application_descriptor.h"
#include "agent/store/rows/history_rollups.h"

namespace vantrel {

class HistoryConnection;
class StoreStatement;

// One application's description as the writer stores it. A plain value.
struct ApplicationSnapshotRow {
    ApplicationKey key;
    std::wstring display_name;
    std::wstring publisher;
    std::wstring image_path;
    std::wstring icon_path;  // PNG file of the icon cache; empty when none
    std::wstring product_version;
    SignatureStatus signature_status = SignatureStatus::unknown;
    bool metadata_resolved = false;
    bool icon_resolved = false;

    // Bit 0 metadata resolved, bit 1 icon resolved.
    std::uint8_t completeness() const noexcept {
        return static_cast<std::uint8_t>((icon_resolved ? 2 : 0) + (metadata_resolved ? 1 : 0));
    }

    friend bool operator==(const ApplicationSnapshotRow&, const ApplicationSnapshotRow&) = default;
};

ApplicationSnapshotRow make_application_snapshot_row(const ApplicationDescriptor& descriptor);

// The domain names of a flow as stored: UTF-8, one line feed between names, empty names skipped.
std::string join_domains(const std::vector<std::wstring>& names);
// The same into `joined`, which is emptied first: the writer reuses one buffer for every flow.
void join_domains(const std::vector<std::wstring>& names, std::string& joined);

// Writes snapshots into one store, one transaction each, and remembers what it wrote so
// that the next call writes only what changed. Owned by the thread that owns the store
// (which must outlive it) and used only there; after a call throws, it is dropped with
// its store, as its caches may then name rows that were rolled back.
//
// A flow or session keeps one row for its whole life, also when its key columns change
// (identity completed, re-keyed, an earlier start): the writer updates the row it wrote,
// and stores the collector's ids of its rows ("network_flow_origin",
// "activity_session_origin") under the agent process whose collector gave them, so that a
// new writer of the same process (after a storage failure, or the shutdown's last one)
// finds them as well. A record whose new key columns are another row's key leaves that
// other row alone: its own row keeps its old key columns and takes the new values, and a
// record without a row of its own is not stored until its key is free.
class HistoryWriter {
public:
    using Clock = std::uint64_t (*)();  // UTC 100 ns since 1601

    // `agent`: the process whose collector numbers the flows and sessions; by default this
    // one (its id and creation time).
    explicit HistoryWriter(HistoryConnection& store, Clock clock = nullptr,
                           std::optional<ProcessKey> agent = std::nullopt);
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;
    ~HistoryWriter();

    // Writes the flows, sessions, buckets, health, processes and foreground intervals of
    // `snapshot`, with the descriptions of its applications, in one transaction; throws
    // on any failure with the transaction rolled back. Targets and aggregates are not stored.
    void persist(const CollectorSnapshot& snapshot, const std::vector<ApplicationSnapshotRow>& rows);

    // Stores one closed gap in its own transaction. Throws std::invalid_argument
    // "Invalid collection gap" for an empty reason, a start of 0 or an end before the start.
    void record_gap(std::string_view reason, std::uint64_t started_utc_100ns, std::uint64_t recovered_utc_100ns);

private:
    class Call;
    class FlowWrite;
    class SeenIds;
    struct Statements;

    struct StoredIcon {
        std::string hash;
        std::string stored_path;  // UTF-8, as the snapshot rows name it
        std::wstring target;      // the file in "HistoryIcons"
        std::int64_t byte_size = 0;
    };
    struct ProcessRow {
        std::optional<std::wstring> image_path;
        std::optional<std::wstring> user_name;
        std::uint32_t parent_pid = 0;
        std::optional<ProcessKey> parent;
        std::optional<std::uint64_t> observed_exit_utc_100ns;

        friend bool operator==(const ProcessRow&, const ProcessRow&) = default;
    };
    // A "network_flow" row as it was last written or read.
    struct FlowRow {
        std::int64_t id = 0;
        std::int64_t process_instance_id = 0;
        std::int64_t local_endpoint_id = 0;
        std::int64_t protocol = 0;
        FlowRollupRow summed;  // application, remote endpoint, start, end and counters

        bool same_key(const FlowRow& other) const noexcept;
    };
    struct StoredFlow {
        std::optional<NetworkFlow> written;  // as last written by this writer; absent when only found
        FlowRow row;
    };
    // An "activity_session" row's id and key columns.
    struct SessionRow {
        std::int64_t id = 0;
        std::int64_t application_id = 0;
        std::int64_t started_utc_100ns = 0;
    };
    using ProcessOrder = std::pair<std::uint32_t, std::uint64_t>;  // pid, creation time

    // The stored icon for an icon cache file, its "historical_icon" row written in the
    // call's transaction; nullptr when there is no icon to store.
    const StoredIcon* store_icon(const std::wstring& icon_path, Call& call);
    void update_gap(const char* reason, bool open, std::uint64_t now_utc_100ns);
    void find_stored_records();
    static FlowRow read_flow_row(const StoreStatement& statement, int first);
    static void bind_flow_key(StoreStatement& statement, int first, const FlowRow& row);
    void write_process(const ProcessIdentity& process, Call& call);  // one with a key
    void write_flow(const NetworkFlow& flow, Call& call);
    void remember_flow(const NetworkFlow& flow, const FlowRow& row);
    std::optional<FlowRow> flow_row_with_key(const FlowRow& key, Call& call);
    bool held_by_another_flow(std::int64_t row_id, std::uint64_t flow_id) const;
    void store_origin(std::unique_ptr<StoreStatement> Statements::*slot, const char* sql, std::uint64_t collector_id,
                      std::int64_t row_id, Call& call);
    void write_session(const ActivitySession& session, Call& call);
    void write_bucket(const TrafficBucket& bucket, Call& call);
    void write_health(const CollectorHealth& health);
    void write_foreground_interval(const ForegroundInterval& interval, Call& call);
    void forget_unseen_records(const SeenIds& seen_flows, const SeenIds& seen_sessions, Call& call);

    HistoryConnection& store_;  // not owned
    Clock clock_;
    ProcessKey agent_;
    std::unique_ptr<Statements> statements_;    // prepared on first use, kept across calls
    bool records_found_ = false;                // the stored collector ids were read
    bool origins_ = false;                      // the file has the tables of the collector ids
    std::map<std::wstring, StoredIcon> icons_;  // by icon source path; never emptied
    std::map<ProcessOrder, ProcessRow> process_rows_;
    std::unordered_map<std::uint64_t, StoredFlow> flows_;  // by collector flow id
    std::map<std::pair<ApplicationKey, std::uint64_t>, TrafficBucket> buckets_;
    std::unordered_map<std::uint64_t, SessionRow> sessions_;  // by collector session id
};

}  // namespace vantrel
