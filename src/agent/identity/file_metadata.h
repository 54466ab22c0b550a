// What an executable file says about itself: four strings of its version resource and
// the outcome of an Authenticode check with the signer's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/identity/authenticode_api.h"

namespace vantrel {

// Outcome of the Authenticode check. The values travel on the wire and are stored in
// the history database.
enum class SignatureStatus : std::uint32_t {
    trusted = 0,     // the signer name is read
    not_signed = 1,  // no signature, or a file kind the check does not know
    untrusted = 2,   // signed, but the signature or its chain is not trusted
    unknown = 3,     // no check gave an answer
};

// The status a WinVerifyTrust result stands for.
SignatureStatus signature_status_for_result(LONG result) noexcept;

// A plain record; a present text always holds at least one character.
struct FileMetadata {
    std::optional<std::wstring> file_description;  // version value "FileDescription"
    std::optional<std::wstring> product_name;      // "ProductName"
    std::optional<std::wstring> product_version;   // "ProductVersion"
    std::optional<std::wstring> company_name;      // "CompanyName"
    std::optional<std::wstring> signer;            // simple display name of the signing certificate
    SignatureStatus signature_status = SignatureStatus::unknown;

    friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
};

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::unknown;
    std::optional<std::wstring> signer;  // only with status trusted, and only when its name could be read
};

// The Authenticode check of one file: no revocation checks, cached URL retrieval
// only, no user interface. Never fails; what cannot be learned stays at its default.
SignatureCheck read_signature(std::wstring_view path, AuthenticodeApi& api = system_authenticode_api());

// One string of a loaded version resource: `translation` holds the language in its low
// 16 bits and the code page in its high 16 bits. Cut to 1024 characters.
std::optional<std::wstring> query_version_string(const void* version_block, std::uint32_t translation,
                                                 std::wstring_view name);

// The signature check, then the four version strings from the resource's first
// translation ("040904b0" when it has no translation table). Never fails.
FileMetadata read_version_strings(std::wstring_view path, AuthenticodeApi& api = system_authenticode_api());

}  // namespace vantrel
