// Reads of the installed agent service shared by the suites that install it.
#include "support/agent/installed_agent_service.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/agent_service_setup.h"
#include "base/unique_handle.h"

namespace vantrel::testing {

std::optional<InstalledService> installed_service() {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle service(OpenServiceW(manager.get(), agent_service_name, SERVICE_QUERY_CONFIG));
    if (!service) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
        return std::nullopt;
    }
    std::vector<std::uint64_t> buffer(8192 / sizeof(std::uint64_t));
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_TRUE(QueryServiceConfigW(service.get(), config, 8192, &needed));
    return InstalledService{config->lpBinaryPathName, config->lpServiceStartName, config->lpDisplayName,
                            config->dwStartType, config->dwServiceType};
}

bool parameters_key_exists() {
    UniqueRegistryKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, agent_service_parameters_key, 0, KEY_QUERY_VALUE, key.put()) ==
           ERROR_SUCCESS;
}

}  // namespace vantrel::testing
