// Which Windows services run in which process, as the service manager reports them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <windows.h>

namespace vantrel {

// One running service; each text holds at most 512 code units, a missing one is empty.
struct HostedService {
    std::wstring name;  // the service's key name
    std::wstring display_name;

    friend bool operator==(const HostedService&, const HostedService&) = default;
};

// A snapshot of the Win32 services per process id, each process's list in the service
// manager's order and at most 256 long. A plain value: any thread may read a copy.
class ServiceIndex {
public:
    static constexpr std::size_t max_entries = 16384;  // entries taken from one enumeration
    static constexpr std::size_t max_services_per_process = 256;
    static constexpr std::size_t max_text_length = 512;  // code units per name

    // Enumerates the services of the local machine. Throws std::system_error
    // "OpenSCManagerW failed", "EnumServicesStatusExW sizing failed" or
    // "EnumServicesStatusExW failed" with the Win32 code.
    static ServiceIndex build();

    // The index of enumerated entries: stopped services (process id 0) and entries
    // without a name are left out.
    static ServiceIndex from_entries(std::span<const ENUM_SERVICE_STATUS_PROCESSW> entries);

    // The services running in process `pid`; empty for a process without any.
    std::span<const HostedService> services_of(std::uint32_t pid) const;

private:
    std::unordered_map<std::uint32_t, std::vector<HostedService>> by_pid_;
};

}  // namespace vantrel
