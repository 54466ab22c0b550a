#include "agent/collection/flow_reducer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "agent/collection/record_merge.h"
#include "agent/collection/reducer_hash.h"
#include "base/prefetch.h"

namespace vantrel {
namespace {

// Checks every value before any member is built from them.
std::int64_t validated_frequency(std::int64_t ticks_per_second, std::int64_t udp_idle_seconds,
                                 std::int64_t session_gap_seconds, std::size_t deduplication_window) {
    if (ticks_per_second <= 0 || udp_idle_seconds <= 0 || session_gap_seconds <= 0 || deduplication_window == 0) {
        throw std::invalid_argument("Reducer time values must be positive");
    }
    return ticks_per_second;
}

std::int64_t limit_ticks(std::int64_t ticks_per_second, std::int64_t seconds) {
    if (seconds > std::numeric_limits<std::int64_t>::max() / ticks_per_second) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return ticks_per_second * seconds;
}

// The same limit in UTC units, as the idle rules add it to a last activity's UTC time.
std::uint64_t limit_utc_100ns(std::int64_t limit, std::int64_t ticks_per_second) {
    const unsigned __int128 units = static_cast<unsigned __int128>(limit) * 10000000u / ticks_per_second;
    return units > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(units);
}

// True once `now` lies at least `limit` after `last`.
bool idle_reached(std::int64_t last, std::int64_t now, std::int64_t limit) {
    return now >= last &&
           static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(last) >= static_cast<std::uint64_t>(limit);
}

std::uint64_t to_utc(std::int64_t utc_time_100ns) {
    return static_cast<std::uint64_t>(utc_time_100ns);
}

// Adds an event's bytes to the split chosen by its foreground state and direction
// and to that direction's total, with plain unsigned arithmetic.
template <typename Record>
void add_split(Record& record, std::uint8_t foreground_state, std::uint8_t direction, std::uint64_t bytes) {
    const bool received = direction == direction_received;
    (received ? record.bytesReceived : record.bytesSent) += bytes;
    switch (foreground_state) {
    case foreground_active: (received ? record.foregroundBytesReceived : record.foregroundBytesSent) += bytes; break;
    case foreground_background:
        (received ? record.backgroundBytesReceived : record.backgroundBytesSent) += bytes;
        break;
    default: (received ? record.unknownBytesReceived : record.unknownBytesSent) += bytes; break;
    }
}

void push_deadline(std::vector<std::pair<std::int64_t, std::size_t>>& heap, std::int64_t deadline,
                   std::size_t position) {
    heap.emplace_back(deadline, position);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
}

std::pair<std::int64_t, std::size_t> pop_deadline(std::vector<std::pair<std::int64_t, std::size_t>>& heap) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>());
    const auto top = heap.back();
    heap.pop_back();
    return top;
}

std::wstring provisional_key(std::uint32_t pid) {
    return L"process:" + std::to_wstring(pid) + L":unknown-start";
}

std::wstring unknown_process_key(std::uint32_t pid) {
    return L"unknown-process:" + std::to_wstring(pid);
}

// The process id that a provisional key names, for either form; none for other keys
// (and for digits that cannot be a process id).
std::optional<std::uint32_t> provisional_pid(std::wstring_view key) {
    constexpr std::wstring_view process_prefix = L"process:";
    constexpr std::wstring_view process_suffix = L":unknown-start";
    constexpr std::wstring_view unknown_prefix = L"unknown-process:";
    std::wstring_view digits;
    if (key.starts_with(process_prefix) && key.ends_with(process_suffix)) {
        digits = key.substr(process_prefix.size(), key.size() - process_prefix.size() - process_suffix.size());
    } else if (key.starts_with(unknown_prefix)) {
        digits = key.substr(unknown_prefix.size());
    }
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t pid = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9') {
            return std::nullopt;
        }
        pid = pid * 10 + static_cast<std::uint64_t>(digit - L'0');
    }
    if (pid > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(pid);
}

