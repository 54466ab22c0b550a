// The network policies that clients changed while the history could not take them, kept in a
// file beside the history until it can.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"

namespace vantrel {

// The file's text for `policies` (their whole records, subjects included), and back. Decoding
// throws std::runtime_error for a text that is not such a file, or one of another version.
std::string encode_kept_policies(const std::vector<NetworkPolicy>& policies);
std::vector<NetworkPolicy> decode_kept_policies(std::string_view text);

// The file beside the history database that keeps what a reply to a client called done while
// the history could not be written (being checked, upgraded or salvaged): the database's name
// followed by ".policies". Written whole or not at all, and on the disk before `write`
// returns, so that neither a stop nor a kill loses it; read at the next start on top of the
// database's rows. The agent may run as LocalSystem on the user's folders: every operation
// holds the folders open, refuses links, and never follows one. Owned by the policy
// coordinator, which serialises its calls; holds no file open between them.
class NetworkPolicyJournal {
public:
    explicit NetworkPolicyJournal(const std::filesystem::path& database);

    const std::filesystem::path& path() const noexcept { return path_; }

    // The policies kept, as written; none when there is no file. A file that cannot be read as
    // kept policies (cut short, damaged, or written by something else) is moved aside to its
    // name followed by ".unreadable", replacing an earlier one, said in the agent log, and
    // reads as none. Throws std::system_error when the file cannot be read for a reason that
    // may pass (another program holds it).
    std::vector<NetworkPolicy> read() const;
    // Replaces the file with one that keeps `policies`. Throws std::system_error, or
    // std::runtime_error for a link, leaving the file as it was.
    void write(const std::vector<NetworkPolicy>& policies) const;
    // Deletes the file; false when it could not be deleted (another program holds it).
    bool remove() const noexcept;

private:
    std::filesystem::path path_;
    std::filesystem::path staging_;  // the next file, written whole before it takes the name
};

}  // namespace vantrel
