#include "agent/identity/process_modules.h"

#include "agent/identity/system_time.h"

namespace vantrel {
namespace {

constexpr int module_snapshot_attempts = 4;

std::int64_t now_utc_100ns() {
    return static_cast<std::int64_t>(system_time_utc_100ns());
}

// GetExitCodeProcess reports STILL_ACTIVE while the process runs.
bool is_running(HANDLE process) {
    DWORD exit_code = 0;
    return GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE;
}

ProcessModuleEntry module_from(const MODULEENTRY32W& entry) {
    return {entry.szModule, entry.szExePath, reinterpret_cast<std::uintptr_t>(entry.modBaseAddr), entry.modBaseSize,
            false};
}

}  // namespace

ProcessModuleList module_error_for(std::uint32_t win32_error) {
    return module_list_error(win32_error, now_utc_100ns());
}

std::uint32_t open_module_snapshot(std::uint32_t pid, UniqueFileHandle& snapshot, ModuleSnapshotFunction create) {
    std::uint32_t error = 0;
    for (int attempt = 0; attempt < module_snapshot_attempts; ++attempt) {
        SetLastError(ERROR_SUCCESS);
        snapshot.reset(create(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid));
        if (snapshot) {
            return 0;
        }
        error = GetLastError();
        if (error != ERROR_BAD_LENGTH) {
            break;
        }
    }
    return error;
}

ProcessModuleList capture_process_modules(std::uint32_t pid, std::uint64_t start_utc_100ns) {
    if (pid == 0 || start_utc_100ns == 0) {
        return module_list_failure("invalidProcess", "A stable process identity is required.", now_utc_100ns());
    }

    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return module_error_for(GetLastError());
    }
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) {
        return module_error_for(GetLastError());
    }
    if (filetime_to_100ns(creation) != start_utc_100ns) {
        return module_list_failure("processChanged", "The process identifier now belongs to another process.",
                                   now_utc_100ns());
    }
    if (!is_running(process.get())) {
        return module_list_failure("processExited", "The process is no longer running.", now_utc_100ns());
    }

    UniqueFileHandle snapshot;
    if (const std::uint32_t error = open_module_snapshot(pid, snapshot)) {
        return module_error_for(error);
    }
    const std::int64_t captured_utc_100ns = now_utc_100ns();
    MODULEENTRY32W entry{};
    ProcessModuleList list = read_module_list(
        [&](bool first, ProcessModuleEntry& module) -> std::uint32_t {
            entry.dwSize = sizeof(entry);
            SetLastError(ERROR_SUCCESS);
            if (!(first ? Module32FirstW(snapshot.get(), &entry) : Module32NextW(snapshot.get(), &entry))) {
                // A failure that names no error still leaves the list incomplete.
                const DWORD error = GetLastError();
                return error != ERROR_SUCCESS ? error : ERROR_PARTIAL_COPY;
            }
            module = module_from(entry);
            return 0;
        },
        captured_utc_100ns);
    if (!list.error_code.empty()) {
        return list;
    }

    // The list of a process that ended meanwhile may describe a half-torn-down image.
    if (!is_running(process.get())) {
        return module_list_failure("processExited", "The process ended while its modules were being read.",
                                   now_utc_100ns());
    }
    sort_module_list(list.modules);
    return list;
}

}  // namespace vantrel
