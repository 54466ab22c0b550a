// Whether the agent is blocking a row's application, its executable or one of its targets,
// decided from the last policy list a window received: only enabled policies the agent
// reports as enforced count.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// blocked for an enforced application policy with the key or an enforced executable policy
// one of whose subjects' paths (canonical, then display) is the image path; else partial for
// an enforced target policy with the key; else none. The order of the list does not matter.
NetworkBlockState match_policy(std::string_view application_key, std::string_view image_path,
                               std::span<const client::NetworkPolicyRecord> policies) noexcept;

// True when the application is blocked as a whole, or an enforced target policy of the key
// names the family (exactly) and the address hex (in either case).
bool match_target_policy(std::string_view application_key, std::string_view image_path, std::uint8_t target_family,
                         std::string_view target_address_hex,
                         std::span<const client::NetworkPolicyRecord> policies) noexcept;

}  // namespace vantrel::ui
