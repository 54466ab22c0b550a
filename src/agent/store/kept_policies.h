// The network policies as the files beside the history keep them: whole records, subjects
// included, as JSON, and read back one record at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"

namespace vantrel {

class JsonReader;

// The records read back, and why each record that was not taken was refused.
struct KeptPolicies {
    std::vector<NetworkPolicy> policies;
    std::vector<std::string> refusals;  // "record 2 (\"p-1\"): <reason>", in the file's order
};

// Why `policy` is no record a change of the agent keeps, or none when it is one.
std::optional<std::string> kept_policy_refusal(const NetworkPolicy& policy);

// Appends `policies` as a JSON array of records.
void append_kept_policies(std::string& out, const std::vector<NetworkPolicy>& policies);

// Reads a JSON array of records into `kept`. A record that is not one a change of the agent
// writes (a member missing, unknown or repeated, a value out of range, a control character in
// its id or subjects, an unknown subject type, an update before its creation) is refused on its
// own, its reason kept, and the others are read; a text that is no such array throws
// std::runtime_error.
void read_kept_policies(JsonReader& reader, KeptPolicies& kept);

}  // namespace vantrel
