// Capturing the module list of one running process instance through Toolhelp.
#pragma once

#include <cstdint>

#include <windows.h>

#include <tlhelp32.h>

#include "agent/identity/process_module_list.h"
#include "base/unique_handle.h"

namespace vantrel {

// The modules of the process instance {pid, start_utc_100ns}, sorted for display.
// Every system failure becomes an error code and message in the result; only a
// failure to allocate memory is thrown. Touches no shared state.
ProcessModuleList capture_process_modules(std::uint32_t pid, std::uint64_t start_utc_100ns);

// module_list_error at the current system time.
ProcessModuleList module_error_for(std::uint32_t win32_error);

// The shape of CreateToolhelp32Snapshot, so a test can make it fail.
using ModuleSnapshotFunction = HANDLE(WINAPI*)(DWORD flags, DWORD pid);

// Takes the module snapshot of both the 32-bit and 64-bit modules of `pid`. A
// process that is loading a module answers ERROR_BAD_LENGTH: retried at once, four
// attempts in all. Returns 0 or the Win32 error of the last attempt.
std::uint32_t open_module_snapshot(std::uint32_t pid, UniqueFileHandle& snapshot,
                                   ModuleSnapshotFunction create = CreateToolhelp32Snapshot);

}  // namespace vantrel
