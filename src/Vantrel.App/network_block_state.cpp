// Matching rows against the enforced network policies.
#include "Vantrel.App/network_block_state.h"

namespace vantrel::ui {
namespace {

constexpr std::uint8_t scope_application = 0;
constexpr std::uint8_t scope_executable = 1;
constexpr std::uint8_t scope_target = 2;
constexpr std::uint8_t state_enforced = 1;

constexpr char fold_ascii(char byte) noexcept {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool is_enforced(const client::NetworkPolicyRecord& policy) noexcept {
    return policy.enabled && policy.enforcementState == state_enforced;
}

bool blocks_image(const client::NetworkPolicyRecord& policy, std::string_view image_path) noexcept {
    if (image_path.empty()) {
        return false;
    }
    for (const client::NetworkPolicySubjectRecord& subject : policy.subjects) {
        if (policy_texts_match(subject.canonicalImagePath, image_path) ||
            policy_texts_match(subject.displayPath, image_path)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool policy_texts_match(std::string_view left, std::string_view right) noexcept {
    if (left.empty() || left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (fold_ascii(left[i]) != fold_ascii(right[i])) {
            return false;
        }
    }
    return true;
}

NetworkBlockState match_policy(std::string_view application_key, std::string_view image_path,
                               std::span<const client::NetworkPolicyRecord> policies) noexcept {
    bool partial = false;
    for (const client::NetworkPolicyRecord& policy : policies) {
        if (!is_enforced(policy)) {
            continue;
        }
        switch (policy.scope) {
        case scope_application:
            if (policy_texts_match(policy.applicationKey, application_key)) {
                return NetworkBlockState::blocked;
            }
            break;
        case scope_executable:
            if (blocks_image(policy, image_path)) {
                return NetworkBlockState::blocked;
            }
            break;
        case scope_target: partial = partial || policy_texts_match(policy.applicationKey, application_key); break;
        default: break;
        }
    }
    return partial ? NetworkBlockState::partial : NetworkBlockState::none;
}

bool match_target_policy(std::string_view application_key, std::string_view image_path, std::uint8_t target_family,
                         std::string_view target_address_hex,
                         std::span<const client::NetworkPolicyRecord> policies) noexcept {
    if (match_policy(application_key, image_path, policies) == NetworkBlockState::blocked) {
        return true;
    }
    for (const client::NetworkPolicyRecord& policy : policies) {
        if (is_enforced(policy) && policy.scope == scope_target && policy.targetFamily == target_family &&
            policy_texts_match(policy.applicationKey, application_key) &&
            policy_texts_match(policy.targetAddressHex, target_address_hex)) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel::ui
