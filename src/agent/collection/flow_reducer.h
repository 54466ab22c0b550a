// Folds completed network events into flows, activity sessions, per-second buckets and
// per-application totals, and later prunes, re-keys and completes those records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/flow_index.h"
#include "agent/collection/network_event.h"
#include "agent/collection/reducer_hash.h"
#include "agent/collection/sequence_window.h"
#include "agent/identity/application_key.h"
#include "agent/identity/process_identity.h"

namespace vantrel {

// What the event pipeline tells the reducer about one process.
struct ProcessIdentityUpdate {
    std::uint32_t pid = 0;
    ProcessKey instance;             // meaningful only when start_known
    bool start_known = false;        // the instance's creation time is known
    ApplicationKey application_key;  // the key made from the process's identity
};

// The flow reducer's bookkeeping for one application key that appears in a record or
// a total. Owned by the reducer, rebuilt with its indexes.
struct ApplicationRecords {
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    const ApplicationKey* key = nullptr;  // not owned: the reducer's copy of the key
    std::size_t records = 0;              // flows, sessions, buckets and targets under the key
    std::size_t open_session = none;
    std::size_t newest_session = none;                       // chained back through the reducer's session links
    std::size_t recent_bucket = none;                        // the bucket last added to, checked before the index
    std::unordered_map<std::uint64_t, std::size_t> buckets;  // utcSecond to position
    ApplicationAggregate* aggregate = nullptr;               // not owned: the reducer's total for the key
};

inline constexpr std::size_t max_application_aggregates = 2048;
inline constexpr std::size_t max_target_aggregates = 4096;
inline constexpr std::uint64_t target_lifetime_utc_100ns = 18000000000;  // 1800 s before a prune's cutoff
inline constexpr std::size_t max_known_starts = 8192;

// The state of the collection side: every record built from the event stream, with
// the indexes that keep the cost of one event independent of how many records exist.
//
// Owned by the event pipeline, which calls it only under its reducer mutex; it has no
// lock and no thread of its own. Deterministic: time comes only from the events and the
// callers' arguments.
class FlowReducer {
public:
    // Throws std::invalid_argument "Reducer time values must be positive" when a value
    // is 0 or less or the window is empty.
    FlowReducer(std::int64_t ticks_per_second, std::int64_t udp_idle_seconds, std::int64_t session_gap_seconds,
                std::size_t deduplication_window);

    // False when the event's sequence number was already applied in this trace run.
    bool apply(const NetworkEvent& event);
    // The same with the event's application key and domain names given beside it (the
    // event's own are not read), so that the pipeline's worker can complete both without
    // copying them into the event. A list with the id of the one its open flow took last
    // is not merged again when that merge dropped no name: the flow still holds them all.
    bool apply(const NetworkEvent& event, const ApplicationKey& application_key, AttachedDomains domains);

    // Starts loading what applying the next events will read: the record of the first
    // and the index entry of the last. For a caller with events queued, so that their
    // waits for memory overlap with the work on the current one. Their processes need
    // not be identified yet.
    void prefetch(std::span<const NetworkEvent> upcoming) const noexcept;

    // Sequence numbers start again at 1 in every trace session run, so numbers of the
    // previous run must not mark new events as duplicates. Call it in stream order: after
    // the last event of the old run was applied and before the first of the new one.
    void begin_trace_run() noexcept;

    // Ends every open flow (marked as missing its end) and session at `now_ticks`, or at
    // its own last activity when that is later.
    void close_all(std::int64_t now_ticks);

    // Ends every open TCP flow whose last activity is not later than `quiet_since_ticks`
    // at that last activity, marked as missing its end: the caller knows that its
    // connection is gone, though no end event said so.
    void end_connections_quiet_since(std::int64_t quiet_since_ticks);

    // Forgets closed records whose persisted copies (taken from an earlier snapshot, not
    // these lists themselves) are identical and ended no later than the cutoff;
    // forgotten flows live on in the target aggregates.
    void prune(const std::vector<NetworkFlow>& persisted_flows, const std::vector<ActivitySession>& persisted_sessions,
               const std::vector<TrafficBucket>& persisted_buckets, std::uint64_t cutoff_utc_100ns);

