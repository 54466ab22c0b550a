// Turns one network policy at a time into WFP block filters in the agent's own dynamic
// session, and removes them again; beside it, a count of the agent's filters in the system.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy/wfp_api.h"
#include "agent/policy/wfp_resources.h"
#include "agent/policy_model/network_policy.h"

namespace vantrel {

// The one remote address a target policy blocks.
struct WfpTarget {
    std::uint8_t family = 4;                 // 4 or 6
    std::array<std::uint8_t, 16> address{};  // network byte order; IPv4 uses the first 4

    bool operator==(const WfpTarget&) const = default;
};

// One policy as the engine applies it.
struct WfpPolicyRequest {
    std::string policy_id;                  // UTF-8
    std::vector<std::wstring> image_paths;  // canonical paths, in subject order
    std::optional<WfpTarget> target;        // only for target policies

    bool operator==(const WfpPolicyRequest&) const = default;
};

// The outcome of `open`, `apply` and `remove`.
struct WfpEngineResult {
    bool filters_active = false;     // open, apply: success; remove: the filters are still installed
    std::uint32_t error_code = 0;    // 0, a Win32 code or a WFP result (HRESULT bits)
    std::uint32_t filter_count = 0;  // committed by an apply, or left by a failed remove
    WfpStage stage = WfpStage::none;

    bool operator==(const WfpEngineResult&) const = default;
};

// What `inspect_policy_filters` found of the agent's provider in the system.
struct WfpFilterInspection {
    bool engine_opened = false;
    bool provider_present = false;
    bool sublayer_present = false;
    std::uint32_t filter_count = 0;  // the provider's filters on the four layers the engine uses
    std::uint32_t error_code = 0;    // the first failure, 0 when none

    bool operator==(const WfpFilterInspection&) const = default;
};

// Owns the agent's dynamic WFP management session (with its provider and sublayer) and the
// ids of the filters it committed per policy. Closing the session makes the platform delete
// every one of them. Owned by the policy coordinator; every member locks the engine's mutex,
// so any thread may call. WFP failures are returned, never thrown.
class WfpPolicyEngine {
public:
    explicit WfpPolicyEngine(WfpApi& api);  // starts closed
    ~WfpPolicyEngine();                     // closes the session
    WfpPolicyEngine(const WfpPolicyEngine&) = delete;
    WfpPolicyEngine& operator=(const WfpPolicyEngine&) = delete;

    // Opens the session and registers the provider and sublayer; succeeds at once when open.
    WfpEngineResult open();
    bool is_open() const;

    // Replaces every filter of the request's policy, in one transaction.
    WfpEngineResult apply(const WfpPolicyRequest& request);

    // Deletes every filter recorded for the policy, in one transaction.
    WfpEngineResult remove(std::string_view policy_id);

    // Closes the session, which removes the provider, sublayer and filters, and forgets
    // every recorded filter id.
    void close();

private:
    // Inside apply's transaction: deletes the policy's recorded filters and adds its new ones,
    // whose ids land in added. A failure is returned for the caller to abort.
    WfpEngineResult replace_filters(HANDLE engine, const WfpPolicyRequest& request, std::vector<std::uint64_t>& added);
    // Inside an open transaction; a filter someone else already deleted is no failure.
    DWORD delete_filters(HANDLE engine, const std::vector<std::uint64_t>& ids);

    mutable std::mutex mutex_;
    WfpApi& api_;                                                                // not owned
    WfpEngineHandle engine_;                                                     // empty while closed
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> filter_ids_;  // by policy id, in commit order
};

// Counts the agent's filters through a short-lived session of its own, which sees the
// filters of every session. Shares nothing with any engine; any thread may call.
WfpFilterInspection inspect_policy_filters(WfpApi& api);

}  // namespace vantrel
