// The network policies kept beside the history until it can take them.
#include "agent/store/network_policy_journal.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "agent/identity/agent_log.h"
#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/database_location.h"
#include "agent/store/network_policy_store.h"
#include "base/hex_digits.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kept_policies_version = 1;
// Far more than any user's policies take: a larger file is no file of ours.
constexpr std::uint64_t max_journal_bytes = 64ull << 20;

// The members of a kept policy, named as the columns of its row.
constexpr std::array<std::string_view, 16> policy_members = {
    "policy_id",         "scope",           "application_key",    "display_name",           "target_family",
    "target_address",    "desired_state",   "created_utc_100ns",  "updated_utc_100ns",      "source_surface",
    "enforcement_state", "last_error_code", "last_error_message", "last_attempt_utc_100ns", "filter_count",
    "subjects"};

void write_subject(std::string& out, const NetworkPolicySubject& subject) {
    JsonObjectWriter object(out);
    object.number("subject_type", subject.subject_type);
    object.string("canonical_image_path", subject.canonical_image_path);
    object.string("display_path", subject.display_path);
    object.end();
}

void write_policy(std::string& out, const NetworkPolicy& policy) {
    JsonObjectWriter object(out);
    object.string("policy_id", policy.policy_id);
    object.number("scope", static_cast<std::uint8_t>(policy.scope));
    object.string("application_key", policy.application_key);
    object.string("display_name", policy.display_name);
    object.number("target_family", policy.target_family);
    append_hex_bytes(object.member("target_address"), policy.target_address);
    object.boolean("desired_state", policy.desired_state);
    object.number("created_utc_100ns", policy.created_utc_100ns);
    object.number("updated_utc_100ns", policy.updated_utc_100ns);
    object.string("source_surface", policy.source_surface);
    object.number("enforcement_state", static_cast<std::uint8_t>(policy.enforcement_state));
    object.number("last_error_code", policy.last_error_code);
    object.string("last_error_message", policy.last_error_message);
    object.number("last_attempt_utc_100ns", policy.last_attempt_utc_100ns);
    object.number("filter_count", policy.filter_count);
    append_array(object.member("subjects"), policy.subjects, write_subject);
    object.end();
}

