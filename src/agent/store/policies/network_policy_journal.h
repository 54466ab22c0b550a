// The network policies that clients changed while the history could not take them, kept in a
// file beside the history until it can.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/policies/policy_record_file.h"

namespace vantrel {

// The journal's kind of policy file: the database's name followed by ".policies".
extern const PolicyFileKind network_policy_journal_kind;

// The file's text for `policies` (their whole records, subjects included), and back (see
// `decode_policy_file`).
std::string encode_policy_journal(const std::vector<NetworkPolicy>& policies);
PolicyFileText decode_policy_journal(std::string_view text, std::uint64_t now_utc_100ns);

// The file beside the history database that keeps what a reply to a client called done while
// the history could not be written (being checked, upgraded or salvaged), a `PolicyRecordFile`
// read at the next start on top of the database's rows. Owned by the policy coordinator, which
// serialises its calls; holds no file open between them.
class NetworkPolicyJournal {
public:
    explicit NetworkPolicyJournal(const std::filesystem::path& database);

    const std::filesystem::path& path() const noexcept { return file_.path(); }

    // The policies kept, as written, read as of `now_utc_100ns`; none when there is no file.
    // Reads, refuses, sets aside and throws as `PolicyRecordFile::read` does.
    std::vector<NetworkPolicy> read(std::uint64_t now_utc_100ns) const;
    // Replaces the file with one that keeps `policies`, or throws, as `PolicyRecordFile::write`.
    void write(const std::vector<NetworkPolicy>& policies) const { file_.write(policies); }
    // Deletes the file; the reason when it could not be deleted (another program holds it).
    std::error_code remove() const noexcept { return file_.remove(); }

private:
    PolicyRecordFile file_;
};

}  // namespace vantrel
