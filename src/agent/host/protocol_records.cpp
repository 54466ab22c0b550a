// JSON objects for the agent's records inside protocol messages.
#include "agent/host/protocol_records.h"

#include "agent/host/json_writer.h"
#include "agent/identity/application_key.h"

namespace vantrel {
namespace {

// {"processId":...,"creationTime100ns":...}: the instance a process record points at.
void write_process_key(std::string& out, const ProcessKey& key) {
    out += "{\"processId\":";
    append_unsigned(out, key.pid);
    out += ",\"creationTime100ns\":";
    append_unsigned(out, key.start_utc_100ns);
    out.push_back('}');
}

void write_status(std::string& out, IdentityStatus status) {
    append_unsigned(out, static_cast<std::uint32_t>(status));
}

void write_policy_subject(std::string& out, const NetworkPolicySubject& subject) {
    out += "{\"type\":";
    append_unsigned(out, subject.subject_type);
    out += ",\"canonicalImagePath\":";
    escape_json_string(out, subject.canonical_image_path);
    out += ",\"displayPath\":";
    escape_json_string(out, subject.display_path);
    out.push_back('}');
}

}  // namespace

void write_application_key(std::string& out, std::wstring_view key) {
    out += "{\"value\":";
    append_protocol_string(out, key);
    out.push_back('}');
}

void write_optional_text(std::string& out, const std::optional<std::wstring>& text) {
    if (text) {
        append_protocol_string(out, *text);
    } else {
        out += "null";
    }
}

void write_process(std::string& out, const ProcessIdentity& process) {
    out += "{\"processId\":";
    append_unsigned(out, process.pid);
    out += ",\"parentProcessId\":";
    append_unsigned(out, process.parent_pid);
    out += ",\"creationTime100ns\":";
    append_unsigned(out, process.key ? process.key->start_utc_100ns : 0);
    out += ",\"parent\":";
    if (process.parent) {
        write_process_key(out, *process.parent);
    } else {
        out += "null";
    }
    out += ",\"application\":";
    write_application_key(out, make_application_key(process));
    out += ",\"imagePath\":";
    write_optional_text(out, process.image_path.value);
    out += ",\"userName\":";
    write_optional_text(out, process.user_name.value);
    out += ",\"packageFullName\":";
    write_optional_text(out, process.package_full_name.value);
    out += ",\"packageFamilyName\":";
    write_optional_text(out, process.package_family_name.value);
    // The image path's status stands for the identity as a whole.
    out += ",\"identityStatus\":";
    write_status(out, process.image_path.status);
    out += ",\"parentStatus\":";
    write_status(out, process.parent_status);
    out += ",\"observedExitUtc100ns\":";
    if (process.observed_exit_utc_100ns) {
        append_unsigned(out, *process.observed_exit_utc_100ns);
    } else {
        out += "null";
    }
    out.push_back('}');
}

void write_network_policy(std::string& out, const NetworkPolicy& policy) {
    out += "{\"policyId\":";
    escape_json_string(out, policy.policy_id);
    out += ",\"scope\":";
    append_unsigned(out, static_cast<std::uint8_t>(policy.scope));
    out += ",\"applicationKey\":";
    escape_json_string(out, policy.application_key);
    out += ",\"displayName\":";
    escape_json_string(out, policy.display_name);
    out += ",\"targetFamily\":";
    if (policy.target_family != 0) {
        append_unsigned(out, policy.target_family);
    } else {
        out += "null";
    }
    out += ",\"targetAddressHex\":";
    append_hex_bytes(out, policy.target_address);
    out += ",\"enabled\":";
    append_bool(out, policy.desired_state);
    out += ",\"createdUtc100ns\":";
    append_unsigned(out, policy.created_utc_100ns);
    out += ",\"updatedUtc100ns\":";
    append_unsigned(out, policy.updated_utc_100ns);
    out += ",\"sourceSurface\":";
    escape_json_string(out, policy.source_surface);
    out += ",\"enforcementState\":";
    append_unsigned(out, static_cast<std::uint8_t>(policy.enforcement_state));
    out += ",\"lastErrorCode\":";
    append_unsigned(out, policy.last_error_code);
    out += ",\"lastErrorMessage\":";
    escape_json_string(out, policy.last_error_message);
    out += ",\"lastAttemptUtc100ns\":";
    append_unsigned(out, policy.last_attempt_utc_100ns);
    out += ",\"filterCount\":";
    append_unsigned(out, policy.filter_count);
    out += ",\"subjects\":";
    append_array(out, policy.subjects, write_policy_subject);
    out.push_back('}');
}

}  // namespace vantrel
