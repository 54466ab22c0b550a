// A block policy as the desktop's block command leaves it in the history.
#include "support/agent/block_policy.h"

#include <filesystem>

namespace vantrel::testing {

NetworkPolicy application_block(const std::string& policy_id, const std::string& image_path, std::uint64_t at) {
    NetworkPolicy policy;
    policy.policy_id = policy_id;
    policy.application_key = "file:" + image_path;
    policy.display_name = std::filesystem::path(image_path).stem().string();
    policy.desired_state = true;
    policy.created_utc_100ns = at;
    policy.updated_utc_100ns = at;
    policy.source_surface = "win32-ui-main";
    policy.enforcement_state = EnforcementState::enforced;
    policy.subjects = {{0, image_path, image_path}};
    return policy;
}

std::vector<std::string> policy_ids(const std::vector<NetworkPolicy>& policies) {
    std::vector<std::string> ids;
    for (const NetworkPolicy& policy : policies) {
        ids.push_back(policy.policy_id);
    }
    return ids;
}

}  // namespace vantrel::testing
