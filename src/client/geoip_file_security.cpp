// The trust check over a security descriptor of a GeoIP database or its folder.
#include "client/geoip_file_security.h"

namespace vantrel::geoip {
namespace {

// NT SERVICE\TrustedInstaller (S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464),
// the owner of system-installed files; no well-known SID type names it.
struct ServiceSid {
    BYTE revision;
    BYTE sub_authority_count;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD sub_authorities[6];
};
static_assert(sizeof(ServiceSid) == 32, "a SID with six sub-authorities is 32 bytes");

const ServiceSid trusted_installer{
    SID_REVISION,
    6,
    SECURITY_NT_AUTHORITY,
    {SECURITY_SERVICE_ID_BASE_RID, 956008885, 3418522649, 1831038044, 1853292631, 2271478464}};

constexpr ACCESS_MASK change_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool is_trusted(PSID sid, PSID user) noexcept {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           EqualSid(sid, const_cast<ServiceSid*>(&trusted_installer)) || (user != nullptr && EqualSid(sid, user));
}

// The SID an allow entry grants to, when its layout puts the SID right after the mask;
// null for object and compound entries, whose SID sits behind optional fields.
PSID plain_grantee(ACE_HEADER* header) noexcept {
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE: return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: return &reinterpret_cast<ACCESS_ALLOWED_CALLBACK_ACE*>(header)->SidStart;
    default: return nullptr;
    }
}

bool is_allow_entry(BYTE type) noexcept {
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE ||
           type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
           type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

}  // namespace

bool only_trusted_may_change(PSECURITY_DESCRIPTOR descriptor, PSID user) noexcept {
    if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor)) {
        return false;
    }
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr || !IsValidSid(owner) ||
        !is_trusted(owner, user)) {
        return false;
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr) {
        return false;
    }
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) {
            return false;
        }
        auto* header = static_cast<ACE_HEADER*>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || !is_allow_entry(header->AceType)) {
            continue;
        }
        // Every allow entry keeps its mask right behind the header.
        const ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
        if ((mask & change_rights) == 0) {
            continue;
        }
        const PSID grantee = plain_grantee(header);
        if (grantee == nullptr || !IsValidSid(grantee) || !is_trusted(grantee, user)) {
            return false;
        }
    }
    return true;
}

}  // namespace vantrel::geoip