// Keeps, in order, the records for which `keep` holds.
template <typename Record, typename Predicate>
void keep_if(std::vector<Record>& records, Predicate keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (keep(records[i], i)) {
            if (kept != i) {
                records[kept] = std::move(records[i]);
            }
            ++kept;
        }
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
}

struct TextHash {
    std::size_t operator()(const std::pair<ApplicationKey, std::uint64_t>& key) const noexcept {
        return mix_hash(text_hash(key.first), key.second);
    }
    std::size_t operator()(const std::pair<ApplicationKey, Endpoint>& key) const noexcept {
        return mix_endpoint_hash(text_hash(key.first), key.second);
    }
};

}  // namespace

FlowReducer::FlowReducer(std::int64_t ticks_per_second, std::int64_t udp_idle_seconds, std::int64_t session_gap_seconds,
                         std::size_t deduplication_window)
    : udp_idle_ticks_(limit_ticks(
          validated_frequency(ticks_per_second, udp_idle_seconds, session_gap_seconds, deduplication_window),
          udp_idle_seconds)),
      session_gap_ticks_(limit_ticks(ticks_per_second, session_gap_seconds)),
      udp_idle_utc_100ns_(limit_utc_100ns(udp_idle_ticks_, ticks_per_second)),
      session_gap_utc_100ns_(limit_utc_100ns(session_gap_ticks_, ticks_per_second)),
      window_(deduplication_window) {}

bool FlowReducer::apply(const NetworkEvent& event) {
    return apply(event, event.application_key, AttachedDomains{event.domains});
}

bool FlowReducer::apply(const NetworkEvent& event, const ApplicationKey& application_key, AttachedDomains domains) {
    if (event.sequence != 0 && !window_.insert(event.sequence)) {
        ++duplicate_events_;
        return false;
    }
    expire(event.qpc_time);

    const FlowKey key = flow_key(event);
    const std::uint64_t hash = flow_key_hash(key);
    FlowSlots* slots = flow_index_.find(key, hash, flows_);
    std::size_t position = find_flow(event, slots);
    ApplicationRecords* application = nullptr;
    if (position == none) {
        application = &application_records(application_key);
        position = add_flow(event, application_key, key, hash, *application);
        slots = flow_index_.find(key, hash, flows_);  // adding may have moved the slots
    } else {
        NetworkFlow& found = flows_[position];
        // The events of an open flow nearly always carry its key, whose records are then
        // at hand without hashing the key.
        application = position == slots->open && *slots->open_application->key == application_key
                          ? slots->open_application
                          : &application_records(application_key);
        if (event.opens_connection != 0) {
            found.missingStart = false;
            if (event.qpc_time < found.startedTicks) {
                found.startedTicks = event.qpc_time;
                found.startedUtc100ns = to_utc(event.utc_time_100ns);
            }
        }
    }

    NetworkFlow& flow = flows_[position];
    if (event.qpc_time >= flow.lastActivityTicks) {
        flow.lastActivityTicks = event.qpc_time;
        flow.lastActivityUtc100ns = to_utc(event.utc_time_100ns);
        flow.tcpState = event.tcp_state;
        flow.lastForegroundState = event.foreground_state;
    }
    flow.confidence = std::min(flow.confidence, event.confidence);
    flow.attributionEvidence |= event.evidence;
    // Merging a list again changes nothing only when its last merge dropped no name.
    const bool to_open_flow = position == slots->open;
    if (!to_open_flow || domains.id == 0 || domains.id != slots->open_domains) {
        const bool kept_all = merge_domain_names(flow.accessedDomains, domains.names);
        if (to_open_flow) {
            slots->open_domains = kept_all ? domains.id : 0;
        }
    }
    add_bytes(event, application_key, flow, *application);

    if (event.closes_connection != 0) {
        if (!flow.endedTicks || *flow.endedTicks < event.qpc_time) {
            flow.endedTicks = std::max(flow.lastActivityTicks, event.qpc_time);
            flow.endedUtc100ns = flow.lastActivityUtc100ns;
        }
        forget_open_flow(flow, position);
    }
    return true;
}

