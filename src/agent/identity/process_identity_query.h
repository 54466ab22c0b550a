// Reads process identities from the operating system: one process by id, or every
// process of the machine with parents resolved inside the same list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

#include "agent/identity/process_identity.h"

namespace vantrel {

// The shape of QueryFullProcessImageNameW, and of GetPackageFullName and
// GetPackageFamilyName, so the buffer handling can be driven by a test.
using ImageNameFunction = BOOL(WINAPI*)(HANDLE process, DWORD flags, LPWSTR name, PDWORD length);
using PackageNameFunction = LONG(WINAPI*)(HANDLE process, UINT32* length, PWSTR name);
// The shape of GetProcessTimes.
using ProcessTimesFunction = BOOL(WINAPI*)(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                           LPFILETIME user);

// The outcome of reading a process's creation time.
struct CreationTime {
    IdentityStatus status = IdentityStatus::other;
    std::optional<std::uint64_t> utc_100ns;  // present only when status is ok

    friend bool operator==(const CreationTime&, const CreationTime&) = default;
};

// Never fails: every failed call becomes the status of the piece it was reading.
// A non-zero parent_pid_hint is taken as the parent id without asking the system.
ProcessIdentity query_process_identity(std::uint32_t pid, std::uint32_t parent_pid_hint);

// One identity per entry of the Toolhelp process list, in its order. Throws
// std::system_error "CreateToolhelp32Snapshot failed", "Process32FirstW failed" or
// "Process32NextW failed"; never returns a partial list.
std::vector<ProcessIdentity> take_process_snapshot();

// The steps of query_process_identity, each on a handle opened with
// PROCESS_QUERY_LIMITED_INFORMATION.
// A creation time of 0 or later than `now_utc_100ns` is no instant the process started at
// (Wine reports success with the filler of a process whose start it never recorded), so
// it counts as unread: status other.
CreationTime query_creation_time(HANDLE process, std::uint64_t now_utc_100ns,
                                 ProcessTimesFunction query = GetProcessTimes);
IdentityField query_image_path(HANDLE process, ImageNameFunction query = QueryFullProcessImageNameW);
IdentityField query_process_user(HANDLE process);
IdentityField query_package_name(HANDLE process, PackageNameFunction query);

}  // namespace vantrel
