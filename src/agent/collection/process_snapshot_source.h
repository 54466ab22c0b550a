// Where collectors learn about running processes: the whole list, or one process.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/identity/process_identity.h"

namespace vantrel {

// The running processes as the system reports them. Implementations may be used from
// any thread.
class ProcessSnapshotSource {
public:
    virtual ~ProcessSnapshotSource() = default;
    // Every process, parents resolved within the list; throws when no list can be taken.
    virtual std::vector<ProcessIdentity> take_snapshot() = 0;
    // One process, without a parent hint; never throws (failures are the fields' status).
    virtual ProcessIdentity identify(std::uint32_t pid) = 0;
};

// Toolhelp and the process-identity queries. Stateless.
class SystemProcessSnapshotSource final : public ProcessSnapshotSource {
public:
    std::vector<ProcessIdentity> take_snapshot() override;
    ProcessIdentity identify(std::uint32_t pid) override;
};

// The one real source, for collectors outside tests.
ProcessSnapshotSource& system_process_snapshot_source();

}  // namespace vantrel
