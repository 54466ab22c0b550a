#include "agent/collection/process_snapshot_source.h"

#include "agent/identity/process_identity_query.h"

namespace vantrel {

std::vector<ProcessIdentity> SystemProcessSnapshotSource::take_snapshot() {
    return take_process_snapshot();
}

ProcessIdentity SystemProcessSnapshotSource::identify(std::uint32_t pid) {
    return query_process_identity(pid, 0);
}

ProcessSnapshotSource& system_process_snapshot_source() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static SystemProcessSnapshotSource* const source = new SystemProcessSnapshotSource;
    return *source;
}

}  // namespace vantrel
