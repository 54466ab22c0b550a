#include "agent/host/agent_service_setup.h"

namespace vantrel {

std::wstring staging_file_name(std::uint32_t process_id, std::uint64_t tick_count) {
    return L"Vantrel.Agent.staging-" + std::to_wstring(process_id) + L"-" + std::to_wstring(tick_count) + L".exe";
}

std::wstring agent_service_sddl(std::wstring_view client_sid) {
    return L"D:P(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCRPWP;;;" +
           std::wstring(client_sid) + L")";
}

}  // namespace vantrel
