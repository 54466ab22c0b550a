#include "agent/identity/process_identity.h"

#include <unordered_map>

namespace vantrel {

IdentityStatus identity_status_for_error(std::uint32_t win32_error) noexcept {
    switch (win32_error) {
    case 5: return IdentityStatus::access_denied;  // ERROR_ACCESS_DENIED
    case 87: return IdentityStatus::not_found;     // ERROR_INVALID_PARAMETER
    case 1168: return IdentityStatus::not_found;   // ERROR_NOT_FOUND
    default: return IdentityStatus::other;
    }
}

void resolve_snapshot_parents(std::vector<ProcessIdentity>& identities) {
    std::unordered_map<std::uint32_t, ProcessKey> instances;
    for (const ProcessIdentity& identity : identities) {
        if (identity.key) {
            instances.try_emplace(identity.pid, *identity.key);  // a repeated id keeps its first instance
        }
    }
    for (ProcessIdentity& identity : identities) {
        const auto parent = instances.find(identity.parent_pid);
        if (parent == instances.end()) {
            identity.parent_status = identity.parent_pid == 0 ? IdentityStatus::other : IdentityStatus::not_found;
            identity.parent.reset();
        } else if (identity.key && parent->second.start_utc_100ns > identity.key->start_utc_100ns) {
            // A parent cannot start after its child: the id now names a newer process.
            identity.parent_status = IdentityStatus::not_found;
            identity.parent.reset();
        } else {
            identity.parent_status = IdentityStatus::ok;
            identity.parent = parent->second;
        }
    }
}

}  // namespace vantrel
