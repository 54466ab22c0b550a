// The checks a policy definition passes before the agent stores or applies it, and the
// canonical form of its image paths.
#pragma once

#include <optional>

#include "agent/policy/image_path_resolver.h"
#include "agent/policy_model/network_policy.h"

namespace vantrel {

// Checks `definition` in a fixed order and returns the first refusal, or nothing when it
// is valid. A valid definition comes back with its image paths replaced by their
// canonical forms (absolute, resolved through `resolver`, ASCII letters lowered, each
// once, in the order given), an IPv4-mapped IPv6 target as an IPv4 one, an empty display
// name as the first image's stem and an empty source surface as "unknown". Throws
// std::system_error when an image path is not UTF-8, or resolves to a path with an
// unpaired surrogate.
std::optional<PolicyErrorText> validate_policy(NetworkPolicyDefinition& definition, const ImagePathResolver& resolver);

}  // namespace vantrel