void FlowReducer::prefetch(std::span<const NetworkEvent> upcoming) const noexcept {
    if (upcoming.empty()) {
        return;
    }
    window_.prefetch(upcoming[0].sequence);
    if (const std::uint32_t position = flow_index_.likely_newest(flow_key_hash(flow_key(upcoming[0])));
        position < flows_.size()) {
        prefetch_object(flows_[position]);
    }
    if (upcoming.size() > 1) {
        flow_index_.prefetch(flow_key_hash(flow_key(upcoming.back())));
    }
}

void FlowReducer::begin_trace_run() noexcept {
    window_.clear();
}

std::size_t FlowReducer::find_flow(const NetworkEvent& event, const FlowSlots* slots) const {
    if (slots == nullptr) {
        return none;
    }
    if (slots->open != FlowSlots::none) {
        return slots->open;
    }
    // A late event of a closed conversation goes back into the flow whose interval
    // holds it; only flows of this key are visited.
    for (std::uint32_t position = slots->newest; position != FlowSlots::none; position = flow_previous_[position]) {
        const NetworkFlow& flow = flows_[position];
        if (flow.endedTicks && *flow.endedTicks >= event.qpc_time &&
            (flow.missingStart || flow.startedTicks <= event.qpc_time)) {
            return position;
        }
    }
    return none;
}

std::size_t FlowReducer::add_flow(const NetworkEvent& event, const ApplicationKey& application_key, const FlowKey& key,
                                  std::uint64_t hash, ApplicationRecords& application) {
    const std::size_t position = flows_.size();
    NetworkFlow& flow = flows_.emplace_back();
    flow.id = next_flow_id_++;
    flow.process = event.process;
    flow.application = application_key;
    flow.local = event.local;
    flow.remote = event.remote;
    flow.protocol = event.protocol;
    flow.confidence = event.confidence;
    flow.tcpState = event.tcp_state;
    flow.startedTicks = event.qpc_time;
    flow.lastActivityTicks = event.qpc_time;
    flow.startedUtc100ns = to_utc(event.utc_time_100ns);
    flow.missingStart = event.opens_connection == 0;
    flow.attributionEvidence = event.evidence;

    FlowSlots& slots = flow_index_.find_or_add(key, hash, flows_);
    flow_previous_.push_back(slots.newest);
    slots.newest = static_cast<std::uint32_t>(position);
    slots.open = static_cast<std::uint32_t>(position);
    slots.open_application = &application;
    slots.open_domains = 0;
    ++application.records;
    if (flow.protocol == protocol_udp) {
        push_deadline(flow_deadlines_, saturating_deadline(flow.lastActivityTicks, udp_idle_ticks_), position);
    }
    return position;
}

void FlowReducer::forget_open_flow(const NetworkFlow& flow, std::size_t position) noexcept {
    const FlowKey key = flow_key(flow);
    if (FlowSlots* slots = flow_index_.find(key, flow_key_hash(key), flows_);
        slots != nullptr && slots->open == position) {
        slots->open = FlowSlots::none;
    }
}

std::size_t FlowReducer::find_session(const ApplicationRecords& application, std::int64_t ticks) const {
    if (application.open_session != none) {
        return application.open_session;
    }
    for (std::size_t position = application.newest_session; position != none; position = session_previous_[position]) {
        const ActivitySession& session = sessions_[position];
        if (session.endedTicks && session.startedTicks <= ticks && *session.endedTicks >= ticks) {
            return position;
        }
    }
    return none;
}

