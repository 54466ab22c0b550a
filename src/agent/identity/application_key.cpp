#include "agent/identity/application_key.h"

#include "agent/identity/canonical_path.h"
#include "agent/identity/lexical_path.h"

namespace vantrel {
namespace {

bool has_text(const IdentityField& field) {
    return field.value && !field.value->empty();
}

}  // namespace

ApplicationKey make_application_key(const ProcessIdentity& identity) {
    if (identity.pid == 0) {
        return L"system:unowned-network";  // traffic the kernel reports without an owning process
    }
    if (identity.pid == 4) {
        return L"system:kernel";
    }
    if (has_text(identity.package_family_name)) {
        return L"package:" + *identity.package_family_name.value;
    }
    if (has_text(identity.image_path)) {
        return L"file:" + normalize_key_path(*identity.image_path.value);
    }
    if (identity.key) {
        return L"process:" + std::to_wstring(identity.key->pid) + L":" + std::to_wstring(identity.key->start_utc_100ns);
    }
    return L"unknown-process:" + std::to_wstring(identity.pid);
}

std::wstring normalize_key_path(std::wstring_view path) {
    const std::optional<std::wstring> canonical = weakly_canonical_path(path);
    return lower_ascii_letters(canonical ? *canonical : path);
}

}  // namespace vantrel
