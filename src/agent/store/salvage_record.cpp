// The record of a salvage under way, beside the history.
#include "agent/store/salvage_record.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "agent/identity/agent_log.h"
#include "agent/store/kept_policies.h"
#include "agent/store/sqlite/database_location.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t recorded_salvage_version = 1;

}  // namespace

bool is_damaged_file_name(const fs::path& database, const fs::path& file) {
    const std::wstring prefix = database.filename().native() + L".corrupt-";
    const std::wstring name = file.filename().native();
    if (!name.starts_with(prefix) || name.size() == prefix.size() ||
        name.find_first_not_of(L"0123456789", prefix.size()) != std::wstring::npos) {
        return false;
    }
    // The name alone picks the file: the folder must be the database's own.
    return !file.has_parent_path() || file.parent_path() == database.parent_path();
}

std::string encode_recorded_salvage(const RecordedSalvage& salvage) {
    std::string out;
    JsonObjectWriter object(out);
    object.number("version", recorded_salvage_version);
    object.string("damagedFile", salvage.damaged_file.filename().wstring());
    if (salvage.policies) {
        append_kept_policies(object.member("policies"), *salvage.policies);
    } else {
        object.member("policies") += "null";
    }
    object.end();
    return out;
}

RecordedSalvage decode_recorded_salvage(std::string_view text, const fs::path& database,
                                        std::vector<std::string>& refusals) {
    JsonReader reader(text);
    std::optional<std::uint64_t> version;
    std::optional<std::string> damaged_file;
    std::optional<KeptPolicies> kept;
    bool policies_read = false;
    reader.read_object([&](std::string_view key) {
        if (key == "version" && !version) {
            version = reader.read_unsigned();
            if (*version != recorded_salvage_version) {
                reader.fail("Unknown version of the salvage record");
            }
        } else if (key == "damagedFile" && !damaged_file) {
            damaged_file = reader.read_string();
        } else if (key == "policies" && !policies_read) {
            policies_read = true;
            if (!reader.consume_null()) {
                read_kept_policies(reader, kept.emplace());
            }
        } else {
            reader.fail("Unexpected member of the salvage record");
        }
    });
    reader.expect_end_of_text();
    if (!version || !damaged_file || !policies_read) {
        throw std::runtime_error("Incomplete salvage record");
    }
    const fs::path name(utf8_to_utf16(*damaged_file));
    if (name.has_parent_path() || !is_damaged_file_name(database, name)) {
        throw std::runtime_error("The salvage record names no damaged file of the history");
    }
    RecordedSalvage salvage{database.parent_path() / name, std::nullopt};
    if (kept) {
        refusals = std::move(kept->refusals);
        salvage.policies = std::move(kept->policies);
    }
    return salvage;
}

SalvageRecord::SalvageRecord(const fs::path& database) : database_(database), file_(database, L".salvage") {}

std::optional<RecordedSalvage> SalvageRecord::read() const {
    const std::optional<std::string> content = file_.read();
    if (!content) {
        return std::nullopt;
    }
    std::vector<std::string> refusals;
    try {
        RecordedSalvage salvage = decode_recorded_salvage(*content, database_, refusals);
        for (const std::string& refusal : refusals) {
            log_agent_event("The salvage record " + sqlite_file_name(path()) + " holds a network policy no change " +
                            "of the agent keeps, which is not taken (" + refusal + ")");
        }
        return salvage;
    } catch (const std::runtime_error& error) {
        const bool moved = file_.set_aside();
        log_agent_event("The salvage record " + sqlite_file_name(path()) + " is unreadable (" + error.what() + ")" +
                        (moved ? "; the file is kept as " + sqlite_file_name(path()) + ".unreadable" : ""));
        return std::nullopt;
    }
}

void SalvageRecord::write(const RecordedSalvage& salvage) const {
    RecordedSalvage kept = salvage;
    if (kept.policies) {
        std::erase_if(*kept.policies,
                      [](const NetworkPolicy& policy) { return kept_policy_refusal(policy).has_value(); });
    }
    file_.write(encode_recorded_salvage(kept));
}

}  // namespace vantrel
