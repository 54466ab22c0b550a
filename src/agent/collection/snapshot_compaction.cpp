// Shrinks a full collector snapshot into what the live monitor stream sends every second.
#include "agent/collection/snapshot_compaction.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/collection/record_merge.h"
#include "agent/collection/reducer_hash.h"

namespace vantrel {

// One closed target or flow with its compaction key: the rank of its application among
// the snapshot's applications and its remote address with port 0. Comparing ranks costs
// a fraction of comparing the long key texts in every step of the sort.
struct SnapshotCompactor::ClosedRecord {
    std::uint32_t application = 0;
    Endpoint remote;
    // Position among the targets and then the flows, which is the order in which the
    // records are met: the first one met is the base of its key.
    std::uint32_t source = 0;

    bool same_key(const ClosedRecord& other) const noexcept {
        return application == other.application && remote == other.remote;
    }
    friend bool operator<(const ClosedRecord& a, const ClosedRecord& b) noexcept {
        return std::tie(a.application, a.remote, a.source) < std::tie(b.application, b.remote, b.source);
    }
};

namespace {

using ClosedRecord = SnapshotCompactor::ClosedRecord;

// Moves from a snapshot the compaction may consume; copies from one it must leave as it is.
template <typename Target, typename Source>
void take(Target& into, Source& from) {
    if constexpr (std::is_const_v<Source>) {
        into = from;
    } else {
        into = std::move(from);
    }
}

// The next record of an output being refilled: one already there is overwritten, so
// that its texts keep their storage.
template <typename Record>
Record& next_record(std::vector<Record>& records, std::size_t& used) {
    if (used == records.size()) {
        records.emplace_back();
    }
    return records[used++];
}

template <typename Record>
void end_refill(std::vector<Record>& records, std::size_t used) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(used), records.end());
}

template <typename Snapshot>
auto& closed_source(Snapshot& snapshot, std::uint32_t source) {
    return source < snapshot.targets.size() ? snapshot.targets[source]
                                            : snapshot.flows[source - snapshot.targets.size()];
}

// Ranks the applications of the records by their keys in UTF-16 code-unit order.
template <typename Snapshot>
void rank_applications(const Snapshot& snapshot, std::vector<ClosedRecord>& records) {
    std::unordered_map<std::wstring_view, std::uint32_t, ApplicationKeyHash> ids;
    std::vector<std::wstring_view> names;
    for (ClosedRecord& record : records) {
        const std::wstring_view application = closed_source(snapshot, record.source).application;
        const auto [id, created] = ids.try_emplace(application, static_cast<std::uint32_t>(names.size()));
        if (created) {
            names.push_back(application);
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

void add_closed(std::vector<ClosedRecord>& records, const NetworkFlow& flow, std::size_t source) {
    ClosedRecord& record = records.emplace_back();
    record.remote = flow.remote;
    record.remote.port = 0;
    record.source = static_cast<std::uint32_t>(source);
}

// Writes the compaction of `snapshot` over `into`. `Snapshot` is CollectorSnapshot for a
// snapshot whose records may be moved out, const CollectorSnapshot for one to copy from.
template <typename Snapshot>
void compact_into(Snapshot& snapshot, std::uint64_t keep_seconds, CollectorSnapshot& into,
                  std::vector<ClosedRecord>& closed) {
    into.health = snapshot.health;
    take(into.processes, snapshot.processes);
    take(into.applicationAggregates, snapshot.applicationAggregates);
    into.sessions.clear();
    into.targets.clear();
    into.foregroundIntervals.clear();

    closed.clear();
    closed.reserve(snapshot.targets.size() + snapshot.flows.size());
    for (std::size_t position = 0; position < snapshot.targets.size(); ++position) {
        add_closed(closed, snapshot.targets[position], position);
    }
    into.flows.reserve(snapshot.flows.size());
    std::size_t flows = 0;
    for (std::size_t position = 0; position < snapshot.flows.size(); ++position) {
        auto& flow = snapshot.flows[position];
        if (flow.endedTicks) {
            add_closed(closed, flow, snapshot.targets.size() + position);
        } else {
            take(next_record(into.flows, flows), flow);
        }
    }
    // One record per compaction key, in ascending key order, each folded from the records
    // of its key in the order they were met.
    rank_applications(snapshot, closed);
    std::sort(closed.begin(), closed.end());
    for (std::size_t first = 0; first < closed.size();) {
        NetworkFlow& merged = next_record(into.flows, flows);
        take(merged, closed_source(snapshot, closed[first].source));
        std::size_t next = first + 1;
        for (; next < closed.size() && closed[next].same_key(closed[first]); ++next) {
            merge_flow(merged, closed_source(snapshot, closed[next].source));
        }
        first = next;
    }
    end_refill(into.flows, flows);

    std::size_t buckets = 0;
    if (keep_seconds != 0) {
        std::unordered_map<std::wstring_view, std::uint64_t, ApplicationKeyHash> newest;
        for (const TrafficBucket& bucket : snapshot.buckets) {
            auto [position, inserted] = newest.try_emplace(bucket.application, bucket.utcSecond);
            position->second = std::max(position->second, bucket.utcSecond);
        }
        for (auto& bucket : snapshot.buckets) {
            const std::uint64_t last = newest.find(bucket.application)->second;
            const std::uint64_t first = last >= keep_seconds - 1 ? last - (keep_seconds - 1) : 0;
            if (bucket.utcSecond >= first) {
                take(next_record(into.buckets, buckets), bucket);
            }
        }
    }
    end_refill(into.buckets, buckets);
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
    std::vector<ClosedRecord> closed;
    compact_into(snapshot, keep_seconds, compact, closed);
    return compact;
}

SnapshotCompactor::SnapshotCompactor() = default;
SnapshotCompactor::~SnapshotCompactor() = default;

void SnapshotCompactor::compact(const CollectorSnapshot& snapshot, std::uint64_t keep_seconds,
                                CollectorSnapshot& into) {
    compact_into(snapshot, keep_seconds, into, closed_);
}

}  // namespace vantrel