    void update_identity(const ProcessIdentityUpdate& update);

    // Moves the provisional keys of the process to `key` and gives the creation time
    // to its flows that were recorded without one.
    void identity_known(const ProcessKey& instance, const ApplicationKey& key);

    // Moves every record and total of `old_key` to `new_key` and coalesces what then
    // overlaps. Flows are re-keyed but never merged.
    void rekey(const ApplicationKey& old_key, const ApplicationKey& new_key);

    // Adds evidence bits to the newest flow of that conversation; false when none exists.
    bool reattribute(const ProcessKey& process, const Endpoint& local, const Endpoint& remote, std::uint8_t protocol,
                     std::uint32_t evidence);

    const std::vector<NetworkFlow>& flows() const noexcept { return flows_; }
    const std::vector<ActivitySession>& sessions() const noexcept { return sessions_; }
    const std::vector<TrafficBucket>& buckets() const noexcept { return buckets_; }
    const std::vector<NetworkFlow>& targets() const noexcept { return targets_; }
    std::vector<ApplicationAggregate> application_aggregates() const;            // ascending key
    void application_aggregates(std::vector<ApplicationAggregate>& into) const;  // the same, reusing what `into` holds
    std::size_t application_aggregate_count() const noexcept { return aggregates_.size(); }
    std::uint64_t duplicate_events() const noexcept { return duplicate_events_; }

private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // A time at which an open record may reach its idle limit, and its position. Kept
    // in min-heaps; an entry is checked against the record when it comes due.
    using Deadline = std::pair<std::int64_t, std::size_t>;

    std::size_t find_flow(const NetworkEvent& event, const FlowSlots* slots) const;
    std::size_t add_flow(const NetworkEvent& event, const ApplicationKey& application_key, const FlowKey& key,
                         std::uint64_t hash, ApplicationRecords& application);
    void forget_open_flow(const NetworkFlow& flow, std::size_t position) noexcept;
    std::size_t find_session(const ApplicationRecords& application, std::int64_t ticks) const;
    void add_bytes(const NetworkEvent& event, const ApplicationKey& application_key, NetworkFlow& flow,
                   ApplicationRecords& application);
    ApplicationAggregate& observed_aggregate(const ApplicationKey& key, ApplicationRecords& application);
    void expire(std::int64_t now);
    void expire_flows(std::int64_t now);
    void expire_sessions(std::int64_t now);
    void rebuild_indexes();
    void prune_targets(std::uint64_t cutoff_utc_100ns);
    void coalesce_sessions();
    void coalesce_buckets();
    void coalesce_targets();
    ApplicationRecords& application_records(const ApplicationKey& key);
    void rekey_provisional(std::uint32_t pid, const ApplicationKey& key);  // both provisional keys of the id

    const std::int64_t udp_idle_ticks_;
    const std::int64_t session_gap_ticks_;
    const std::uint64_t udp_idle_utc_100ns_;
    const std::uint64_t session_gap_utc_100ns_;

    std::uint64_t next_flow_id_ = 1;
    std::uint64_t next_session_id_ = 1;
    std::uint64_t duplicate_events_ = 0;
    SequenceWindow window_;

    std::vector<NetworkFlow> flows_;
    std::vector<std::uint32_t> flow_previous_;  // per flow: the next older flow of its key
    FlowIndex flow_index_;  // per key: the open flow and the newest one, which `flow_previous_` chains back from
    std::vector<Deadline> flow_deadlines_;  // open UDP flows

    std::vector<ActivitySession> sessions_;
    std::vector<std::size_t> session_previous_;  // per session: the next older session of its application
    std::vector<Deadline> session_deadlines_;    // open sessions

    std::vector<TrafficBucket> buckets_;
    std::vector<NetworkFlow> targets_;
    std::map<ApplicationKey, ApplicationAggregate> aggregates_;  // ordered by UTF-16 code unit
    std::unordered_map<ApplicationKey, ApplicationRecords, ApplicationKeyHash> applications_;
    std::unordered_set<std::uint32_t> provisional_pids_;  // ids named by a provisional key in `applications_`

    std::unordered_map<std::uint32_t, std::uint64_t> known_starts_;  // pid to the creation time last completed
};

}  // namespace vantrel