void FlowReducer::add_bytes(const NetworkEvent& event, const ApplicationKey& application_key, NetworkFlow& flow,
                            ApplicationRecords& application) {
    const std::uint64_t bytes = event.bytes;
    const std::uint64_t utc = to_utc(event.utc_time_100ns);
    add_split(flow, event.foreground_state, event.direction, bytes);

    ApplicationAggregate& aggregate = observed_aggregate(application_key, application);
    if (aggregate.firstObservedUtc100ns == 0 || (utc != 0 && utc < aggregate.firstObservedUtc100ns)) {
        aggregate.firstObservedUtc100ns = utc;
    }
    aggregate.lastObservedUtc100ns = std::max(aggregate.lastObservedUtc100ns, utc);
    if (event.direction == direction_received) {
        aggregate.bytesReceived = saturating_add(aggregate.bytesReceived, bytes);
    } else {
        aggregate.bytesSent = saturating_add(aggregate.bytesSent, bytes);
    }

    std::size_t position = find_session(application, event.qpc_time);
    if (position == none) {
        position = sessions_.size();
        ActivitySession& created = sessions_.emplace_back();
        created.id = next_session_id_++;
        created.application = application_key;
        created.startedTicks = event.qpc_time;
        created.lastActivityTicks = event.qpc_time;
        created.startedUtc100ns = utc;
        session_previous_.push_back(application.newest_session);
        application.newest_session = position;
        application.open_session = position;
        ++application.records;
        push_deadline(session_deadlines_, saturating_deadline(created.lastActivityTicks, session_gap_ticks_), position);
    } else if (event.qpc_time < sessions_[position].startedTicks) {
        sessions_[position].startedTicks = event.qpc_time;
        sessions_[position].startedUtc100ns = utc;
    }
    ActivitySession& session = sessions_[position];
    if (event.qpc_time >= session.lastActivityTicks) {
        session.lastActivityTicks = event.qpc_time;
        session.lastActivityUtc100ns = utc;
    }
    add_split(session, event.foreground_state, event.direction, bytes);

    if (bytes == 0) {
        return;  // events without bytes make flows, sessions and totals, never buckets
    }
    const std::uint64_t second = unix_second(utc);
    if (application.recent_bucket == none || buckets_[application.recent_bucket].utcSecond != second) {
        const auto [slot, created] = application.buckets.try_emplace(second, buckets_.size());
        if (created) {
            TrafficBucket& bucket = buckets_.emplace_back();
            bucket.application = application_key;
            bucket.utcSecond = second;
            ++application.records;
        }
        application.recent_bucket = slot->second;
    }
    add_split(buckets_[application.recent_bucket], event.foreground_state, event.direction, bytes);
}

ApplicationAggregate& FlowReducer::observed_aggregate(const ApplicationKey& key, ApplicationRecords& application) {
    if (application.aggregate != nullptr) {
        return *application.aggregate;
    }
    if (aggregates_.size() >= max_application_aggregates) {
        // The least recently observed application goes; among equal times the smallest key.
        auto oldest = aggregates_.begin();
        for (auto it = std::next(oldest); it != aggregates_.end(); ++it) {
            if (it->second.lastObservedUtc100ns < oldest->second.lastObservedUtc100ns) {
                oldest = it;
            }
        }
        if (const auto evicted = applications_.find(oldest->first); evicted != applications_.end()) {
            evicted->second.aggregate = nullptr;
        }
        aggregates_.erase(oldest);
    }
    ApplicationAggregate& created = aggregates_[key];
    created.application = key;
    application.aggregate = &created;
    return created;
}

void FlowReducer::expire(std::int64_t now) {
    expire_flows(now);
    expire_sessions(now);
}

void FlowReducer::expire_flows(std::int64_t now) {
    while (!flow_deadlines_.empty() && flow_deadlines_.front().first <= now) {
        const std::size_t position = pop_deadline(flow_deadlines_).second;
        NetworkFlow& flow = flows_[position];
        if (flow.endedTicks) {
            continue;  // closed by its end event since the entry was made
        }
        if (!idle_reached(flow.lastActivityTicks, now, udp_idle_ticks_)) {
            // Active since the entry was made: wait for its current deadline. One that
            // saturated can never be reached and needs no entry.
            const std::int64_t deadline = saturating_deadline(flow.lastActivityTicks, udp_idle_ticks_);
            if (deadline > now) {
                push_deadline(flow_deadlines_, deadline, position);
            }
            continue;
        }
        flow.endedTicks = saturating_deadline(flow.lastActivityTicks, udp_idle_ticks_);
        flow.endedUtc100ns = saturating_add(flow.lastActivityUtc100ns, udp_idle_utc_100ns_);
        forget_open_flow(flow, position);
    }
}

