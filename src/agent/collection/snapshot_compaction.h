// Shrinks a full collector snapshot into what the live monitor stream sends every second.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/collection/collector_snapshot.h"

namespace vantrel {

inline constexpr std::uint64_t live_bucket_seconds = 3;

// Keeps the open flows as they are and folds every closed flow and target into one
// record per application and remote address (targets first, then flows, in input
// order; ascending by application and address); keeps each application's buckets of
// its newest `keep_seconds` seconds; leaves out sessions, targets and foreground
// intervals. A pure function of its input, which it takes by value so that a caller
// done with a snapshot can move it in and nothing is copied twice.
CollectorSnapshot compact_snapshot(CollectorSnapshot snapshot, std::uint64_t keep_seconds);

// The same compaction for a caller that compacts again and again (the live stream, once
// a second): the result is written over an output the caller keeps, whose records and
// texts are assigned in place, and the working memory stays with the compactor, so that
// a steady stream allocates little. Owned by that caller; not thread-safe.
class SnapshotCompactor {
public:
    SnapshotCompactor();
    ~SnapshotCompactor();

    // Writes the compaction of `snapshot`, which is left as it is, over `into`.
    void compact(const CollectorSnapshot& snapshot, std::uint64_t keep_seconds, CollectorSnapshot& into);

    struct ClosedRecord;  // one closed record with its key; known only to the compaction's source

private:
    std::vector<ClosedRecord> closed_;
};

// Folds `flow` into `into`, which keeps its identity, endpoints, protocol, TCP state and
// domain names; the result is always closed.
void merge_flow(NetworkFlow& into, const NetworkFlow& flow);

}  // namespace vantrel
