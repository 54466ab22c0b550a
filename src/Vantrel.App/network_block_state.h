// Whether the agent is blocking a row's application, its executable or one of its targets,
// decided from the last policy list a window received: only enabled policies the agent
// reports as enforced count.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "client/query_records.h"

namespace vantrel::ui {

enum class NetworkBlockState : std::uint32_t {
    none = 0,
    partial = 1,  // an enforced policy blocks one of the application's remote targets
    blocked = 2,  // an enforced policy blocks the whole application or its executable
};

// Equal lengths, not empty, and equal bytes when the ASCII letters A to Z are folded; bytes
// outside ASCII must be equal. An empty text never matches.
bool policy_texts_match(std::string_view left, std::string_view right) noexcept;

// The enabled, enforced policies of a list, indexed by their folded texts, so that a page of
// rows is matched in one pass over the list instead of one pass per row. Immutable once built.
class PolicyIndex {
public:
    PolicyIndex() = default;  // no policies
    explicit PolicyIndex(std::span<const client::NetworkPolicyRecord> policies);

    // blocked for an application policy with the key or an executable policy one of whose
    // subjects' paths (canonical, then display) is the image path; else partial for a target
    // policy with the key; else none. The order of the list does not matter.
    NetworkBlockState match(std::string_view application_key, std::string_view image_path) const;
    // True when the application is blocked as a whole, or a target policy of the key names
    // the family (exactly) and the address hex (in either case).
    bool match_target(std::string_view application_key, std::string_view image_path, std::uint8_t target_family,
                      std::string_view target_address_hex) const;

private:
    using TargetKey = std::tuple<std::string, std::uint8_t, std::string>;  // folded key, family, folded hex

    std::unordered_set<std::string> blocked_applications_;   // folded keys
    std::unordered_set<std::string> blocked_images_;         // folded subject paths
    std::unordered_set<std::string> targeted_applications_;  // folded keys with a target policy
    std::set<TargetKey> blocked_targets_;
};

// One-off forms of the two matches, for a single row: they index the list first.
NetworkBlockState match_policy(std::string_view application_key, std::string_view image_path,
                               std::span<const client::NetworkPolicyRecord> policies);
bool match_target_policy(std::string_view application_key, std::string_view image_path, std::uint8_t target_family,
                         std::string_view target_address_hex, std::span<const client::NetworkPolicyRecord> policies);

}  // namespace vantrel::ui
