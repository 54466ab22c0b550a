// The single way into the collector: a bounded queue of network events and one worker
// that completes each event and folds it into the flow reducer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/dns_name_store.h"
#include "agent/collection/domain_name_cache.h"
#include "agent/collection/etw_run_statistics.h"
#include "agent/collection/flow_reducer.h"
#include "agent/collection/network_event.h"
#include "agent/collection/wfp_correlation.h"
#include "agent/identity/application_key.h"
#include "agent/identity/process_identity.h"
#include "agent/identity/process_identity_cache.h"

namespace vantrel {

// Takes events from every source thread, completes them on its own worker (process
// identity, domain names, WFP confirmation, foreground state) and reduces them; serves
// consistent snapshots and forgets what the store has persisted. The trace's events
// pass through a bounded queue; a calibration's rows are handed over whole and reduced
// in slices between the queue's batches, so that neither crowds out the other.
//
// Owned by the collector runtime. Every public member may be called from any thread.
// Locks, and the only ways they nest:
//   spare mutex -> reducer mutex           (a snapshot by value refills the spare)
//   reducer mutex -> queue mutex           (snapshot reads the queue counters)
//   reducer mutex -> identity cache lock   (snapshot copies the identities)
// The DNS and WFP mutexes and the wait mutex are never held while any other lock is
// taken, and no lock is held while calling out of the pipeline (the identity cache's
// system queries run outside its lock, and the WFP callback thread reaches the reducer
// only after it released the WFP mutex).
class EventPipeline {
public:
    // Throws std::invalid_argument "Queue capacity must be positive" for a capacity of 0.
    // `sources` gives the identity cache its queries and clocks; its system clock also
    // expires correlation state while no events arrive.
    EventPipeline(std::int64_t ticks_per_second, std::uint64_t queue_capacity,
                  ProcessIdentitySources sources = ProcessIdentitySources::system());
    ~EventPipeline();

    EventPipeline(const EventPipeline&) = delete;
    EventPipeline& operator=(const EventPipeline&) = delete;

    // Throws std::logic_error "Event pipeline is already running" when running.
    void start();
    // Refuses new events, lets the worker reduce everything queued, then closes every open
    // flow and session at `now_ticks`. Does nothing when not running.
    void stop(std::int64_t now_ticks);

    // False when not running, stopping, or the queue is full or the worker has failed
    // (in the last two cases the event is dropped and counted).
    bool post(NetworkEvent event);

    // One calibration's events, reduced in order without taking room in the queue: waits
    // while the worker reduces the calibration before it and then this one, and returns
    // once all are reduced. False, without counting anything, when not running or
    // stopping; false, with every event counted as dropped, when the worker has failed.
    bool post_calibration(std::vector<NetworkEvent> events);

    // Ends the open TCP flows that saw no event after `previous_calibration_ticks`, for a
    // successful calibration whose events were all reduced: the tables it read no longer
    // list their connections. Does nothing while the trace is active, whose end events
    // tell when its connections close.
    void end_vanished_connections(std::int64_t previous_calibration_ticks);

    // Opens a new window for recognising repeated trace events, once every event posted
    // before has been reduced: a new trace run numbers its events from 1 again. The
    // caller posts nothing of the new run before it returns.
    void begin_trace_run();

    // Returns once every event posted before the call has been reduced (or the pipeline
    // is not running, stopping, or its worker has failed). For callers that replay a
    // fixed story in order.
    void flush();

    void ingest_dns(DnsResolutionEvent event);
    void ingest_wfp_identity(WfpIdentityEvent identity);
    void ingest_process_snapshot(std::vector<ProcessIdentity> identities);

    // Drops held WFP identities and observations older than the system clock allows
    // (their lifetime plus a grace for the two clocks' disagreement). The worker calls it
    // at most once a second of that clock while its queue is empty.
    void expire_correlation() noexcept;

    // Without foreground intervals. The records are copied into storage the pipeline
    // keeps for this, and copied out again once the reducer is free for the worker.
    CollectorSnapshot snapshot() const;
    // The same written over `into` (its foreground intervals emptied), whose records and
    // texts are assigned in place: a caller that keeps one snapshot and refills it, as the
    // once-a-second stream does, allocates little once the sizes settle.
    void snapshot(CollectorSnapshot& into) const;
    void prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns);

    void set_etw_active(bool active) noexcept;
    void add_etw_statistics(const EtwRunStatistics& statistics) noexcept;
    void record_etw_failure(std::uint64_t utc_100ns) noexcept;
    void record_etw_restart() noexcept;
    void set_snapshot_status(std::uint64_t utc_100ns, std::uint64_t failures, bool available) noexcept;
    void set_storage_available(bool available) noexcept;
    void set_wfp_status(bool available, bool event_collection_enabled) noexcept;
    void set_foreground_process(std::optional<std::uint32_t> pid) noexcept;

private:
    void run_worker() noexcept;
    void worker_loop();
    void end_failed_worker() noexcept;
    void wake_worker();
    void reduce_all(std::span<NetworkEvent> events) noexcept;
    // `upcoming`, the events queued behind this one (a few), have their first reads
    // started early: the tables are larger than the processor's caches, and the misses
    // of several events then overlap instead of queueing.
    void reduce(NetworkEvent& event, std::span<const NetworkEvent> upcoming) noexcept;
    bool enqueue(NetworkEvent event);
    // What the worker learned about an event's process.
    struct ResolvedIdentity {
        // Not owned: the event's own or a memo's, which lasts until the next event is
        // resolved. Null when nothing was learned.
        const ApplicationKey* key = nullptr;
        bool start_known = false;  // the event now names the identified instance
    };