void FlowReducer::expire_sessions(std::int64_t now) {
    while (!session_deadlines_.empty() && session_deadlines_.front().first <= now) {
        const std::size_t position = pop_deadline(session_deadlines_).second;
        ActivitySession& session = sessions_[position];
        if (session.endedTicks) {
            continue;
        }
        if (!idle_reached(session.lastActivityTicks, now, session_gap_ticks_)) {
            const std::int64_t deadline = saturating_deadline(session.lastActivityTicks, session_gap_ticks_);
            if (deadline > now) {
                push_deadline(session_deadlines_, deadline, position);
            }
            continue;
        }
        session.endedTicks = saturating_deadline(session.lastActivityTicks, session_gap_ticks_);
        session.endedUtc100ns = saturating_add(session.lastActivityUtc100ns, session_gap_utc_100ns_);
        if (const auto application = applications_.find(session.application);
            application != applications_.end() && application->second.open_session == position) {
            application->second.open_session = none;
        }
    }
}

void FlowReducer::close_all(std::int64_t now_ticks) {
    for (NetworkFlow& flow : flows_) {
        if (!flow.endedTicks) {
            flow.missingEnd = true;
            flow.endedTicks = std::max(now_ticks, flow.lastActivityTicks);
            flow.endedUtc100ns = flow.lastActivityUtc100ns;
        }
    }
    for (ActivitySession& session : sessions_) {
        if (!session.endedTicks) {
            session.endedTicks = std::max(now_ticks, session.lastActivityTicks);
            session.endedUtc100ns = session.lastActivityUtc100ns;
        }
    }
    flow_index_.for_each([](FlowSlots& slots) { slots.open = FlowSlots::none; });
    for (auto& [key, application] : applications_) {
        application.open_session = none;
    }
    flow_deadlines_.clear();
    session_deadlines_.clear();
}

void FlowReducer::end_connections_quiet_since(std::int64_t quiet_since_ticks) {
    for (std::size_t position = 0; position < flows_.size(); ++position) {
        NetworkFlow& flow = flows_[position];
        if (!flow.endedTicks && flow.protocol == protocol_tcp && flow.lastActivityTicks <= quiet_since_ticks) {
            flow.missingEnd = true;
            flow.endedTicks = flow.lastActivityTicks;
            flow.endedUtc100ns = flow.lastActivityUtc100ns;
            forget_open_flow(flow, position);
        }
    }
}

ApplicationRecords& FlowReducer::application_records(const ApplicationKey& key) {
    const auto [state, created] = applications_.try_emplace(key);
    if (created) {
        state->second.key = &state->first;
        if (const std::optional<std::uint32_t> pid = provisional_pid(key)) {
            provisional_pids_.insert(*pid);
        }
    }
    return state->second;
}

