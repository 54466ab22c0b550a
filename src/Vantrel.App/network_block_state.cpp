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

// The text as a policy text is compared: ASCII letters folded, everything else as it is.
std::string folded(std::string_view text) {
    std::string result(text);
    for (char& byte : result) {
        byte = fold_ascii(byte);
    }
    return result;
}

// Policy texts never match when empty, so an empty text is neither indexed nor looked up.
void insert_folded(std::unordered_set<std::string>& set, std::string_view text) {
    if (!text.empty()) {
        set.insert(folded(text));
    }
}

bool contains_folded(const std::unordered_set<std::string>& set, std::string_view text) {
    return !text.empty() && set.contains(folded(text));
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

PolicyIndex::PolicyIndex(std::span<const client::NetworkPolicyRecord> policies) {
    for (const client::NetworkPolicyRecord& policy : policies) {
        if (!is_enforced(policy)) {
            continue;
        }
        switch (policy.scope) {
        case scope_application: insert_folded(blocked_applications_, policy.applicationKey); break;
        case scope_executable:
            for (const client::NetworkPolicySubjectRecord& subject : policy.subjects) {
                insert_folded(blocked_images_, subject.canonicalImagePath);
                insert_folded(blocked_images_, subject.displayPath);
            }
            break;
        case scope_target:
            insert_folded(targeted_applications_, policy.applicationKey);
            if (!policy.applicationKey.empty() && !policy.targetAddressHex.empty()) {
                blocked_targets_.emplace(folded(policy.applicationKey), policy.targetFamily,
                                         folded(policy.targetAddressHex));
            }
            break;
        default: break;
        }
    }
}

NetworkBlockState PolicyIndex::match(std::string_view application_key, std::string_view image_path) const {
    if (contains_folded(blocked_applications_, application_key) || contains_folded(blocked_images_, image_path)) {
        return NetworkBlockState::blocked;
    }
    return contains_folded(targeted_applications_, application_key) ? NetworkBlockState::partial
                                                                    : NetworkBlockState::none;
}

bool PolicyIndex::match_target(std::string_view application_key, std::string_view image_path,
                               std::uint8_t target_family, std::string_view target_address_hex) const {
    if (match(application_key, image_path) == NetworkBlockState::blocked) {
        return true;
    }
    return !application_key.empty() && !target_address_hex.empty() &&
           blocked_targets_.contains(TargetKey{folded(application_key), target_family, folded(target_address_hex)});
}

NetworkBlockState match_policy(std::string_view application_key, std::string_view image_path,
                               std::span<const client::NetworkPolicyRecord> policies) {
    return PolicyIndex(policies).match(application_key, image_path);
}

bool match_target_policy(std::string_view application_key, std::string_view image_path, std::uint8_t target_family,
                         std::string_view target_address_hex, std::span<const client::NetworkPolicyRecord> policies) {
    return PolicyIndex(policies).match_target(application_key, image_path, target_family, target_address_hex);
}

}  // namespace vantrel::ui