    ResolvedIdentity resolve_identity(NetworkEvent& event);
    AttachedDomains attach_domains(const NetworkEvent& event);
    std::optional<ApplicationKey> match_wfp_identity(NetworkEvent& event, std::span<const NetworkEvent> upcoming);
    std::optional<ApplicationKey> apply_wfp_identity(const ProcessKey& instance, const std::wstring& image_path);
    void hold_wfp_identity(WfpIdentityEvent identity);
    void count_unmatched(std::uint64_t count) noexcept;

    // What the worker last learned of a process id, so that the identity of a hot process
    // is not copied, nor its key made (and its path made canonical), for every event.
    // Touched by the worker alone.
    struct KeyMemo {
        ProcessIdentity identity;
        std::uint64_t identity_revision = 0;  // the cache's, for `identity`
        ApplicationKey key;
        std::uint64_t key_revision = 0;  // of the identity `key` was made from; 0 before the first
    };
    KeyMemo& key_memo(std::uint32_t pid);

    const std::uint64_t queue_capacity_;
    const ProcessIdentitySources sources_;

    mutable std::mutex queue_mutex_;
    std::vector<NetworkEvent> queue_;  // swapped whole with the worker's batch, so neither side allocates per event
    std::uint64_t dropped_events_ = 0;
    std::uint64_t queue_peak_ = 0;
    bool event_in_hand_ = false;  // the worker took events it has not yet reduced
    std::size_t flush_waiters_ = 0;
    std::vector<NetworkEvent> pending_calibration_;  // handed over, not yet taken by the worker
    std::uint64_t calibrations_posted_ = 0;
    std::uint64_t calibrations_reduced_ = 0;
    bool worker_failed_ = false;  // the worker ended by an error; nothing is reduced any more
    // With the queue mutex: the worker ran out of events, took or finished a calibration,
    // or failed.
    std::condition_variable worker_progress_;
    // Both written under the queue mutex; the worker's wait reads them without.
    std::atomic<std::uint64_t> queue_depth_{0};
    std::atomic<bool> calibration_pending_{false};

    std::mutex wait_mutex_;
    // Set under the wait mutex before the worker's wait; taken by the event that wakes it.
    std::atomic<bool> worker_waiting_{false};
    std::condition_variable work_available_;

    mutable std::mutex reducer_mutex_;
    FlowReducer reducer_;

    // Refilled by each snapshot by value, whose copy then allocates outside the reducer's lock.
    mutable std::mutex spare_mutex_;
    mutable CollectorSnapshot spare_;

    ProcessIdentityCache identities_;  // its own lock

    std::mutex dns_mutex_;
    DnsNameStore dns_names_;
    DomainNameCache domain_names_;  // under the DNS mutex too, and changed by the worker alone

    std::mutex wfp_mutex_;
    WfpCorrelation wfp_;

    // The worker's own: reused event after event, so that the identity of a busy process
    // is neither copied nor made into a key again.
    std::unordered_map<std::uint32_t, KeyMemo> key_memos_;

    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};

    std::atomic<bool> etw_active_{false};
    std::atomic<std::uint64_t> input_events_{0};
    std::atomic<std::uint64_t> parse_failures_{0};
    std::atomic<std::uint64_t> unsupported_events_{0};
    std::atomic<std::uint64_t> etw_events_lost_{0};
    std::atomic<std::uint64_t> etw_buffers_lost_{0};
    std::atomic<std::uint64_t> etw_failures_{0};
    std::atomic<std::uint64_t> etw_restart_attempts_{0};
    std::atomic<std::uint64_t> last_etw_failure_utc_100ns_{0};
    std::atomic<std::uint64_t> last_snapshot_utc_100ns_{0};
    std::atomic<std::uint64_t> snapshot_failures_{0};
    std::atomic<bool> snapshot_available_{false};
    std::atomic<bool> storage_available_{false};
    std::atomic<bool> wfp_available_{false};
    std::atomic<bool> wfp_event_collection_enabled_{false};
    std::atomic<std::uint64_t> wfp_events_{0};
    std::atomic<std::uint64_t> wfp_matches_{0};
    std::atomic<std::uint64_t> wfp_ambiguous_{0};
    std::atomic<std::uint64_t> wfp_unmatched_{0};
    std::atomic<std::uint64_t> wfp_conflicts_{0};

    std::atomic<bool> foreground_present_{false};
    std::atomic<std::uint32_t> foreground_pid_{0};  // written before the flag, read after it
};

}  // namespace vantrel
