// The network policies as the files beside the history keep them (the journal of the changes the
// history could not take yet, a salvage's record): whole records, subjects included, as JSON,
// read back one record at a time, through one reader and writer for all of them, so that each
// file refuses, sets aside, logs and answers alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/policies/side_file.h"

namespace vantrel {

class JsonObjectWriter;
class JsonReader;

// Why `policy` is no record a change of the agent keeps, or none when it is one.
std::optional<std::string> policy_record_refusal(const NetworkPolicy& policy);

// How far ahead of the agent's clock a record's instants may lie: a change takes its instants
// from that clock, and the file is read later; a clock set back by the user since may leave it
// ahead by a little, never by more than a day.
inline constexpr std::uint64_t policy_record_clock_tolerance_100ns = 24ull * 3600 * 10'000'000;

// The largest file of policy records read: the agent could list no more policies than a reply to
// a client carries (16 MiB), and no change writes a file it could not list.
inline constexpr std::uint64_t max_policy_file_bytes = 16ull << 20;

// A kind of such file: its name beside the database, and how its texts name it.
struct PolicyFileKind {
    const wchar_t* suffix;  // after the database's name: ".policies"
    // Leads the agent log's lines on the file, before its name: "The network policies kept in".
    std::string_view subject;
    bool subject_is_plural;  // "... are unreadable", or "... is unreadable"
    // Ends the errors of a text that is none of this kind: "Unknown version of kept policies".
    std::string_view name;
    // A file of this kind may say that the policies are not known yet ("policies": null).
    bool policies_may_be_unknown = false;
};

// What such a file's text keeps.
struct PolicyFileText {
    // None when the text says they are not known (a kind that allows it).
    std::optional<std::vector<NetworkPolicy>> policies;
    // Why each record not taken was refused, in the text's order: "record 2 (\"p-1\"): <reason>".
    std::vector<std::string> refusals;
};

// Members of a kind beside "version" and "policies": the reader takes a member it knows and says
// so (a member it does not know, or one repeated, fails the text), the writer adds its own.
using PolicyFileMemberReader = std::function<bool(std::string_view key, JsonReader& reader)>;
using PolicyFileMemberWriter = std::function<void(JsonObjectWriter& object)>;

// The text of a file of `kind`: one JSON object with "version" 1, the kind's members and
// "policies", an array of records. Decoding throws std::runtime_error for a text that is none of
// this kind, of another version, or larger than `max_policy_file_bytes`. A record that is not one
// a change of the agent writes (a member missing, unknown or repeated, a value out of range, a
// control character in its id or subjects, an unknown subject type, an image path repeated, an
// update before its creation, an instant ahead of `now_utc_100ns` by more than the tolerance, or
// one of two records of one policy) is refused on its own, its reason kept, and the others are
// read.
std::string encode_policy_file(const std::optional<std::vector<NetworkPolicy>>& policies,
                               const PolicyFileMemberWriter& members = {});
PolicyFileText decode_policy_file(std::string_view text, const PolicyFileKind& kind, std::uint64_t now_utc_100ns,
                                  const PolicyFileMemberReader& members = {});

// A file of `kind` beside the history database, a `SideFile`. Holds no file open between calls;
// its owner serialises them.
class PolicyRecordFile {
public:
    PolicyRecordFile(const std::filesystem::path& database, const PolicyFileKind& kind);

    const std::filesystem::path& path() const noexcept { return file_.path(); }

    // What the file keeps, read as of `now_utc_100ns`; none when there is no file. The kind's
    // members go to `members`, and `complete` (may be empty), once the text is read, throws
    // std::runtime_error for what the kind misses among them. A file that is none of the kind
    // (cut short, damaged, too large, or written by something else), and a folder at its name, is
    // moved aside to its name followed by ".unreadable", replacing an earlier one, said in the
    // agent log naming the file, and reads as none. Records it refuses are said in one line of
    // the agent log naming the file, a copy of the file is kept under that name, and the others
    // are read. Throws std::system_error naming the file when it cannot be read for a reason that
    // may pass (another program holds it), and std::runtime_error for a link.
    std::optional<PolicyFileText> read(std::uint64_t now_utc_100ns, const PolicyFileMemberReader& members = {},
                                       const std::function<void()>& complete = {}) const;
    // Replaces the file with one that keeps `policies` and the kind's members, on the disk before
    // it returns. Throws std::runtime_error with its reason for a record `read` would refuse,
    // leaving the file as it was; std::system_error, or std::runtime_error for a link.
    void write(const std::optional<std::vector<NetworkPolicy>>& policies,
               const PolicyFileMemberWriter& members = {}) const;
    // Deletes the file; the reason when it could not be deleted (another program holds it).
    std::error_code remove() const noexcept { return file_.remove(); }

private:
    PolicyFileKind kind_;
    SideFile file_;
};

}  // namespace vantrel
