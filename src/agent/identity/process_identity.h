// What the agent knows about one process instance, and the parent resolution of a
// whole process list; free of operating-system calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// One process instance: process ids are reused as soon as a process ends, so the
// creation time is part of the identity.
struct ProcessKey {
    std::uint32_t pid = 0;
    std::uint64_t start_utc_100ns = 0;  // creation time from GetProcessTimes, 100 ns since 1601-01-01 UTC

    friend bool operator==(const ProcessKey&, const ProcessKey&) = default;
};

// Why a piece of identity is or is not available. The values are sent to clients.
enum class IdentityStatus : std::int32_t {
    ok = 0,
    access_denied = 1,  // ERROR_ACCESS_DENIED
    not_found = 2,      // ERROR_INVALID_PARAMETER or ERROR_NOT_FOUND: the process does not exist
    other = 3,          // any other failure, or a piece that was not looked up
};

// The status a failed identity query records for its Win32 error code.
IdentityStatus identity_status_for_error(std::uint32_t win32_error) noexcept;

// One text of an identity with the outcome of its query.
struct IdentityField {
    IdentityStatus status = IdentityStatus::other;
    std::optional<std::wstring> value;  // present only when status is ok

    static IdentityField read(std::wstring value) { return {IdentityStatus::ok, std::move(value)}; }
    static IdentityField failed(IdentityStatus status) { return {status, std::nullopt}; }

    friend bool operator==(const IdentityField&, const IdentityField&) = default;
};

// A running or recently ended process. A plain value, copied field by field.
struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;  // as the system reported it; 0 when none was given
    IdentityStatus start_status = IdentityStatus::other;
    std::optional<ProcessKey> key;  // present exactly when the creation time was read
    IdentityStatus parent_status = IdentityStatus::other;
    std::optional<ProcessKey> parent;  // present when parent_status is ok
    IdentityField image_path;          // its status also stands for the identity as a whole
    IdentityField user_name;           // DOMAIN\account
    IdentityField command_line;        // never read: status other, no value
    IdentityField package_full_name;
    IdentityField package_family_name;
    std::optional<std::uint64_t>
        observed_exit_utc_100ns;  // set by the identity cache once it believes the process ended

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// Resolves every identity's parent_pid to a parent instance of the same list: a
// parent id that names no listed instance, or an instance created after the child
// (the id was reused), is not the parent.
void resolve_snapshot_parents(std::vector<ProcessIdentity>& identities);

}  // namespace vantrel