void FlowReducer::rebuild_indexes() {
    flow_index_.reset(flows_.size());
    flow_previous_.assign(flows_.size(), FlowSlots::none);
    flow_deadlines_.clear();
    session_previous_.assign(sessions_.size(), none);
    session_deadlines_.clear();
    applications_.clear();
    provisional_pids_.clear();

    for (std::size_t position = 0; position < flows_.size(); ++position) {
        const NetworkFlow& flow = flows_[position];
        const FlowKey key = flow_key(flow);
        ApplicationRecords& application = application_records(flow.application);
        ++application.records;
        FlowSlots& slots = flow_index_.find_or_add(key, flow_key_hash(key), flows_);
        flow_previous_[position] = slots.newest;
        slots.newest = static_cast<std::uint32_t>(position);
        if (!flow.endedTicks) {
            slots.open = static_cast<std::uint32_t>(position);
            slots.open_application = &application;
            if (flow.protocol == protocol_udp) {
                flow_deadlines_.emplace_back(saturating_deadline(flow.lastActivityTicks, udp_idle_ticks_), position);
            }
        }
    }
    for (std::size_t position = 0; position < sessions_.size(); ++position) {
        const ActivitySession& session = sessions_[position];
        ApplicationRecords& application = application_records(session.application);
        session_previous_[position] = application.newest_session;
        application.newest_session = position;
        if (!session.endedTicks) {
            application.open_session = position;
            session_deadlines_.emplace_back(saturating_deadline(session.lastActivityTicks, session_gap_ticks_),
                                            position);
        }
        ++application.records;
    }
    for (std::size_t position = 0; position < buckets_.size(); ++position) {
        ApplicationRecords& application = application_records(buckets_[position].application);
        application.buckets[buckets_[position].utcSecond] = position;
        ++application.records;
    }
    for (const NetworkFlow& target : targets_) {
        ++application_records(target.application).records;
    }
    for (auto& [key, aggregate] : aggregates_) {
        application_records(key).aggregate = &aggregate;
    }
    std::make_heap(flow_deadlines_.begin(), flow_deadlines_.end(), std::greater<>());
    std::make_heap(session_deadlines_.begin(), session_deadlines_.end(), std::greater<>());
}

std::vector<ApplicationAggregate> FlowReducer::application_aggregates() const {
    std::vector<ApplicationAggregate> aggregates;
    application_aggregates(aggregates);
    return aggregates;
}

void FlowReducer::application_aggregates(std::vector<ApplicationAggregate>& into) const {
    into.resize(aggregates_.size());
    auto next = into.begin();
    for (const auto& [key, aggregate] : aggregates_) {
        *next++ = aggregate;
    }
}

void FlowReducer::prune(const std::vector<NetworkFlow>& persisted_flows,
                        const std::vector<ActivitySession>& persisted_sessions,
                        const std::vector<TrafficBucket>& persisted_buckets, std::uint64_t cutoff_utc_100ns) {
    std::unordered_map<std::pair<ApplicationKey, Endpoint>, std::size_t, TextHash> target_index;
    for (std::size_t position = 0; position < targets_.size(); ++position) {
        target_index[{targets_[position].application, targets_[position].remote}] = position;
    }
    std::unordered_map<std::uint64_t, const NetworkFlow*> flows_by_id;
    for (const NetworkFlow& flow : persisted_flows) {
        flows_by_id.try_emplace(flow.id, &flow);
    }
    std::unordered_map<std::uint64_t, const ActivitySession*> sessions_by_id;
    for (const ActivitySession& session : persisted_sessions) {
        sessions_by_id.try_emplace(session.id, &session);
    }
    std::unordered_map<std::pair<ApplicationKey, std::uint64_t>, const TrafficBucket*, TextHash> buckets_by_second;
    for (const TrafficBucket& bucket : persisted_buckets) {
        buckets_by_second.try_emplace({bucket.application, bucket.utcSecond}, &bucket);
    }

    // A record that changed after the persisted snapshot was taken differs from its
    // copy and stays until a later prune.
    keep_if(flows_, [&](const NetworkFlow& flow, std::size_t) {
        if (!flow.endedUtc100ns || *flow.endedUtc100ns > cutoff_utc_100ns) {
            return true;
        }
        const auto persisted = flows_by_id.find(flow.id);
        if (persisted == flows_by_id.end() || !(*persisted->second == flow)) {
            return true;
        }
        NetworkFlow target = flow;
        target.local.port = 0;
        target.remote.port = 0;
        const auto [slot, created] = target_index.try_emplace({target.application, target.remote}, targets_.size());
        if (created) {
            targets_.push_back(std::move(target));
        } else {
            merge_target(targets_[slot->second], target);
        }
        return false;
    });
    prune_targets(cutoff_utc_100ns);

    keep_if(sessions_, [&](const ActivitySession& session, std::size_t) {
        if (!session.endedUtc100ns || *session.endedUtc100ns > cutoff_utc_100ns) {
            return true;
        }
        const auto persisted = sessions_by_id.find(session.id);
        return persisted == sessions_by_id.end() || !(*persisted->second == session);
    });

    const std::uint64_t cutoff_second = unix_second(cutoff_utc_100ns);
    keep_if(buckets_, [&](const TrafficBucket& bucket, std::size_t) {
        if (bucket.utcSecond > cutoff_second) {
            return true;
        }
        const auto persisted = buckets_by_second.find({bucket.application, bucket.utcSecond});
        return persisted == buckets_by_second.end() || !(*persisted->second == bucket);
    });

    rebuild_indexes();
}

