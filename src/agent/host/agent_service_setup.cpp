#include "agent/host/agent_service_setup.h"

#include "agent/identity/own_executable.h"

namespace vantrel {

std::vector<std::filesystem::path> agent_folder_chain(const std::filesystem::path& program_data) {
    const std::filesystem::path product = program_data / L"Vantrel";
    return {product, product / L"Agent"};
}

std::wstring staging_file_name(std::uint32_t process_id, std::uint64_t tick_count) {
    return L"Vantrel.Agent.staging-" + std::to_wstring(process_id) + L"-" + std::to_wstring(tick_count) + L".exe";
}

std::wstring agent_service_command_line(std::wstring_view installed_executable) {
    return quote_argument(installed_executable) + L" --service";
}

std::wstring agent_service_sddl(std::wstring_view client_sid) {
    return L"D:P(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCRPWP;;;" +
           std::wstring(client_sid) + L")";
}

}  // namespace vantrel