std::vector<std::uint8_t> read_hex_bytes(JsonReader& reader) {
    const std::string hex = reader.read_string();
    if (hex.size() % 2 != 0) {
        reader.fail("Invalid hexadecimal bytes");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        const int high = hex_digit_value(hex[at]);
        const int low = hex_digit_value(hex[at + 1]);
        if (high < 0 || low < 0) {
            reader.fail("Invalid hexadecimal bytes");
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

NetworkPolicySubject read_subject(JsonReader& reader) {
    NetworkPolicySubject subject;
    int members = 0;
    reader.read_object([&](std::string_view key) {
        if (key == "subject_type") {
            subject.subject_type = reader.read_unsigned<std::uint8_t>();
        } else if (key == "canonical_image_path") {
            subject.canonical_image_path = reader.read_string();
        } else if (key == "display_path") {
            subject.display_path = reader.read_string();
        } else {
            reader.fail("Unexpected member of a kept policy subject");
        }
        ++members;
    });
    if (members != 3) {
        reader.fail("Incomplete kept policy subject");
    }
    return subject;
}

// A record no policy coordinator writes (a file damaged, or written by something else): taken
// into the agent's policies, it would fail every write of the rows.
void refuse_out_of_range(JsonReader& reader, const NetworkPolicy& policy) {
    constexpr std::uint64_t latest_instant = std::numeric_limits<std::int64_t>::max();
    if (static_cast<std::uint8_t>(policy.scope) > static_cast<std::uint8_t>(PolicyScope::target) ||
        static_cast<std::uint8_t>(policy.enforcement_state) > static_cast<std::uint8_t>(EnforcementState::failed) ||
        policy.created_utc_100ns > latest_instant || policy.updated_utc_100ns > latest_instant ||
        policy.last_attempt_utc_100ns > latest_instant) {
        reader.fail("Kept policy out of range");
    }
    try {
        check_storable(policy);
    } catch (const std::invalid_argument& error) {
        reader.fail(error.what());
    }
}

NetworkPolicy read_policy(JsonReader& reader) {
    NetworkPolicy policy;
    std::uint32_t seen = 0;
    reader.read_object([&](std::string_view key) {
        const auto member = std::ranges::find(policy_members, key);
        if (member == policy_members.end() || (seen & (1u << (member - policy_members.begin()))) != 0) {
            reader.fail("Unexpected member of a kept policy");
        }
        seen |= 1u << (member - policy_members.begin());
        if (key == "policy_id") {
            policy.policy_id = reader.read_string();
        } else if (key == "scope") {
            policy.scope = static_cast<PolicyScope>(reader.read_unsigned<std::uint8_t>());
        } else if (key == "application_key") {
            policy.application_key = reader.read_string();
        } else if (key == "display_name") {
            policy.display_name = reader.read_string();
        } else if (key == "target_family") {
            policy.target_family = reader.read_unsigned<std::uint8_t>();
        } else if (key == "target_address") {
            policy.target_address = read_hex_bytes(reader);
        } else if (key == "desired_state") {
            policy.desired_state = reader.read_bool();
        } else if (key == "created_utc_100ns") {
            policy.created_utc_100ns = reader.read_unsigned();
        } else if (key == "updated_utc_100ns") {
            policy.updated_utc_100ns = reader.read_unsigned();
        } else if (key == "source_surface") {
            policy.source_surface = reader.read_string();
        } else if (key == "enforcement_state") {
            policy.enforcement_state = static_cast<EnforcementState>(reader.read_unsigned<std::uint8_t>());
        } else if (key == "last_error_code") {
            policy.last_error_code = reader.read_unsigned<std::uint32_t>();
        } else if (key == "last_error_message") {
            policy.last_error_message = reader.read_string();
        } else if (key == "last_attempt_utc_100ns") {
            policy.last_attempt_utc_100ns = reader.read_unsigned();
        } else if (key == "filter_count") {
            policy.filter_count = reader.read_unsigned<std::uint32_t>();
        } else {
            reader.read_array([&] { policy.subjects.push_back(read_subject(reader)); });
        }
    });
    if (seen != (1u << policy_members.size()) - 1) {
        reader.fail("Incomplete kept policy");
    }
    refuse_out_of_range(reader, policy);
    return policy;
}

fs::path with_suffix(const fs::path& path, const wchar_t* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// Holds the journal's folders while it lives, so that none is swapped for a link meanwhile,
// after refusing links among them and at `files`. Absent when the folder does not exist and
// `create` is false.
std::optional<PinnedFolderChain> pin_folders(const fs::path& journal, std::initializer_list<fs::path> files,
                                             bool create) {
    std::optional<PinnedFolderChain> pinned =
        PinnedFolderChain::pin(folders_to_pin(fs::absolute(journal).parent_path()), create);
    if (pinned) {
        for (const fs::path& file : files) {
            if (has_link_below_local_app_data(file) || leads_elsewhere(file)) {
                pinned.reset();
                break;
            }
        }
    }
    std::error_code missing;
    if (!pinned && (create || fs::exists(journal.parent_path(), missing) || missing)) {
        throw std::runtime_error("Database path contains a junction or symbolic link");
    }
    return pinned;
}

// The whole content of `file`, or none when there is no such file; a file larger than any
// journal reads as its first bytes past that size, which no decode accepts.
std::optional<std::string> read_whole(const fs::path& file) {
    const UniqueFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throw_win32_error(error, "CreateFileW failed");
    }
    std::string content;
    char buffer[65536];
    DWORD count = 0;
    while (content.size() <= max_journal_bytes) {
        if (!ReadFile(handle.get(), buffer, sizeof(buffer), &count, nullptr)) {
            throw_last_error("ReadFile failed");
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, count);
    }
    return content;
}

void write_whole(const fs::path& file, std::string_view content) {
    const UniqueFileHandle handle(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        throw_last_error("CreateFileW failed");
    }
    DWORD written = 0;
    if (content.size() > std::numeric_limits<DWORD>::max() ||
        !WriteFile(handle.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size()) {
        throw_last_error("WriteFile failed");
    }
    // On the disk before the file takes the journal's name: a power loss then leaves the
    // journal before this write or after it, never a file cut short.
    if (!FlushFileBuffers(handle.get())) {
        throw_last_error("FlushFileBuffers failed");
    }
}

bool delete_file(const fs::path& file) noexcept {
    if (DeleteFileW(file.c_str())) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::string encode_kept_policies(const std::vector<NetworkPolicy>& policies) {
    std::string out;
    JsonObjectWriter object(out);
    object.number("version", kept_policies_version);
    append_array(object.member("policies"), policies, write_policy);
    object.end();
    return out;
}

std::vector<NetworkPolicy> decode_kept_policies(std::string_view text) {
    JsonReader reader(text);
    std::optional<std::uint64_t> version;
    std::optional<std::vector<NetworkPolicy>> policies;
    reader.read_object([&](std::string_view key) {
        if (key == "version" && !version) {
            version = reader.read_unsigned();
            if (*version != kept_policies_version) {
                reader.fail("Unknown version of kept policies");
            }
        } else if (key == "policies" && !policies) {
            policies.emplace();
            reader.read_array([&] { policies->push_back(read_policy(reader)); });
        } else {
            reader.fail("Unexpected member of kept policies");
        }
    });
    reader.expect_end_of_text();
    if (!version || !policies) {
        throw std::runtime_error("Incomplete kept policies");
    }
    return std::move(*policies);
}

NetworkPolicyJournal::NetworkPolicyJournal(const fs::path& database)
    : path_(with_suffix(database, L".policies")), staging_(with_suffix(database, L".policies.next")) {}

std::vector<NetworkPolicy> NetworkPolicyJournal::read() const {
    const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_}, false);
    if (!pinned) {
        return {};
    }
    const std::optional<std::string> content = read_whole(path_);
    if (!content) {
        return {};
    }
    try {
        return decode_kept_policies(*content);
    } catch (const std::runtime_error& error) {
        // What it held is lost to this agent, not to the user, who may still read it.
        const fs::path aside = with_suffix(path_, L".unreadable");
        const bool moved = MoveFileExW(path_.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        log_agent_event("The network policies kept in " + sqlite_file_name(path_) + " are unreadable (" + error.what() +
                        ")" + (moved ? "; the file is kept as " + sqlite_file_name(aside) : ""));
        return {};
    }
}

void NetworkPolicyJournal::write(const std::vector<NetworkPolicy>& policies) const {
    const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_, staging_}, true);
    const std::string content = encode_kept_policies(policies);
    // A file left by a write that a kill ended goes first; a link is deleted, not followed.
    if (!delete_file(staging_)) {
        throw_last_error("DeleteFileW failed");
    }
    try {
        write_whole(staging_, content);
        if (!MoveFileExW(staging_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            throw_last_error("MoveFileExW failed");
        }
    } catch (...) {
        delete_file(staging_);
        throw;
    }
}

bool NetworkPolicyJournal::remove() const noexcept {
    try {
        const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_}, false);
        return !pinned || delete_file(path_);
    } catch (...) {
        return false;
    }
}

}  // namespace vantrel
