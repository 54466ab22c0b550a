#include "agent/policy/policy_validation.h"

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "agent/identity/lexical_path.h"
#include "agent/policy/policy_image_path.h"
#include "base/utf.h"

namespace vantrel {
namespace {

namespace texts = policy_error_texts;

constexpr std::size_t max_image_paths = 64;

// Shared system programs and the agent's own: blocking one would cut off far more than
// the application the user meant, or the agent itself.
constexpr std::array<std::string_view, 10> protected_images = {
    "vantrel.app.exe", "vantrel.agent.exe", "svchost.exe", "system",    "system.exe",
    "registry",        "lsass.exe",         "wininit.exe", "csrss.exe", "smss.exe"};

bool is_valid_policy_id(std::string_view id) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    };
    return !id.empty() && id.size() <= max_policy_id_bytes && std::ranges::all_of(id, allowed);
}

bool is_separator(wchar_t unit) {
    return unit == L'\\' || unit == L'/';
}

// A drive with its root folder, or a root name that is not a drive (a server, "\\?\",
// "\\.\"); "c:app.exe" and "\app.exe" depend on the current drive or folder.
bool is_absolute(std::wstring_view path) {
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
                       path[1] == L':' && is_separator(path[2]);
    return drive || (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]));
}

std::string_view last_element(std::string_view path) {
    return path.substr(path.find_last_of("\\/") + 1);
}

// A file's unnamed stream ("svchost.exe::$DATA") is the file itself.
bool is_protected_image(std::string_view canonical_path) {
    std::string_view name = last_element(canonical_path);
    name = name.substr(0, name.find(':'));
    return std::ranges::find(protected_images, name) != protected_images.end();
}

// The file name without its extension ("notepad" for "c:\windows\notepad.exe"), and
// without a stream name.
std::string stem(std::string_view path) {
    std::string_view name = last_element(path);
    name = name.substr(0, name.find(':'));
    if (name == "." || name == "..") {
        return std::string(name);
    }
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// The canonical form of one image path, or why it cannot name a policy's image. The
// resolver is only asked about paths on a local drive: resolving opens the file, and
// the agent must not reach a share or a device on a client's behalf.
std::variant<std::string, PolicyErrorText> canonical_image_path(std::string_view path,
                                                                const ImagePathResolver& resolver) {
    const std::wstring wide = utf8_to_utf16(path);
    if (!is_absolute(wide)) {
        return texts::image_path_not_absolute;
    }
    if (!is_local_drive_path(wide)) {
        return texts::image_path_not_local;
    }
    // A link or a mapped drive can lead off the local drives: the resolver does not follow
    // one there, and says so.
    const std::optional<std::wstring> resolved = resolver.resolve(wide);
    if (resolved && resolved->empty()) {
        return texts::image_path_not_absolute;
    }
    if (!resolved || !is_local_drive_path(*resolved)) {
        return texts::image_path_not_local;
    }
    return utf16_to_utf8(lower_ascii_letters(*resolved));
}

std::optional<PolicyErrorText> validate_target(NetworkPolicyDefinition& definition) {
    if (definition.scope != PolicyScope::target) {
        if (definition.target_family != 0 || !definition.target_address.empty()) {
            return texts::target_not_allowed;
        }
        return std::nullopt;
    }
    std::vector<std::uint8_t>& address = definition.target_address;
    const bool valid = (definition.target_family == 4 && address.size() == 4) ||
                       (definition.target_family == 6 && address.size() == 16);
    if (!valid) {
        return texts::invalid_target_address;
    }
    constexpr std::array<std::uint8_t, 12> mapped_prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (definition.target_family == 6 && std::equal(mapped_prefix.begin(), mapped_prefix.end(), address.begin())) {
        definition.target_family = 4;
        address.erase(address.begin(), address.begin() + 12);
    }
    return std::nullopt;
}

}  // namespace

std::optional<PolicyErrorText> validate_policy(NetworkPolicyDefinition& definition, const ImagePathResolver& resolver) {
    if (!is_valid_policy_id(definition.policy_id)) {
        return texts::invalid_policy_id;
    }
    if (definition.image_paths.empty() || definition.image_paths.size() > max_image_paths) {
        return texts::no_image;
    }
    const bool needs_file_key = definition.scope == PolicyScope::application || definition.scope == PolicyScope::target;
    if (needs_file_key && !definition.application_key.starts_with("file:")) {
        return texts::unsupported_identity;
    }
    if (const auto refusal = validate_target(definition)) {
        return refusal;
    }

    std::vector<std::string> kept;
    for (const std::string& path : definition.image_paths) {
        auto canonical = canonical_image_path(path, resolver);
        if (const auto* refusal = std::get_if<PolicyErrorText>(&canonical)) {
            return *refusal;
        }
        std::string& canonical_path = std::get<std::string>(canonical);
        if (is_protected_image(canonical_path)) {
            return texts::protected_image;
        }
        if (std::ranges::find(kept, canonical_path) == kept.end()) {
            kept.push_back(std::move(canonical_path));
        }
    }
    definition.image_paths = std::move(kept);

    if (definition.display_name.empty()) {
        definition.display_name = stem(definition.image_paths.front());
    }
    if (definition.source_surface.empty()) {
        definition.source_surface = "unknown";
    }
    return std::nullopt;
}

}  // namespace vantrel
