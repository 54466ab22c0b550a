// The network policies that clients changed while the history could not take them, kept in a
// file beside the history until it can.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/kept_policies.h"
#include "agent/store/side_file.h"

namespace vantrel {

// The file's text for `policies` (their whole records, subjects included), and back. Decoding
// throws std::runtime_error for a text that is not such a file, or one of another version; a
// record no change of the agent writes is refused on its own (see `read_kept_policies`).
std::string encode_kept_policies(const std::vector<NetworkPolicy>& policies);
KeptPolicies decode_kept_policies(std::string_view text);

// The file beside the history database that keeps what a reply to a client called done while
// the history could not be written (being checked, upgraded or salvaged): the database's name
// followed by ".policies", a `SideFile`, read at the next start on top of the database's rows.
// Owned by the policy coordinator, which serialises its calls; holds no file open between them.
class NetworkPolicyJournal {
public:
    explicit NetworkPolicyJournal(const std::filesystem::path& database);

    const std::filesystem::path& path() const noexcept { return file_.path(); }

    // The policies kept, as written; none when there is no file. A file that cannot be read as
    // kept policies (cut short, damaged, or written by something else) is moved aside to its
    // name followed by ".unreadable", replacing an earlier one, said in the agent log, and
    // reads as none. Records it refuses are said in the agent log, naming the file, and a copy
    // of the file is kept under that name; the others are read. Throws std::system_error when
    // the file cannot be read for a reason that may pass (another program holds it).
    std::vector<NetworkPolicy> read() const;
    // Replaces the file with one that keeps `policies`. Throws std::system_error, or
    // std::runtime_error for a link or for a record `read` would refuse, leaving the file as it
    // was.
    void write(const std::vector<NetworkPolicy>& policies) const;
    // Deletes the file; false when it could not be deleted (another program holds it).
    bool remove() const noexcept { return !file_.remove(); }

private:
    SideFile file_;
};

}  // namespace vantrel
