// Shrinks a full collector snapshot into what the live monitor stream sends every second.
#include "agent/collection/snapshot_compaction.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/collection/record_merge.h"
#include "agent/collection/reducer_hash.h"

namespace vantrel {
namespace {

// One closed flow or target with its compaction key: the rank of its application among
// the snapshot's applications and its remote address with port 0. Comparing ranks costs
// a fraction of comparing the long key texts in every step of the sort.
struct ClosedRecord {
    std::uint32_t application = 0;
    Endpoint remote;
    std::uint32_t order = 0;      // in which the record was met: the first one met is the base of its key
    NetworkFlow* flow = nullptr;  // not owned: in the snapshot being compacted

    bool same_key(const ClosedRecord& other) const noexcept {
        return application == other.application && remote == other.remote;
    }
    friend bool operator<(const ClosedRecord& a, const ClosedRecord& b) noexcept {
        return std::tie(a.application, a.remote, a.order) < std::tie(b.application, b.remote, b.order);
    }
};

// Ranks the applications of the records by their keys in UTF-16 code-unit order.
void rank_applications(std::vector<ClosedRecord>& records) {
    std::unordered_map<std::wstring_view, std::uint32_t, ApplicationKeyHash> ids;
    std::vector<std::wstring_view> names;
    for (ClosedRecord& record : records) {
        const auto [id, created] = ids.try_emplace(record.flow->application, static_cast<std::uint32_t>(names.size()));
        if (created) {
            names.push_back(record.flow->application);
        }
        record.application = id->second;
    }
    std::vector<std::uint32_t> by_name(names.size());
    std::iota(by_name.begin(), by_name.end(), 0u);
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    std::vector<std::uint32_t> rank(names.size());
    for (std::uint32_t position = 0; position < by_name.size(); ++position) {
        rank[by_name[position]] = position;
    }
    for (ClosedRecord& record : records) {
        record.application = rank[record.application];
    }
}

// Appends one record per compaction key, in ascending key order, each folded from the
// records of its key in the order they were met.
void append_merged(std::vector<NetworkFlow>& flows, std::vector<ClosedRecord>& records) {
    rank_applications(records);
    std::sort(records.begin(), records.end());
    for (std::size_t first = 0; first < records.size();) {
        NetworkFlow merged = std::move(*records[first].flow);
        std::size_t next = first + 1;
        for (; next < records.size() && records[next].same_key(records[first]); ++next) {
            merge_flow(merged, *records[next].flow);
        }
        flows.push_back(std::move(merged));
        first = next;
    }
}

void add_closed(std::vector<ClosedRecord>& records, NetworkFlow& flow) {
    ClosedRecord record;
    record.remote = flow.remote;
    record.remote.port = 0;
    record.order = static_cast<std::uint32_t>(records.size());
    record.flow = &flow;
    records.push_back(record);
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

CollectorSnapshot compact_snapshot(CollectorSnapshot snapshot, std::uint64_t keep_seconds) {
    CollectorSnapshot compact;
    compact.health = snapshot.health;
    compact.processes = std::move(snapshot.processes);
    compact.applicationAggregates = std::move(snapshot.applicationAggregates);

    std::vector<ClosedRecord> closed;
    closed.reserve(snapshot.targets.size() + snapshot.flows.size());
    for (NetworkFlow& target : snapshot.targets) {
        add_closed(closed, target);
    }
    compact.flows.reserve(snapshot.flows.size());
    for (NetworkFlow& flow : snapshot.flows) {
        if (flow.endedTicks) {
            add_closed(closed, flow);
        } else {
            compact.flows.push_back(std::move(flow));
        }
    }
    append_merged(compact.flows, closed);

    if (keep_seconds == 0) {
        return compact;
    }
    std::unordered_map<std::wstring_view, std::uint64_t, ApplicationKeyHash> newest;
    for (const TrafficBucket& bucket : snapshot.buckets) {
        auto [position, inserted] = newest.try_emplace(bucket.application, bucket.utcSecond);
        position->second = std::max(position->second, bucket.utcSecond);
    }
    for (TrafficBucket& bucket : snapshot.buckets) {
        const std::uint64_t last = newest.find(bucket.application)->second;
        const std::uint64_t first = last >= keep_seconds - 1 ? last - (keep_seconds - 1) : 0;
        if (bucket.utcSecond >= first) {
            compact.buckets.push_back(std::move(bucket));
        }
    }
    return compact;
}

}  // namespace vantrel
