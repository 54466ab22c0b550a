// The network policies kept beside the history until it can take them.
#include "agent/store/network_policy_journal.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "agent/identity/agent_log.h"
#include "agent/store/sqlite/database_location.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace vantrel {
namespace {

constexpr std::uint64_t kept_policies_version = 1;

}  // namespace

std::string encode_kept_policies(const std::vector<NetworkPolicy>& policies) {
    std::string out;
    JsonObjectWriter object(out);
    object.number("version", kept_policies_version);
    append_kept_policies(object.member("policies"), policies);
    object.end();
    return out;
}

KeptPolicies decode_kept_policies(std::string_view text) {
    JsonReader reader(text);
    std::optional<std::uint64_t> version;
    std::optional<KeptPolicies> kept;
    reader.read_object([&](std::string_view key) {
        if (key == "version" && !version) {
            version = reader.read_unsigned();
            if (*version != kept_policies_version) {
                reader.fail("Unknown version of kept policies");
            }
        } else if (key == "policies" && !kept) {
            read_kept_policies(reader, kept.emplace());
        } else {
            reader.fail("Unexpected member of kept policies");
        }
    });
    reader.expect_end_of_text();
    if (!version || !kept) {
        throw std::runtime_error("Incomplete kept policies");
    }
    return std::move(*kept);
}

NetworkPolicyJournal::NetworkPolicyJournal(const std::filesystem::path& database) : file_(database, L".policies") {}

std::vector<NetworkPolicy> NetworkPolicyJournal::read() const {
    const std::optional<std::string> content = file_.read();
    if (!content) {
        return {};
    }
    KeptPolicies kept;
    try {
        kept = decode_kept_policies(*content);
    } catch (const std::runtime_error& error) {
        // What it held is lost to this agent, not to the user, who may still read it.
        const bool moved = file_.set_aside();
        log_agent_event("The network policies kept in " + sqlite_file_name(path()) + " are unreadable (" +
                        error.what() + ")" +
                        (moved ? "; the file is kept as " + sqlite_file_name(path()) + ".unreadable" : ""));
        return {};
    }
    if (!kept.refusals.empty()) {
        // The file goes once the history holds what it read: the copy keeps the rest for the user.
        const bool copied = file_.copy_aside();
        std::string reasons;
        for (const std::string& refusal : kept.refusals) {
            reasons += (reasons.empty() ? "" : "; ") + refusal;
        }
        log_agent_event("The network policies kept in " + sqlite_file_name(path()) + " hold records no change of " +
                        "the agent writes, which are not taken (" + reasons + "); the other records are read" +
                        (copied ? ", and the file is kept as " + sqlite_file_name(path()) + ".unreadable" : ""));
    }
    return std::move(kept.policies);
}

void NetworkPolicyJournal::write(const std::vector<NetworkPolicy>& policies) const {
    // What the next start would refuse to read is not kept by writing it.
    for (const NetworkPolicy& policy : policies) {
        if (const std::optional<std::string> refusal = kept_policy_refusal(policy)) {
            throw std::runtime_error(*refusal);
        }
    }
    file_.write(encode_kept_policies(policies));
}

}  // namespace vantrel
