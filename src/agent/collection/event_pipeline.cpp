// The single way into the collector: a bounded queue and one reducing worker.
#include "agent/collection/event_pipeline.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "agent/identity/agent_log.h"

namespace vantrel {
namespace {

constexpr std::int64_t udp_idle_seconds = 30;
constexpr std::int64_t session_gap_seconds = 15;
constexpr std::size_t deduplication_window = 65536;
constexpr std::int64_t identity_ttl_ms = 1000;
constexpr std::uint64_t identity_capacity = 8192;
constexpr std::size_t max_key_memos = 8192;
constexpr auto worker_wait = std::chrono::milliseconds(100);
constexpr std::size_t prefetch_distance = 4;
// The trace's events queued while the worker reduces a calibration wait for one slice at
// most, whatever the size of the machine's tables.
constexpr std::size_t calibration_slice = 1024;
// Trace times are anchored to the system clock once per run and drift from it, so the
// clock alone expires correlation state only well after its own lifetime.
constexpr std::int64_t clock_disagreement_grace_100ns = 600000000;  // 60 s
constexpr std::uint64_t expiry_interval_100ns = 10000000;           // 1 s between sweeps of an idle worker

std::uint64_t checked_capacity(std::uint64_t capacity) {
    if (capacity == 0) {
        throw std::invalid_argument("Queue capacity must be positive");
    }
    return capacity;
}

bool ends_with_unknown_start(const ApplicationKey& key) {
    constexpr std::wstring_view suffix = L":unknown-start";
    return key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

EventPipeline::EventPipeline(std::int64_t ticks_per_second, std::uint64_t queue_capacity,
                             ProcessIdentitySources sources)
    : queue_capacity_(checked_capacity(queue_capacity)),
      sources_(sources),
      reducer_(ticks_per_second, udp_idle_seconds, session_gap_seconds, deduplication_window),
      identities_(identity_ttl_ms, identity_capacity, std::move(sources)) {}

EventPipeline::~EventPipeline() {
    stop(0);
}

void EventPipeline::start() {
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) {
        throw std::logic_error("Event pipeline is already running");
    }
    stop_requested_ = false;
    {
        std::lock_guard queue_lock(queue_mutex_);
        worker_failed_ = false;
    }
    try {
        worker_ = std::thread([this] { run_worker(); });
    } catch (...) {
        running_ = false;
        throw;
    }
}

void EventPipeline::stop(std::int64_t now_ticks) {
    if (!running_) {
        return;
    }
    {
        // Under the wait mutex, so the worker cannot miss the request between its check
        // and its wait.
        std::lock_guard wait_lock(wait_mutex_);
        stop_requested_ = true;
    }
    work_available_.notify_all();
    worker_.join();
    {
        std::lock_guard reducer_lock(reducer_mutex_);
        reducer_.close_all(now_ticks);
    }
    running_ = false;
}

bool EventPipeline::post(NetworkEvent event) {
    if (!running_ || stop_requested_) {
        return false;
    }
    ++input_events_;
    return enqueue(std::move(event));
}

bool EventPipeline::post_calibration(std::vector<NetworkEvent> events) {
    if (!running_ || stop_requested_) {
        return false;
    }
    if (events.empty()) {
        return true;
    }
    const std::uint64_t count = events.size();
    std::unique_lock queue_lock(queue_mutex_);
    worker_progress_.wait(queue_lock, [this] { return !calibration_pending_ || worker_failed_ || stop_requested_; });
    // Checked under the queue mutex, under which a stopping worker makes sure that
    // nothing is pending before it ends.
    if (stop_requested_) {
        return false;
    }
    input_events_ += count;
    if (worker_failed_) {
        dropped_events_ += count;
        return false;
    }
    pending_calibration_ = std::move(events);
    calibration_pending_ = true;
    const std::uint64_t ticket = ++calibrations_posted_;
    queue_lock.unlock();
    wake_worker();
    queue_lock.lock();
    // A worker that fails meanwhile counts the events it did not reduce.
    worker_progress_.wait(queue_lock, [&] { return calibrations_reduced_ >= ticket || worker_failed_; });
    return calibrations_reduced_ >= ticket;
}

void EventPipeline::end_vanished_connections(std::int64_t previous_calibration_ticks) {
    if (etw_active_) {
        return;
    }
    std::lock_guard reducer_lock(reducer_mutex_);
    reducer_.end_connections_quiet_since(previous_calibration_ticks);
}

void EventPipeline::begin_trace_run() {
    flush();
    std::lock_guard reducer_lock(reducer_mutex_);
    reducer_.begin_trace_run();
}

void EventPipeline::flush() {
    std::unique_lock queue_lock(queue_mutex_);
    ++flush_waiters_;
    worker_progress_.wait(queue_lock, [this] {
        return !running_ || stop_requested_ || worker_failed_ ||
               (queue_.empty() && !calibration_pending_ && !event_in_hand_);
    });
    --flush_waiters_;
}

bool EventPipeline::enqueue(NetworkEvent event) {
    {
        std::lock_guard queue_lock(queue_mutex_);
        if (queue_.size() >= queue_capacity_ || worker_failed_) {
            ++dropped_events_;
            return false;
        }
        queue_.push_back(std::move(event));
        queue_peak_ = std::max<std::uint64_t>(queue_peak_, queue_.size());
        queue_depth_ = queue_.size();
    }
    wake_worker();
    return true;
}

void EventPipeline::wake_worker() {
    // Waking costs a system call, so only a worker that announced its wait is woken, and
    // only by the first event after the announcement: the events posted while it wakes
    // up, which can take a while, find the flag taken. The depth (or the pending
    // calibration) was stored before this exchange and the worker stores its flag before
    // it loads them (all sequentially consistent), so one of the two sees the other. The
    // empty critical section keeps the wake from falling between the worker's check and
    // its wait.
    if (worker_waiting_.exchange(false)) {
        { std::lock_guard wait_lock(wait_mutex_); }
        work_available_.notify_one();
    }
}

void EventPipeline::run_worker() noexcept {
    // An exception must not leave the thread: it would end the whole agent.
    try {
        worker_loop();
    } catch (const std::exception& error) {
        log_agent_event(std::string("Event pipeline worker failed: ") + error.what());
        end_failed_worker();
    } catch (...) {
        log_agent_event("Event pipeline worker failed");
        end_failed_worker();
    }
}

// Events that nothing will reduce any more are counted as dropped, and whoever waits for
// the worker is released.
void EventPipeline::end_failed_worker() noexcept {
    std::lock_guard queue_lock(queue_mutex_);
    worker_failed_ = true;
    dropped_events_ += queue_.size() + pending_calibration_.size();
    queue_.clear();
    queue_depth_ = 0;
    pending_calibration_.clear();
    calibration_pending_ = false;
    event_in_hand_ = false;
    worker_progress_.notify_all();
}

void EventPipeline::reduce_all(std::span<NetworkEvent> events) noexcept {
    for (std::size_t i = 0; i < events.size(); ++i) {
        reduce(events[i], events.subspan(i + 1, std::min(prefetch_distance, events.size() - i - 1)));
    }
}

void EventPipeline::worker_loop() {
    std::uint64_t last_expiry_utc_100ns = 0;
    std::vector<NetworkEvent> batch;
    std::vector<NetworkEvent> calibration;  // the calibration in hand
    std::size_t calibration_reduced = 0;    // its events reduced so far
    for (;;) {
        {
            // The whole queue at once: one lock per batch keeps the sources and the worker
            // from contending for the queue mutex on every event.
            std::lock_guard queue_lock(queue_mutex_);
            batch.swap(queue_);
            queue_depth_ = 0;
            if (calibration.empty() && calibration_pending_) {
                calibration.swap(pending_calibration_);
                calibration_pending_ = false;
                worker_progress_.notify_all();  // the next calibration may be handed over
            }
            event_in_hand_ = !batch.empty() || !calibration.empty();
            if (!event_in_hand_ && flush_waiters_ != 0) {
                worker_progress_.notify_all();
            }
        }
        const bool reduced_batch = !batch.empty();
        if (reduced_batch) {
            reduce_all(batch);
            batch.clear();
        }
        if (!calibration.empty()) {
            const std::size_t slice = std::min(calibration_slice, calibration.size() - calibration_reduced);
            reduce_all(std::span(calibration).subspan(calibration_reduced, slice));
            calibration_reduced += slice;
            if (calibration_reduced == calibration.size()) {
                calibration = {};  // a large table's events are not kept until the next one
                calibration_reduced = 0;
                std::lock_guard queue_lock(queue_mutex_);
                ++calibrations_reduced_;
                worker_progress_.notify_all();
            }
            continue;
        }
        if (reduced_batch) {
            continue;
        }
        if (stop_requested_) {
            std::lock_guard queue_lock(queue_mutex_);
            if (queue_.empty() && !calibration_pending_) {
                return;
            }
            continue;
        }
        const std::uint64_t now = sources_.system_now_utc_100ns();
        if (now - last_expiry_utc_100ns > expiry_interval_100ns) {
            last_expiry_utc_100ns = now;
            expire_correlation();
        }
        std::unique_lock wait_lock(wait_mutex_);
        worker_waiting_ = true;
        work_available_.wait_for(wait_lock, worker_wait,
                                 [this] { return stop_requested_ || queue_depth_ != 0 || calibration_pending_; });
        worker_waiting_ = false;
    }
}

void EventPipeline::reduce(NetworkEvent& event, std::span<const NetworkEvent> upcoming) noexcept {
    if (!upcoming.empty()) {
        domain_names_.prefetch(upcoming.back());
    }
    // The thread must survive a failure of one event (an allocation, a system query); the
    // event is lost, the stream goes on.
    try {
        const ResolvedIdentity resolved = resolve_identity(event);
        const AttachedDomains domains = attach_domains(event);
        const std::optional<ApplicationKey> confirmed = match_wfp_identity(event, upcoming);
        if (!foreground_present_.load()) {
            event.foreground_state = foreground_unknown;
        } else {
            event.foreground_state =
                event.process.pid == foreground_pid_.load() ? foreground_active : foreground_background;
        }
        std::lock_guard reducer_lock(reducer_mutex_);
        reducer_.prefetch(upcoming);
        if (resolved.key && !confirmed) {
            if (resolved.start_known) {
                reducer_.identity_known(event.process, *resolved.key);
            } else {
                reducer_.update_identity({event.process.pid, event.process, false, *resolved.key});
            }
        }
        const ApplicationKey& key = confirmed ? *confirmed : resolved.key ? *resolved.key : event.application_key;
        reducer_.apply(event, key, domains);
    } catch (const std::exception& error) {
        log_agent_event(std::string("Event pipeline dropped an event: ") + error.what());
    }
}

EventPipeline::KeyMemo& EventPipeline::key_memo(std::uint32_t pid) {
    if (key_memos_.size() >= max_key_memos && !key_memos_.contains(pid)) {
        key_memos_.clear();
    }
    return key_memos_[pid];
}

EventPipeline::ResolvedIdentity EventPipeline::resolve_identity(NetworkEvent& event) {
    const std::uint32_t pid = event.process.pid;
    if (pid == 0 || pid == 4) {
        KeyMemo& memo = key_memo(pid);
        if (memo.key.empty()) {
            ProcessIdentity nothing_known;
            nothing_known.pid = pid;
            memo.key = make_application_key(nothing_known);
        }
        return {&memo.key, false};
    }
    if (event.process.start_utc_100ns != 0) {
        return {};
    }
    KeyMemo& memo = key_memo(pid);
    identities_.lookup(pid, memo.identity, memo.identity_revision);
    const ProcessIdentity& identity = memo.identity;
    if (!identity.key) {
        return {};
    }
    event.process = *identity.key;
    if (identity.image_path.value) {
        event.evidence |= evidence_image_path;
    }
    if (identity.package_family_name.value) {
        event.evidence |= evidence_package_family;
    }
    if (!event.application_key.empty() && !ends_with_unknown_start(event.application_key)) {
        return {&event.application_key, true};
    }
    if (memo.key_revision != memo.identity_revision) {
        memo.key = make_application_key(identity);
        memo.key_revision = memo.identity_revision;
    }
    return {&memo.key, true};
}

void EventPipeline::ingest_dns(DnsResolutionEvent event) {
    std::lock_guard dns_lock(dns_mutex_);
    dns_names_.add(std::move(event));
}

// The list returned lasts until the worker attaches again: only the worker changes the
// kept lists, even those whose answers changed meanwhile.
AttachedDomains EventPipeline::attach_domains(const NetworkEvent& event) {
    std::lock_guard dns_lock(dns_mutex_);
    return domain_names_.attach(event, dns_names_).attached();
}

std::optional<ApplicationKey> EventPipeline::match_wfp_identity(NetworkEvent& event,
                                                                std::span<const NetworkEvent> upcoming) {
    HeldIdentityMatch match;
    std::uint64_t unmatched = 0;
    {
        std::lock_guard wfp_lock(wfp_mutex_);
        if (!upcoming.empty()) {
            wfp_.prefetch(upcoming.back());
        }
        match = wfp_.observe(event, unmatched);
    }
    count_unmatched(unmatched);
    if (match.ambiguous) {
        ++wfp_ambiguous_;
        return std::nullopt;
    }
    if (!match.image_path) {
        return std::nullopt;
    }
    std::optional<ApplicationKey> key = apply_wfp_identity(event.process, *match.image_path);
    if (key) {
        event.evidence |= evidence_wfp_identity;
        ++wfp_matches_;
    }
    return key;
}

void EventPipeline::ingest_wfp_identity(WfpIdentityEvent identity) {
    ++wfp_events_;
    ObservationMatch match;
    std::uint64_t unmatched = 0;
    {
        std::lock_guard wfp_lock(wfp_mutex_);
        match = wfp_.find_observation(identity, unmatched);
        if (!match.candidate) {
            wfp_.hold(std::move(identity), unmatched);
        }
    }
    count_unmatched(unmatched);
    if (!match.candidate) {
        return;
    }
    if (match.ambiguous) {
        ++wfp_ambiguous_;
        return;
    }
    const RecentFlowObservation& observed = *match.candidate;
    if (!apply_wfp_identity(observed.process, identity.image_path)) {
        return;
    }
    bool found = false;
    {
        std::lock_guard reducer_lock(reducer_mutex_);
        found = reducer_.reattribute(observed.process, observed.local, observed.remote, observed.protocol,
                                     evidence_wfp_identity);
    }
    if (found) {
        ++wfp_matches_;
    } else {
        hold_wfp_identity(std::move(identity));
    }
}

void EventPipeline::hold_wfp_identity(WfpIdentityEvent identity) {
    std::uint64_t unmatched = 0;
    {
        std::lock_guard wfp_lock(wfp_mutex_);
        wfp_.hold(std::move(identity), unmatched);
    }
    count_unmatched(unmatched);
}

std::optional<ApplicationKey> EventPipeline::apply_wfp_identity(const ProcessKey& instance,
                                                                const std::wstring& image_path) {
    ProcessIdentity identity = identities_.lookup(instance.pid);
    if (identity.key && !(*identity.key == instance)) {
        ++wfp_conflicts_;
        return std::nullopt;
    }
    if (identity.image_path.value) {
        if (!same_image_path(*identity.image_path.value, image_path)) {
            ++wfp_conflicts_;
            return std::nullopt;
        }
    } else {
        if (!identities_.attach_image_path(instance, image_path)) {
            ++wfp_conflicts_;
            return std::nullopt;
        }
        identity = identities_.lookup(instance.pid);
    }
    ApplicationKey key = make_application_key(identity);
    {
        std::lock_guard reducer_lock(reducer_mutex_);
        reducer_.update_identity(ProcessIdentityUpdate{instance.pid, instance, true, key});
    }
    return key;
}

void EventPipeline::count_unmatched(std::uint64_t count) noexcept {
    if (count != 0) {
        wfp_unmatched_ += count;
    }
}

void EventPipeline::expire_correlation() noexcept {
    const auto cutoff = static_cast<std::int64_t>(sources_.system_now_utc_100ns()) - wfp_correlation_lifetime_100ns -
                        clock_disagreement_grace_100ns;
    std::uint64_t unmatched = 0;
    {
        std::lock_guard wfp_lock(wfp_mutex_);
        unmatched = wfp_.expire_older_than(cutoff);
    }
    count_unmatched(unmatched);
}

void EventPipeline::ingest_process_snapshot(std::vector<ProcessIdentity> identities) {
    std::vector<ProcessIdentityUpdate> updates;
    for (const ProcessIdentity& identity : identities) {
        if (identity.key || identity.pid == 0 || identity.pid == 4) {
            updates.push_back({identity.pid, identity.key.value_or(ProcessKey{identity.pid, 0}),
                               identity.key.has_value(), make_application_key(identity)});
        }
    }
    identities_.update(std::move(identities));
    std::lock_guard reducer_lock(reducer_mutex_);
    for (const ProcessIdentityUpdate& update : updates) {
        reducer_.update_identity(update);
    }
}

CollectorSnapshot EventPipeline::snapshot() const {
    // Copying every record's texts into new storage takes far longer than assigning them
    // over storage of the right sizes, and the worker must not wait for it: the reducer's
    // lock is held only while the spare is refilled.
    std::lock_guard spare_lock(spare_mutex_);
    snapshot(spare_);
    return spare_;
}

void EventPipeline::snapshot(CollectorSnapshot& into) const {
    std::lock_guard reducer_lock(reducer_mutex_);
    CollectorHealth& health = into.health;
    health.etwActive = etw_active_;
    health.inputEvents = input_events_;
    health.duplicateEvents = reducer_.duplicate_events();
    {
        std::lock_guard queue_lock(queue_mutex_);
        health.droppedEvents = dropped_events_;
        health.queueDepth = queue_.size();
        health.queuePeak = queue_peak_;
    }
    health.parseFailures = parse_failures_;
    health.unsupportedEvents = unsupported_events_;
    health.etwEventsLost = etw_events_lost_;
    health.etwBuffersLost = etw_buffers_lost_;
    health.etwFailures = etw_failures_;
    health.etwRestartAttempts = etw_restart_attempts_;
    health.lastEtwFailureUtc100ns = last_etw_failure_utc_100ns_;
    health.lastSnapshotUtc100ns = last_snapshot_utc_100ns_;
    health.snapshotFailures = snapshot_failures_;
    health.snapshotAvailable = snapshot_available_;
    health.storageAvailable = storage_available_;
    health.wfpAvailable = wfp_available_;
    health.wfpEventCollectionEnabled = wfp_event_collection_enabled_;
    health.wfpEvents = wfp_events_;
    health.wfpMatches = wfp_matches_;
    health.wfpAmbiguous = wfp_ambiguous_;
    health.wfpUnmatched = wfp_unmatched_;
    health.wfpConflicts = wfp_conflicts_;
    health.hotFlowCount = reducer_.flows().size();
    health.hotTargetCount = reducer_.targets().size();
    health.liveApplicationCount = reducer_.application_aggregate_count();

    // Vector assignment copies over the elements already there, keeping their storage.
    into.flows = reducer_.flows();
    into.sessions = reducer_.sessions();
    into.buckets = reducer_.buckets();
    identities_.identities(into.processes);
    into.foregroundIntervals.clear();
    into.targets = reducer_.targets();
    reducer_.application_aggregates(into.applicationAggregates);
}

void EventPipeline::prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns) {
    std::lock_guard reducer_lock(reducer_mutex_);
    reducer_.prune(persisted.flows, persisted.sessions, persisted.buckets, cutoff_utc_100ns);
}

void EventPipeline::set_etw_active(bool active) noexcept {
    etw_active_ = active;
}

void EventPipeline::add_etw_statistics(const EtwRunStatistics& statistics) noexcept {
    etw_events_lost_ += statistics.events_lost;
    etw_buffers_lost_ += statistics.buffers_lost;
    parse_failures_ += statistics.parse_failures;
    unsupported_events_ += statistics.unsupported_events;
}

void EventPipeline::record_etw_failure(std::uint64_t utc_100ns) noexcept {
    ++etw_failures_;
    last_etw_failure_utc_100ns_ = utc_100ns;
}

void EventPipeline::record_etw_restart() noexcept {
    ++etw_restart_attempts_;
}

void EventPipeline::set_snapshot_status(std::uint64_t utc_100ns, std::uint64_t failures, bool available) noexcept {
    last_snapshot_utc_100ns_ = utc_100ns;
    snapshot_failures_ = failures;
    snapshot_available_ = available;
}

void EventPipeline::set_storage_available(bool available) noexcept {
    storage_available_ = available;
}

void EventPipeline::set_wfp_status(bool available, bool event_collection_enabled) noexcept {
    wfp_available_ = available;
    wfp_event_collection_enabled_ = event_collection_enabled;
}

void EventPipeline::set_foreground_process(std::optional<std::uint32_t> pid) noexcept {
    foreground_pid_ = pid.value_or(0);
    foreground_present_ = pid.has_value();
}

}  // namespace vantrel
