// What the service manager and the registry say about the installed agent service, for
// the suites that install it for real.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace vantrel::testing {

// The service's configuration as the manager reports it.
struct InstalledService {
    std::wstring binary_path;
    std::wstring account;
    std::wstring display_name;
    DWORD start_type = 0;
    DWORD service_type = 0;
};

// Absent when there is no service "Vantrel.Agent".
std::optional<InstalledService> installed_service();

bool parameters_key_exists();

}  // namespace vantrel::testing
