// The network policies as the files beside the history keep them: whole records as JSON.
#include "agent/store/policies/policy_record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "agent/identity/agent_log.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/sqlite/database_location.h"
#include "base/hex_digits.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace vantrel {
namespace {

constexpr std::uint64_t policy_file_version = 1;

// The records read back, and why each record that was not taken was refused.
struct PolicyRecords {
    std::vector<NetworkPolicy> policies;
    std::vector<std::string> refusals;
};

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
    return policy;
}

bool has_control_character(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

// A record that reads as a policy may still be none that a change of the agent keeps (a file
// damaged, or written by something else): taken into the agent's policies, it would fail the
// writes of the rows, or name an image no path can.
std::optional<std::string> policy_record_refusal(const NetworkPolicy& policy) {
    constexpr std::uint64_t latest_instant = std::numeric_limits<std::int64_t>::max();
    if (static_cast<std::uint8_t>(policy.scope) > static_cast<std::uint8_t>(PolicyScope::target) ||
        static_cast<std::uint8_t>(policy.enforcement_state) > static_cast<std::uint8_t>(EnforcementState::failed) ||
        policy.created_utc_100ns > latest_instant || policy.updated_utc_100ns > latest_instant ||
        policy.last_attempt_utc_100ns > latest_instant) {
        return "Kept policy out of range";
    }
    if (policy.updated_utc_100ns < policy.created_utc_100ns) {
        return "Kept policy updated before it was created";
    }
    if (has_control_character(policy.policy_id)) {
        return "Kept policy identifier holds a control character";
    }
    for (const NetworkPolicySubject& subject : policy.subjects) {
        // A change keeps one subject per image path, as a row does.
        if (std::ranges::count(policy.subjects, subject.canonical_image_path,
                               &NetworkPolicySubject::canonical_image_path) > 1) {
            return "Kept policy subject path repeated";
        }
        if (subject.subject_type != 0) {
            return "Kept policy subject of unknown type " + std::to_string(subject.subject_type);
        }
        if (has_control_character(subject.canonical_image_path) || has_control_character(subject.display_path)) {
            return "Kept policy subject path holds a control character";
        }
    }
    try {
        check_storable(policy);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return std::nullopt;
}

namespace {

// Whether a record's instants lie further ahead of `now_utc_100ns` than a changed clock explains.
bool dated_ahead(const NetworkPolicy& policy, std::uint64_t now_utc_100ns) {
    const std::uint64_t latest = now_utc_100ns + policy_record_clock_tolerance_100ns;
    return policy.created_utc_100ns > latest || policy.updated_utc_100ns > latest ||
           policy.last_attempt_utc_100ns > latest;
}

std::string record_label(std::size_t number, const NetworkPolicy* policy) {
    std::string label = "record " + std::to_string(number);
    if (policy != nullptr && !has_control_character(policy->policy_id)) {
        label += " (\"" + policy->policy_id + "\")";
    }
    return label;
}

void read_policy_records(JsonReader& reader, PolicyRecords& records, std::uint64_t now_utc_100ns) {
    std::size_t number = 0;
    std::vector<std::size_t> numbers;  // of the records taken, in their order
    reader.read_array([&] {
        ++number;
        // Each record is checked as strictly as a whole file, and read on its own.
        const std::string_view record = reader.skip_value();
        std::string reason;
        try {
            JsonReader record_reader(record);
            NetworkPolicy policy = read_policy(record_reader);
            std::optional<std::string> refusal = policy_record_refusal(policy);
            if (!refusal && dated_ahead(policy, now_utc_100ns)) {
                refusal = "Kept policy dated ahead of the agent's clock";
            }
            if (!refusal) {
                records.policies.push_back(std::move(policy));
                numbers.push_back(number);
                return;
            }
            reason = record_label(number, &policy) + ": " + *refusal;
        } catch (const std::runtime_error& error) {
            reason = record_label(number, nullptr) + ": " + error.what();
        }
        records.refusals.push_back(std::move(reason));
    });
    // A change keeps one record per policy: of two, neither can be told to be the one it kept.
    std::vector<NetworkPolicy> single;
    for (std::size_t at = 0; at < records.policies.size(); ++at) {
        const NetworkPolicy& policy = records.policies[at];
        if (std::ranges::count(records.policies, policy.policy_id, &NetworkPolicy::policy_id) > 1) {
            records.refusals.push_back(record_label(numbers[at], &policy) +
                                       ": Kept policy repeated: another record keeps the same policy");
        } else {
            single.push_back(policy);
        }
    }
    records.policies = std::move(single);
}

}  // namespace

std::string encode_policy_file(const std::optional<std::vector<NetworkPolicy>>& policies,
                               const PolicyFileMemberWriter& members) {
    std::string out;
    JsonObjectWriter object(out);
    object.number("version", policy_file_version);
    if (members) {
        members(object);
    }
    if (policies) {
        append_array(object.member("policies"), *policies, write_policy);
    } else {
        object.member("policies") += "null";
    }
    object.end();
    return out;
}

PolicyFileText decode_policy_file(std::string_view text, const PolicyFileKind& kind, std::uint64_t now_utc_100ns,
                                  const PolicyFileMemberReader& members) {
    if (text.size() > max_policy_file_bytes) {
        throw std::runtime_error("Larger than any " + std::string(kind.name) + " the agent writes");
    }
    JsonReader reader(text);
    std::optional<std::uint64_t> version;
    std::optional<PolicyRecords> records;
    bool policies_read = false;
    reader.read_object([&](std::string_view key) {
        if (key == "version" && !version) {
            version = reader.read_unsigned();
            if (*version != policy_file_version) {
                reader.fail("Unknown version of " + std::string(kind.name));
            }
        } else if (key == "policies" && !policies_read) {
            policies_read = true;
            if (!kind.policies_may_be_unknown || !reader.consume_null()) {
                read_policy_records(reader, records.emplace(), now_utc_100ns);
            }
        } else if (!members || !members(key, reader)) {
            reader.fail("Unexpected member of " + std::string(kind.name));
        }
    });
    reader.expect_end_of_text();
    if (!version || !policies_read) {
        throw std::runtime_error("Incomplete " + std::string(kind.name));
    }
    if (!records) {
        return {};
    }
    return {std::move(records->policies), std::move(records->refusals)};
}

PolicyRecordFile::PolicyRecordFile(const std::filesystem::path& database, const PolicyFileKind& kind)
    : kind_(kind), file_(database, kind.suffix) {}

std::optional<PolicyFileText> PolicyRecordFile::read(std::uint64_t now_utc_100ns, const PolicyFileMemberReader& members,
                                                     const std::function<void()>& complete) const {
    const std::string named = std::string(kind_.subject) + " " + sqlite_file_name(path());
    const std::string kept_as = "the file is kept as " + sqlite_file_name(path()) + ".unreadable";
    // What it held is lost to this agent, not to the user, who may still read it.
    const auto set_aside = [&](const std::exception& why) {
        const bool moved = file_.set_aside();
        log_agent_event(named + (kind_.subject_is_plural ? " are" : " is") + " unreadable (" + why.what() + ")" +
                        (moved ? "; " + kept_as : ""));
    };
    std::optional<std::string> content;
    try {
        content = file_.read(max_policy_file_bytes);
    } catch (const SideFile::NotAFile& error) {
        set_aside(error);
        return std::nullopt;
    }
    if (!content) {
        return std::nullopt;
    }
    PolicyFileText text;
    try {
        text = decode_policy_file(*content, kind_, now_utc_100ns, members);
        if (complete) {
            complete();
        }
    } catch (const std::runtime_error& error) {
        set_aside(error);
        return std::nullopt;
    }
    if (!text.refusals.empty()) {
        // The file stays for what it holds to be taken: the copy keeps the rest for the user.
        const bool copied = file_.copy_aside();
        std::string reasons;
        for (const std::string& refusal : text.refusals) {
            reasons += (reasons.empty() ? "" : "; ") + refusal;
        }
        log_agent_event(named + (kind_.subject_is_plural ? " hold" : " holds") +
                        " records no change of the agent writes, which are not taken (" + reasons +
                        "); the other records are read" + (copied ? ", and " + kept_as : ""));
    }
    return text;
}

void PolicyRecordFile::write(const std::optional<std::vector<NetworkPolicy>>& policies,
                             const PolicyFileMemberWriter& members) const {
    // What the next start would refuse to read is not kept by writing it.
    for (const NetworkPolicy& policy : policies ? *policies : std::vector<NetworkPolicy>{}) {
        if (const std::optional<std::string> refusal = policy_record_refusal(policy)) {
            throw std::runtime_error(*refusal);
        }
    }
    file_.write(encode_policy_file(policies, members));
}

}  // namespace vantrel