void FlowReducer::prune_targets(std::uint64_t cutoff_utc_100ns) {
    const std::uint64_t limit =
        cutoff_utc_100ns > target_lifetime_utc_100ns ? cutoff_utc_100ns - target_lifetime_utc_100ns : 0;
    keep_if(targets_, [&](const NetworkFlow& target, std::size_t) { return target.lastActivityUtc100ns >= limit; });
    if (targets_.size() > max_target_aggregates) {
        std::stable_sort(targets_.begin(), targets_.end(), [](const NetworkFlow& a, const NetworkFlow& b) {
            return a.lastActivityUtc100ns > b.lastActivityUtc100ns;
        });
        targets_.resize(max_target_aggregates);
    }
}

void FlowReducer::update_identity(const ProcessIdentityUpdate& update) {
    if (update.start_known) {
        identity_known(update.instance, update.application_key);
        return;
    }
    rekey_provisional(update.pid, update.application_key);
}

void FlowReducer::identity_known(const ProcessKey& instance, const ApplicationKey& key) {
    rekey_provisional(instance.pid, key);

    const auto known = known_starts_.find(instance.pid);
    if (known != known_starts_.end() && known->second == instance.start_utc_100ns) {
        return;
    }
    if (known == known_starts_.end() && known_starts_.size() >= max_known_starts) {
        known_starts_.clear();
    }
    known_starts_[instance.pid] = instance.start_utc_100ns;

    // Only flows that already carry the completed key and did not start before the
    // process was created can belong to this instance.
    bool changed = false;
    const auto complete = [&](NetworkFlow& flow) {
        if (flow.process.pid == instance.pid && flow.process.start_utc_100ns == 0 && flow.application == key &&
            (flow.startedUtc100ns == 0 || flow.startedUtc100ns >= instance.start_utc_100ns)) {
            flow.process = instance;
            changed = true;
        }
    };
    std::for_each(flows_.begin(), flows_.end(), complete);
    std::for_each(targets_.begin(), targets_.end(), complete);
    if (changed) {
        rebuild_indexes();  // the completed flows have new keys
    }
}

void FlowReducer::rekey_provisional(std::uint32_t pid, const ApplicationKey& key) {
    // The pipeline completes the identity of every event it resolves; making and looking
    // up both provisional keys each time would cost more than reducing the event.
    if (!provisional_pids_.contains(pid)) {
        return;
    }
    rekey(provisional_key(pid), key);
    rekey(unknown_process_key(pid), key);
}

void FlowReducer::rekey(const ApplicationKey& old_key, const ApplicationKey& new_key) {
    if (old_key == new_key || old_key.empty() || new_key.empty()) {
        return;
    }
    // Every record and total under a key is counted in its state, so a key that holds
    // nothing is settled at once, however often the same completion repeats.
    const auto old_state = applications_.find(old_key);
    if (old_state == applications_.end() ||
        (old_state->second.records == 0 && old_state->second.aggregate == nullptr)) {
        return;
    }

    if (const auto old_aggregate = aggregates_.find(old_key); old_aggregate != aggregates_.end()) {
        // Not subject to the limit on entries: no application's totals are lost here.
        ApplicationAggregate& merged = aggregates_[new_key];
        merged.application = new_key;
        const ApplicationAggregate& moving = old_aggregate->second;
        if (merged.firstObservedUtc100ns == 0 ||
            (moving.firstObservedUtc100ns != 0 && moving.firstObservedUtc100ns < merged.firstObservedUtc100ns)) {
            merged.firstObservedUtc100ns = moving.firstObservedUtc100ns;
        }
        merged.lastObservedUtc100ns = std::max(merged.lastObservedUtc100ns, moving.lastObservedUtc100ns);
        merged.bytesSent = saturating_add(merged.bytesSent, moving.bytesSent);
        merged.bytesReceived = saturating_add(merged.bytesReceived, moving.bytesReceived);
        aggregates_.erase(old_aggregate);
    }

    const auto move_key = [&](auto& records) {
        for (auto& record : records) {
            if (record.application == old_key) {
                record.application = new_key;
            }
        }
    };
    move_key(flows_);
    move_key(sessions_);
    move_key(buckets_);
    move_key(targets_);

    coalesce_sessions();
    coalesce_buckets();
    coalesce_targets();
    rebuild_indexes();
}

