// The records of a network block policy, the answer of every policy operation, and the
// fixed error codes and messages with which policy operations fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// What a policy blocks. Stored and sent as its number; values other than these three can
// arrive from a database row and are treated like `executable`.
enum class PolicyScope : std::uint8_t {
    application = 0,  // every connection of the images; a "file:" application key
    executable = 1,   // the same filters, any application key
    target = 2,       // the images towards one remote address; a "file:" application key
};

// The agent's last known state of a policy's filters.
enum class EnforcementState : std::uint8_t {
    applying = 0,      // saved or being (re)applied, no result yet
    enforced = 1,      // the filters are committed in the agent's WFP session
    removing = 2,      // the filters of a policy being disabled are being deleted
    not_enforced = 3,  // no filters: disabled, or no active WFP session
    failed = 4,        // the last apply or removal failed; see the last error
};

// Where a block-filter engine operation stopped.
enum class WfpStage : std::uint8_t {
    none = 0,         // no failure
    session = 1,      // no session: opening the engine failed, or none is open
    transaction = 2,  // a transaction could not begin or commit
    identity = 3,     // the request was refused, or an application id could not be obtained
    objects = 4,      // a provider, sublayer or filter operation failed
};

// Which engine operation failed, for the error code of the failure.
enum class EngineOperation : std::uint8_t { apply, remove };

inline constexpr std::size_t max_policy_id_bytes = 128;

// One executable image of a policy.
struct NetworkPolicySubject {
    std::uint8_t subject_type = 0;     // 0: an image named by its path, the only kind
    std::string canonical_image_path;  // absolute, no "\\?\" prefix, ASCII letters lowered
    std::string display_path;          // as shown to users

    bool operator==(const NetworkPolicySubject&) const = default;
};

// One stored policy; the field names are the database columns. Texts are UTF-8, stored and
// sent byte for byte as held; instants are 100 ns units since 1601-01-01 UTC.
struct NetworkPolicy {
    std::string policy_id;
    PolicyScope scope = PolicyScope::application;
    std::string application_key;
    std::string display_name;
    std::uint8_t target_family = 0;            // 0 no target, 4 or 6
    std::vector<std::uint8_t> target_address;  // network byte order: none, 4 or 16 bytes
    bool desired_state = false;                // true while the user wants the block
    std::uint64_t created_utc_100ns = 0;
    std::uint64_t updated_utc_100ns = 0;
    std::string source_surface;
    EnforcementState enforcement_state = EnforcementState::applying;
    std::uint32_t last_error_code = 0;  // Win32 code or WFP result of the last failed attempt
    std::string last_error_message;
    std::uint64_t last_attempt_utc_100ns = 0;  // 0 before the first attempt
    std::uint32_t filter_count = 0;
    std::vector<NetworkPolicySubject> subjects;  // sorted by canonical path, no two equal

    bool operator==(const NetworkPolicy&) const = default;
};

// What a client asks to enable, before validation.
struct NetworkPolicyDefinition {
    std::string policy_id;
    PolicyScope scope = PolicyScope::application;
    std::string application_key;
    std::string display_name;  // may be empty
    std::uint8_t target_family = 0;
    std::vector<std::uint8_t> target_address;
    std::string source_surface;            // may be empty
    std::vector<std::string> image_paths;  // as the client knows them

    bool operator==(const NetworkPolicyDefinition&) const = default;
};

// The answer of enable, disable and retry. Success has an empty code and message.
struct PolicyOperationResult {
    std::optional<NetworkPolicy> policy;  // the row as read back, when there is one
    std::string error_code;
    std::string error_message;
    bool retryable = false;  // the same request may succeed later unchanged

    bool operator==(const PolicyOperationResult&) const = default;
};

// The only values of `PolicyOperationResult::error_code`.
namespace policy_error_codes {
inline constexpr std::string_view invalid_policy_request = "invalidPolicyRequest";
inline constexpr std::string_view identity_unavailable = "identityUnavailable";
inline constexpr std::string_view invalid_image_path = "invalidImagePath";
inline constexpr std::string_view protected_image = "protectedImage";
inline constexpr std::string_view invalid_target = "invalidTarget";
inline constexpr std::string_view permission_denied = "permissionDenied";
inline constexpr std::string_view bfe_unavailable = "bfeUnavailable";
inline constexpr std::string_view wfp_unavailable = "wfpUnavailable";
inline constexpr std::string_view wfp_transaction_failed = "wfpTransactionFailed";
inline constexpr std::string_view wfp_identity_failed = "wfpIdentityFailed";
inline constexpr std::string_view wfp_apply_failed = "wfpApplyFailed";
inline constexpr std::string_view wfp_remove_failed = "wfpRemoveFailed";
inline constexpr std::string_view policy_not_found = "policyNotFound";
}  // namespace policy_error_codes

// A fixed answer: an error code and the English message that goes with it.
struct PolicyErrorText {
    std::string_view code;
    std::string_view message;
};

// The answers of refused requests and of the inactive coordinator. WFP failures carry the
// system's message for their code instead.
namespace policy_error_texts {
namespace codes = policy_error_codes;
inline constexpr PolicyErrorText invalid_policy_id{codes::invalid_policy_request, "The policy identifier is invalid."};
inline constexpr PolicyErrorText policy_id_in_use{codes::invalid_policy_request,
                                                  "The policy identifier is already used for a different scope."};
inline constexpr PolicyErrorText no_image{codes::identity_unavailable,
                                          "No reliable executable image is available for this policy."};
inline constexpr PolicyErrorText unsupported_identity{codes::identity_unavailable,
                                                      "This application identity is not supported yet."};
inline constexpr PolicyErrorText invalid_target_address{codes::invalid_target, "The target IP address is invalid."};
inline constexpr PolicyErrorText target_not_allowed{codes::invalid_target,
                                                    "This policy scope cannot contain a target address."};
inline constexpr PolicyErrorText image_path_not_absolute{codes::invalid_image_path,
                                                         "The executable image path is not absolute."};
// The agent opens a policy's images with its own rights, which may be LocalSystem's.
inline constexpr PolicyErrorText image_path_not_local{codes::invalid_image_path,
                                                      "The executable image path must be on a local drive."};
inline constexpr PolicyErrorText protected_image{codes::protected_image,
                                                 "This protected or shared system program cannot be blocked."};
inline constexpr PolicyErrorText policy_not_found{codes::policy_not_found, "The enabled policy was not found."};
inline constexpr PolicyErrorText wfp_unavailable{codes::wfp_unavailable, "The WFP management session is unavailable."};
}  // namespace policy_error_texts

// True when two policies protect the same thing: equal scope and target, and the same
// images (type and canonical path) position by position. Ids, names, keys, surfaces,
// display paths, states and times do not count. Both subject lists must be sorted, as
// they are in every stored policy.
bool are_equivalent(const NetworkPolicy& first, const NetworkPolicy& second) noexcept;

// The error code for an engine failure with `code` (Win32 or WFP result) at `stage`.
std::string_view engine_failure_code(std::uint32_t code, WfpStage stage, EngineOperation operation) noexcept;

}  // namespace vantrel
