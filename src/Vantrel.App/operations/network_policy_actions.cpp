// Block and restore decisions, the policy operations and their reply texts.
#include "Vantrel.App/operations/network_policy_actions.h"

#include <algorithm>
#include <utility>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/network_block_state.h"

namespace vantrel::ui {

namespace {

constexpr std::uint8_t application_scope = 0;
constexpr std::uint8_t target_scope = 2;
constexpr std::uint8_t state_enforced = 1;
constexpr std::uint8_t state_removing = 2;

bool has_file_key(const client::ApplicationSummary& application) {
    return application.key.starts_with("file:");
}

bool is_absolute_image_path(std::string_view path) {
    if (path.size() < 3) {
        return false;
    }
    const bool drive = path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || path.starts_with("\\\\");
}

PolicyToggle make_toggle(const client::NetworkPolicyRecord* existing, std::string fresh_id,
                         client::NetworkPolicyDefinition definition) {
    definition.policyId = existing != nullptr ? existing->policyId : std::move(fresh_id);
    return {existing != nullptr && existing->enforcementState == state_enforced, std::move(definition)};
}

std::wstring agent_error_text(const client::NetworkPolicyOperationResult& result) {
    return to_utf16(result.errorMessage.empty() ? result.errorCode : result.errorMessage);
}

}  // namespace

std::optional<PolicyToggle> plan_application_block(const client::ApplicationSummary& application,
                                                   const std::vector<client::NetworkPolicyRecord>& policies) {
    if (!has_file_key(application) || !is_absolute_image_path(application.image_path)) {
        return std::nullopt;
    }
    const auto match = std::ranges::find_if(policies, [&](const client::NetworkPolicyRecord& policy) {
        return policy.enabled && policy.scope == application_scope &&
               policy_texts_match(policy.applicationKey, application.key);
    });
    return make_toggle(
        match != policies.end() ? &*match : nullptr,
        application_policy_prefix + std::to_string(row_key_hash(application.key + application.image_path)),
        {{},
         application_scope,
         application.key,
         application.display_name,
         0,
         {},
         application_block_surface,
         {application.image_path}});
}

std::optional<PolicyToggle> plan_target_block(const client::ApplicationSummary& application, const TargetRow& target,
                                              const std::vector<client::NetworkPolicyRecord>& policies) {
    if (!has_file_key(application) || application.image_path.empty()) {
        return std::nullopt;
    }
    const auto match = std::ranges::find_if(policies, [&](const client::NetworkPolicyRecord& policy) {
        return policy.enabled && policy.scope == target_scope &&
               policy_texts_match(policy.applicationKey, application.key) && policy.targetFamily == target.family &&
               policy_texts_match(policy.targetAddressHex, target.address_hex);
    });
    return make_toggle(
        match != policies.end() ? &*match : nullptr,
        target_policy_prefix + std::to_string(row_key_hash(application.key + target.key + application.image_path)),
        {{},
         target_scope,
         application.key,
         application.display_name,
         target.family,
         target.address_hex,
         target_block_surface,
         {application.image_path}});
}

std::wstring operation_result_text(const client::NetworkPolicyOperationResult& result) {
    if (!result.errorCode.empty()) {
        return agent_error_text(result);
    }
    if (result.hasPolicy && result.policy.enforcementState == state_enforced) {
        return {};
    }
    return L"Network policy was not activated.";
}

std::wstring restore_result_text(const client::NetworkPolicyOperationResult& result, std::wstring_view not_restored) {
    if (!result.errorCode.empty() || !result.errorMessage.empty()) {
        return agent_error_text(result);
    }
    const std::uint8_t state = result.policy.enforcementState;
    if (result.hasPolicy && (result.policy.enabled || state == state_enforced || state == state_removing)) {
        return std::wstring(not_restored);
    }
    return {};
}

SerialOperation enable_policy_operation(std::shared_ptr<const AgentClient> agent,
                                        client::NetworkPolicyDefinition definition) {
    return [agent = std::move(agent), definition = std::move(definition)] {
        return operation_result_text(agent->enable_policy(definition, client::policy_operation_timeout_ms));
    };
}

SerialOperation retry_policy_operation(std::shared_ptr<const AgentClient> agent, std::string policy_id) {
    return [agent = std::move(agent), policy_id = std::move(policy_id)] {
        return operation_result_text(agent->retry_policy(policy_id, client::policy_operation_timeout_ms));
    };
}

void start_policy_restore(const ThreadStarter& start, std::shared_ptr<UiHandoff> handoff,
                          std::shared_ptr<const AgentClient> agent, std::string policy_id, std::wstring not_restored,
                          std::function<void(const std::wstring& error)> finish) {
    run_detached_job<std::wstring>(
        start, std::move(handoff), L"Network policy operation failed",
        [agent = std::move(agent), policy_id = std::move(policy_id), not_restored = std::move(not_restored)] {
            return restore_result_text(agent->disable_policy(policy_id, client::policy_operation_timeout_ms),
                                       not_restored);
        },
        [finish = std::move(finish)](JobOutcome<std::wstring> outcome) {
            finish(outcome.result ? *outcome.result : outcome.error);
        });
}

}  // namespace vantrel::ui