void FlowReducer::coalesce_sessions() {
    // Each session absorbs every later overlapping session of its application, an open
    // session counting as never ending. A session that grew can overlap one it was
    // already compared with, so the passes repeat until nothing overlaps: otherwise an
    // application could keep two open sessions.
    constexpr std::int64_t open_end = std::numeric_limits<std::int64_t>::max();
    std::unordered_map<ApplicationKey, std::vector<std::size_t>, ApplicationKeyHash> by_application;
    for (std::size_t position = 0; position < sessions_.size(); ++position) {
        by_application[sessions_[position].application].push_back(position);
    }
    std::vector<bool> absorbed(sessions_.size(), false);
    for (const auto& [key, positions] : by_application) {
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t i = 0; i < positions.size(); ++i) {
                if (absorbed[positions[i]]) {
                    continue;
                }
                ActivitySession& receiver = sessions_[positions[i]];
                for (std::size_t j = i + 1; j < positions.size(); ++j) {
                    const ActivitySession& later = sessions_[positions[j]];
                    if (!absorbed[positions[j]] && receiver.startedTicks <= later.endedTicks.value_or(open_end) &&
                        later.startedTicks <= receiver.endedTicks.value_or(open_end)) {
                        merge_session(receiver, later);
                        absorbed[positions[j]] = true;
                        merged = true;
                    }
                }
            }
        }
    }
    keep_if(sessions_, [&](const ActivitySession&, std::size_t position) { return !absorbed[position]; });
}

void FlowReducer::coalesce_buckets() {
    std::unordered_map<std::pair<ApplicationKey, std::uint64_t>, std::size_t, TextHash> first;
    std::vector<bool> absorbed(buckets_.size(), false);
    for (std::size_t position = 0; position < buckets_.size(); ++position) {
        const auto [slot, created] =
            first.try_emplace({buckets_[position].application, buckets_[position].utcSecond}, position);
        if (!created) {
            merge_bucket(buckets_[slot->second], buckets_[position]);
            absorbed[position] = true;
        }
    }
    keep_if(buckets_, [&](const TrafficBucket&, std::size_t position) { return !absorbed[position]; });
}

void FlowReducer::coalesce_targets() {
    std::unordered_map<std::pair<ApplicationKey, Endpoint>, std::size_t, TextHash> first;
    std::vector<bool> absorbed(targets_.size(), false);
    for (std::size_t position = 0; position < targets_.size(); ++position) {
        const auto [slot, created] =
            first.try_emplace({targets_[position].application, targets_[position].remote}, position);
        if (!created) {
            merge_target(targets_[slot->second], targets_[position]);
            absorbed[position] = true;
        }
    }
    keep_if(targets_, [&](const NetworkFlow&, std::size_t position) { return !absorbed[position]; });
}

bool FlowReducer::reattribute(const ProcessKey& process, const Endpoint& local, const Endpoint& remote,
                              std::uint8_t protocol, std::uint32_t evidence) {
    const FlowKey key{process.pid, process.start_utc_100ns, local, remote, protocol};
    const FlowSlots* slots = flow_index_.find(key, flow_key_hash(key), flows_);
    if (slots == nullptr) {
        return false;
    }
    flows_[slots->newest].attributionEvidence |= evidence;
    return true;
}

}  // namespace vantrel
