// The collector as the storage thread sees it: a snapshot to persist, and a way to forget
// what was persisted.
#pragma once

#include <cstdint>

#include "agent/collection/collector_snapshot.h"

namespace vantrel {

// What the history writer needs of the running collector. Implemented by the collector
// runtime; implementations serialise themselves, so the storage thread may call them
// while the live stream reads snapshots of the same collector.
class PersistableCollector {
public:
    virtual ~PersistableCollector() = default;

    // The full snapshot, foreground intervals included, written over `into`: a caller
    // that keeps one snapshot for its steps allocates little once the sizes settle.
    virtual void snapshot(CollectorSnapshot& into) const = 0;
    // Forgets the closed records that ended no later than the cutoff (100 ns since 1601)
    // and are unchanged since `persisted` was taken; given a snapshot just taken, that is
    // every closed record older than the cutoff.
    virtual void prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns) = 0;
    // Whether the history database takes snapshots; live clients see it in the health.
    virtual void set_storage_available(bool available) noexcept = 0;
};

}  // namespace vantrel
