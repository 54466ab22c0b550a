// Shrinks a full collector snapshot into what the live monitor stream sends every second.
#include "agent/collection/snapshot_compaction.h"

#include <algorithm>
#include <compare>
#include <map>
#include <string_view>
#include <unordered_map>

#include "agent/collection/record_merge.h"
#include "agent/collection/reducer_hash.h"

namespace vantrel {
namespace {

// The application and remote address of a flow, port 0. Refers to the key text of the
// input snapshot, which outlives the map.
struct CompactionKey {
    std::wstring_view application;
    Endpoint remote;

    friend std::strong_ordering operator<=>(const CompactionKey& a, const CompactionKey& b) noexcept {
        if (const int order = a.application.compare(b.application); order != 0) {
            return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        return a.remote <=> b.remote;
    }
    friend bool operator==(const CompactionKey&, const CompactionKey&) = default;
};

CompactionKey compaction_key(const NetworkFlow& flow) noexcept {
    Endpoint remote = flow.remote;
    remote.port = 0;
    return {flow.application, remote};
}

void fold(std::map<CompactionKey, NetworkFlow>& merged, const NetworkFlow& flow) {
    const auto [position, inserted] = merged.try_emplace(compaction_key(flow), flow);
    if (!inserted) {
        merge_flow(position->second, flow);
    }
}

}  // namespace

void merge_flow(NetworkFlow& into, const NetworkFlow& flow) {
    const std::uint64_t previous_last_utc = into.lastActivityUtc100ns;
    into.id = std::min(into.id, flow.id);
    into.startedTicks = std::min(into.startedTicks, flow.startedTicks);
    into.lastActivityTicks = std::max(into.lastActivityTicks, flow.lastActivityTicks);
    into.endedTicks =
        std::max(into.endedTicks.value_or(into.lastActivityTicks), flow.endedTicks.value_or(flow.lastActivityTicks));
    add_counters(into, flow);
    into.aggregateCount = saturating_add(into.aggregateCount, flow.aggregateCount);
    into.missingStart = into.missingStart || flow.missingStart;
    into.missingEnd = into.missingEnd || flow.missingEnd;
    if (into.startedUtc100ns == 0 || (flow.startedUtc100ns != 0 && flow.startedUtc100ns < into.startedUtc100ns)) {
        into.startedUtc100ns = flow.startedUtc100ns;
    }
    into.lastActivityUtc100ns = std::max(into.lastActivityUtc100ns, flow.lastActivityUtc100ns);
    into.endedUtc100ns = std::max(into.endedUtc100ns.value_or(into.lastActivityUtc100ns),
                                  flow.endedUtc100ns.value_or(flow.lastActivityUtc100ns));
    into.confidence = std::max(into.confidence, flow.confidence);
    into.attributionEvidence |= flow.attributionEvidence;
    if (flow.lastActivityUtc100ns > previous_last_utc) {
        into.lastForegroundState = flow.lastForegroundState;
    }
}

CollectorSnapshot compact_snapshot(const CollectorSnapshot& snapshot, std::uint64_t keep_seconds) {
    CollectorSnapshot compact;
    compact.health = snapshot.health;
    compact.processes = snapshot.processes;
    compact.applicationAggregates = snapshot.applicationAggregates;

    std::map<CompactionKey, NetworkFlow> merged;
    for (const NetworkFlow& target : snapshot.targets) {
        fold(merged, target);
    }
    compact.flows.reserve(snapshot.flows.size());
    for (const NetworkFlow& flow : snapshot.flows) {
        if (flow.endedTicks) {
            fold(merged, flow);
        } else {
            compact.flows.push_back(flow);
        }
    }
    for (auto& [key, flow] : merged) {
        compact.flows.push_back(std::move(flow));
    }

    if (keep_seconds == 0) {
        return compact;
    }
    std::unordered_map<std::wstring_view, std::uint64_t, ApplicationKeyHash> newest;
    for (const TrafficBucket& bucket : snapshot.buckets) {
        auto [position, inserted] = newest.try_emplace(bucket.application, bucket.utcSecond);
        position->second = std::max(position->second, bucket.utcSecond);
    }
    for (const TrafficBucket& bucket : snapshot.buckets) {
        const std::uint64_t last = newest.find(bucket.application)->second;
        const std::uint64_t first = last >= keep_seconds - 1 ? last - (keep_seconds - 1) : 0;
        if (bucket.utcSecond >= first) {
            compact.buckets.push_back(bucket);
        }
    }
    return compact;
}

}  // namespace vantrel
