#include "agent/policy_model/network_policy.h"

#include <algorithm>

namespace vantrel {

bool are_equivalent(const NetworkPolicy& first, const NetworkPolicy& second) noexcept {
    const auto same_image = [](const NetworkPolicySubject& a, const NetworkPolicySubject& b) {
        return a.subject_type == b.subject_type && a.canonical_image_path == b.canonical_image_path;
    };
    return first.scope == second.scope && first.target_family == second.target_family &&
           first.target_address == second.target_address &&
           std::ranges::equal(first.subjects, second.subjects, same_image);
}

std::string_view engine_failure_code(std::uint32_t code, WfpStage stage, EngineOperation operation) noexcept {
    namespace codes = policy_error_codes;
    switch (code) {
    case 5: return codes::permission_denied;  // ERROR_ACCESS_DENIED
    case 1058:                                // ERROR_SERVICE_DISABLED
    case 1062:                                // ERROR_SERVICE_NOT_ACTIVE
    case 1722:                                // RPC_S_SERVER_UNAVAILABLE
        return codes::bfe_unavailable;
    default: break;
    }
    switch (stage) {
    case WfpStage::transaction: return codes::wfp_transaction_failed;
    case WfpStage::identity: return codes::wfp_identity_failed;
    case WfpStage::session: return codes::wfp_unavailable;
    default: return operation == EngineOperation::apply ? codes::wfp_apply_failed : codes::wfp_remove_failed;
    }
}

}  // namespace vantrel
