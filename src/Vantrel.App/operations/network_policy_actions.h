// Blocking and restoring network access: which policy a block command enables or restores,
// the operations that carry it to the agent, and the texts their replies give.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vantrel.App/operations/agent_client.h"
#include "Vantrel.App/operations/background_worker.h"
#include "Vantrel.App/operations/detached_job.h"
#include "Vantrel.App/target_aggregation.h"
#include "client/application_summaries.h"

namespace vantrel::ui {

inline constexpr char application_policy_prefix[] = "vantrel-application-";
inline constexpr char target_policy_prefix[] = "vantrel-target-";
inline constexpr char application_block_surface[] = "win32-ui-main";
inline constexpr char target_block_surface[] = "win32-ui-target";

// What a block command asks for: restoring the enforced policy that blocks the selection, or
// enabling `definition` (a new policy, or an enabled one that is not enforced, under its own id).
struct PolicyToggle {
    bool restore = false;
    client::NetworkPolicyDefinition definition;  // on restore only its policy id matters
};

// Empty when the application has no identity a block can rest on: the key must begin with
// "file:" and the image path (never the icon path, which may name another file) must be a
// drive or UNC path. The policy id is that of the first enabled application policy of the
// key (ASCII case ignored), else "vantrel-application-" and the decimal hash of the key and
// the image path.
std::optional<PolicyToggle> plan_application_block(const client::ApplicationSummary& application,
                                                   const std::vector<client::NetworkPolicyRecord>& policies);

// The same for one remote target: a "file:" key and a non-empty image path; the policy
// must match the key, the target's family and its address (hex, ASCII case ignored); a new
// id is "vantrel-target-" and the hash of the key, the target key and the image path.
std::optional<PolicyToggle> plan_target_block(const client::ApplicationSummary& application, const TargetRow& target,
                                              const std::vector<client::NetworkPolicyRecord>& policies);

// The error text of an enable or retry reply: the agent's message (or its code), else empty
// when the policy came back enforced, else "Network policy was not activated."
std::wstring operation_result_text(const client::NetworkPolicyOperationResult& result);

// The error text of a restore reply: the agent's message (or its code); or `not_restored`
// when the reply's policy is still enabled, enforced or being removed; else empty.
std::wstring restore_result_text(const client::NetworkPolicyOperationResult& result, std::wstring_view not_restored);

// The serial operations of a block and a retry (time-out 10 s each).
SerialOperation enable_policy_operation(std::shared_ptr<const AgentClient> agent,
                                        client::NetworkPolicyDefinition definition);
SerialOperation retry_policy_operation(std::shared_ptr<const AgentClient> agent, std::string policy_id);

// Disables the policy on a thread of its own and hands `finish` the error text (empty on
// success) on the UI thread, unless the window is gone by then.
void start_policy_restore(const ThreadStarter& start, std::shared_ptr<UiHandoff> handoff,
                          std::shared_ptr<const AgentClient> agent, std::string policy_id, std::wstring not_restored,
                          std::function<void(const std::wstring& error)> finish);

}  // namespace vantrel::ui
