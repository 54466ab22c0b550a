// The arithmetic and merge rules with which the flow reducer folds one record into
// another: saturating sums, domain-name lists, target aggregates, sessions and buckets.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "base/saturating_math.h"

namespace vantrel {

inline constexpr std::size_t max_accessed_domains = 16;

// A time plus a positive limit, INT64_MAX when that would not fit.
constexpr std::int64_t saturating_deadline(std::int64_t ticks, std::int64_t limit) noexcept {
    return ticks > std::numeric_limits<std::int64_t>::max() - limit ? std::numeric_limits<std::int64_t>::max()
                                                                    : ticks + limit;
}

// The byte counters that flows, sessions and buckets share, summed with saturation.
template <typename Record>
void add_counters(Record& into, const Record& incoming) {
    into.bytesSent = saturating_add(into.bytesSent, incoming.bytesSent);
    into.bytesReceived = saturating_add(into.bytesReceived, incoming.bytesReceived);
    into.foregroundBytesSent = saturating_add(into.foregroundBytesSent, incoming.foregroundBytesSent);
    into.foregroundBytesReceived = saturating_add(into.foregroundBytesReceived, incoming.foregroundBytesReceived);
    into.backgroundBytesSent = saturating_add(into.backgroundBytesSent, incoming.backgroundBytesSent);
    into.backgroundBytesReceived = saturating_add(into.backgroundBytesReceived, incoming.backgroundBytesReceived);
    into.unknownBytesSent = saturating_add(into.unknownBytesSent, incoming.unknownBytesSent);
    into.unknownBytesReceived = saturating_add(into.unknownBytesReceived, incoming.unknownBytesReceived);
}

// Appends each non-empty name not yet listed (exact comparison), dropping the oldest
// name whenever the list grows past 16. False when it dropped one: a name of `names`
// that was listed already may be the one gone.
bool merge_domain_names(std::vector<std::wstring>& into, std::span<const std::wstring> names);

// Folds a forgotten flow or another target into a target aggregate. The receiver
// keeps its application, endpoints and protocol; the record with the later last
// activity gives the process, TCP state and foreground state.
void merge_target(NetworkFlow& into, const NetworkFlow& incoming);

// Folds an overlapping session of the same application into another: the union of
// both stretches, open when either is open, with summed counters.
void merge_session(ActivitySession& into, const ActivitySession& incoming);

// Folds a bucket of the same application and second into another.
void merge_bucket(TrafficBucket& into, const TrafficBucket& incoming);

}  // namespace vantrel
