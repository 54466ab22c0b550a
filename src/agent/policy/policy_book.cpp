// The network policies of one agent run, in memory, and what the history lacks of them.
#include "agent/policy/policy_book.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "agent/store/policies/network_policy_store.h"

namespace vantrel {
namespace {

bool in_list_order(const NetworkPolicy& first, const NetworkPolicy& second) {
    return std::tie(first.created_utc_100ns, first.policy_id) < std::tie(second.created_utc_100ns, second.policy_id);
}

bool is_storable_instant(std::uint64_t utc_100ns) {
    return utc_100ns <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// An instant the rows can hold, with room for one more after it.
bool orders_changes(std::uint64_t utc_100ns) {
    return utc_100ns < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// The instant a change of `known` (none: a new policy) made at `now` is kept with: later than
// every change before it, and not before the policy's creation, whatever the clock says (it may
// stand still between two changes, or have been set back). The rows and the journal are told
// apart by it, so the later change always wins. Instants no change could have made (from a row
// planted by hand) order nothing.
std::uint64_t change_instant(const NetworkPolicy* known, std::uint64_t now, std::uint64_t created) {
    std::uint64_t instant = now;
    if (orders_changes(created)) {
        instant = std::max(instant, created);
    }
    if (known != nullptr && orders_changes(known->updated_utc_100ns)) {
        instant = std::max(instant, known->updated_utc_100ns + 1);
    }
    return instant;
}

// A changed policy as the history takes it. A row planted by hand that breaks the rules of a
// stored policy, or holds an instant no row can, cannot be saved whole, yet takes its new state
// and outcome all the same, as far as their instants can be kept: a change of the agent's own
// always has instants that can.
void write_whole(NetworkPolicyStore& rows, const NetworkPolicy& policy) {
    try {
        rows.save(policy);
    } catch (const std::logic_error&) {
        if (is_storable_instant(policy.updated_utc_100ns)) {
            rows.set_desired_state(policy.policy_id, policy.desired_state, policy.updated_utc_100ns);
        }
        if (is_storable_instant(policy.last_attempt_utc_100ns)) {
            rows.record_enforcement(policy.policy_id, policy.enforcement_state, policy.last_error_code,
                                    policy.last_error_message, policy.last_attempt_utc_100ns, policy.filter_count);
        }
    }
}

}  // namespace

PolicyBook::PolicyBook(std::vector<NetworkPolicy> stored) : policies_(std::move(stored)) {
    std::ranges::sort(policies_, in_list_order);
}

std::vector<std::string> PolicyBook::take_newer(const std::vector<NetworkPolicy>& records) {
    std::vector<std::string> taken;
    for (const NetworkPolicy& policy : records) {
        NetworkPolicy* known = entry(policy.policy_id);
        if (known != nullptr && known->updated_utc_100ns >= policy.updated_utc_100ns) {
            continue;
        }
        if (known != nullptr) {
            *known = policy;
        } else {
            policies_.push_back(policy);
        }
        owe(policy.policy_id, Unwritten::changed);
        taken.push_back(policy.policy_id);
    }
    std::ranges::sort(policies_, in_list_order);
    return taken;
}

void PolicyBook::owe_everything() {
    for (const NetworkPolicy& policy : policies_) {
        owe(policy.policy_id, Unwritten::whole);
    }
}

std::vector<NetworkPolicy> PolicyBook::list(bool enabled_only) const {
    std::vector<NetworkPolicy> listed;
    std::ranges::copy_if(policies_, std::back_inserter(listed),
                         [enabled_only](const NetworkPolicy& policy) { return !enabled_only || policy.desired_state; });
    return listed;
}

std::optional<NetworkPolicy> PolicyBook::find(std::string_view policy_id) const {
    const auto found = std::ranges::find(policies_, policy_id, &NetworkPolicy::policy_id);
    if (found == policies_.end()) {
        return std::nullopt;
    }
    return *found;
}

void PolicyBook::save(const NetworkPolicy& policy) {
    check_storable(policy);
    NetworkPolicy saved = policy;
    if (NetworkPolicy* known = entry(policy.policy_id)) {
        saved.created_utc_100ns = known->created_utc_100ns;
        saved.updated_utc_100ns = change_instant(known, policy.updated_utc_100ns, known->created_utc_100ns);
        *known = std::move(saved);
    } else {
        saved.updated_utc_100ns = change_instant(nullptr, policy.updated_utc_100ns, policy.created_utc_100ns);
        policies_.push_back(std::move(saved));
    }
    std::ranges::sort(policies_, in_list_order);
    owe(policy.policy_id, Unwritten::changed);
}

void PolicyBook::set_desired_state(std::string_view policy_id, bool desired_state, std::uint64_t now_utc_100ns) {
    NetworkPolicy* policy = entry(policy_id);
    if (policy == nullptr) {
        return;
    }
    policy->desired_state = desired_state;
    policy->updated_utc_100ns = change_instant(policy, now_utc_100ns, policy->created_utc_100ns);
    policy->enforcement_state = desired_state ? EnforcementState::applying : EnforcementState::removing;
    policy->last_error_code = 0;
    policy->last_error_message.clear();
    owe(policy->policy_id, Unwritten::changed);
}

void PolicyBook::record_enforcement(std::string_view policy_id, EnforcementState state, std::uint32_t error_code,
                                    std::string_view error_message, std::uint64_t attempt_utc_100ns,
                                    std::uint32_t filter_count) {
    NetworkPolicy* policy = entry(policy_id);
    if (policy == nullptr) {
        return;
    }
    policy->enforcement_state = state;
    policy->last_error_code = error_code;
    policy->last_error_message = error_message;
    policy->last_attempt_utc_100ns = attempt_utc_100ns;
    policy->filter_count = filter_count;
    owe(policy->policy_id, Unwritten::outcome);
}

std::vector<NetworkPolicy> PolicyBook::changed_unwritten() const {
    std::vector<NetworkPolicy> changed;
    for (const NetworkPolicy& policy : policies_) {
        const auto owed = unwritten_.find(policy.policy_id);
        if (owed != unwritten_.end() && owed->second == Unwritten::changed) {
            changed.push_back(policy);
        }
    }
    return changed;
}

void PolicyBook::write_to(NetworkPolicyStore& rows) {
    while (!unwritten_.empty()) {
        const auto owed = unwritten_.begin();
        const NetworkPolicy& policy = *entry(owed->first);
        if (owed->second != Unwritten::outcome ||
            !rows.record_enforcement(policy.policy_id, policy.enforcement_state, policy.last_error_code,
                                     policy.last_error_message, policy.last_attempt_utc_100ns, policy.filter_count)) {
            write_whole(rows, policy);
        }
        unwritten_.erase(owed);
    }
}

NetworkPolicy* PolicyBook::entry(std::string_view policy_id) {
    const auto found = std::ranges::find(policies_, policy_id, &NetworkPolicy::policy_id);
    return found == policies_.end() ? nullptr : &*found;
}

void PolicyBook::owe(const std::string& policy_id, Unwritten what) {
    Unwritten& owed = unwritten_.try_emplace(policy_id, what).first->second;
    owed = std::max(owed, what);
}

}  // namespace vantrel
