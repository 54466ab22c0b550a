// A block policy as the desktop's block command leaves it in the history, for the tests of what
// becomes of a user's blocks as the history is checked, salvaged and trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/policy_model/network_policy.h"

namespace vantrel::testing {

// An enabled application block of one image, enforced, created and last changed at `at`.
NetworkPolicy application_block(const std::string& policy_id, const std::string& image_path, std::uint64_t at);

// The ids of `policies`, in their order.
std::vector<std::string> policy_ids(const std::vector<NetworkPolicy>& policies);

}  // namespace vantrel::testing
