#include "agent/identity/service_index.h"

#include <algorithm>

#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

std::wstring bounded_text(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    std::size_t length = 0;
    while (length < ServiceIndex::max_text_length && text[length] != L'\0') {
        ++length;
    }
    return std::wstring(text, length);
}

}  // namespace

ServiceIndex ServiceIndex::build() {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        throw_last_error("OpenSCManagerW failed");
    }
    DWORD needed = 0;
    DWORD returned = 0;
    DWORD resume = 0;
    if (EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0,
                              &needed, &returned, &resume, nullptr)) {
        return {};  // only an empty list fits in no buffer
    }
    if (const DWORD error = GetLastError(); error != ERROR_MORE_DATA) {
        if (error != ERROR_SUCCESS) {
            throw_win32_error(error, "EnumServicesStatusExW sizing failed");
        }
        return {};
    }
    // One call with the reported size: a list that grew meanwhile fails with ERROR_MORE_DATA.
    std::vector<std::byte> buffer(needed);
    resume = 0;
    if (!EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                               reinterpret_cast<BYTE*>(buffer.data()), needed, &needed, &returned, &resume, nullptr)) {
        throw_last_error("EnumServicesStatusExW failed");
    }
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    return from_entries(std::span(entries, std::min<std::size_t>(returned, max_entries)));
}

ServiceIndex ServiceIndex::from_entries(std::span<const ENUM_SERVICE_STATUS_PROCESSW> entries) {
    ServiceIndex index;
    for (const ENUM_SERVICE_STATUS_PROCESSW& entry : entries.first(std::min(entries.size(), max_entries))) {
        const std::uint32_t pid = entry.ServiceStatusProcess.dwProcessId;
        if (pid == 0 || entry.lpServiceName == nullptr) {
            continue;
        }
        std::vector<HostedService>& services = index.by_pid_[pid];
        if (services.size() < max_services_per_process) {
            services.push_back({bounded_text(entry.lpServiceName), bounded_text(entry.lpDisplayName)});
        }
    }
    return index;
}

std::span<const HostedService> ServiceIndex::services_of(std::uint32_t pid) const {
    const auto found = by_pid_.find(pid);
    if (found == by_pid_.end()) {
        return {};
    }
    return found->second;
}

}  // namespace vantrel
