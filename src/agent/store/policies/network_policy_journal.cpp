// The network policies kept beside the history until it can take them.
#include "agent/store/policies/network_policy_journal.h"

#include <optional>

namespace vantrel {

const PolicyFileKind network_policy_journal_kind = {
    .suffix = L".policies",
    .subject = "The network policies kept in",
    .subject_is_plural = true,
    .name = "kept policies",
};

std::string encode_policy_journal(const std::vector<NetworkPolicy>& policies) {
    return encode_policy_file(policies);
}

PolicyFileText decode_policy_journal(std::string_view text, std::uint64_t now_utc_100ns) {
    return decode_policy_file(text, network_policy_journal_kind, now_utc_100ns);
}

NetworkPolicyJournal::NetworkPolicyJournal(const std::filesystem::path& database)
    : file_(database, network_policy_journal_kind) {}

std::vector<NetworkPolicy> NetworkPolicyJournal::read(std::uint64_t now_utc_100ns) const {
    std::optional<PolicyFileText> kept = file_.read(now_utc_100ns);
    if (!kept || !kept->policies) {
        return {};
    }
    return std::move(*kept->policies);
}

}  // namespace vantrel
