#include "agent/identity/file_metadata.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <wincrypt.h>
#include <winver.h>

namespace vantrel {
namespace {

constexpr std::size_t max_text_length = 1024;              // code units kept of a version value or signer name
constexpr DWORD max_version_size = 0x400000;               // larger version resources are not read
constexpr std::uint32_t default_translation = 0x04B00409;  // US English, Unicode: block "040904b0"

// The simple display name of the signing certificate held in the verification state.
std::optional<std::wstring> read_signer(AuthenticodeApi& api, HANDLE state_data) {
    CRYPT_PROVIDER_DATA* const provider_data = api.provider_data_from_state_data(state_data);
    if (provider_data == nullptr) {
        return std::nullopt;
    }
    CRYPT_PROVIDER_SGNR* const signer = api.prov_signer_from_chain(provider_data, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) {
        return std::nullopt;
    }
    const PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;  // the signing certificate leads the chain
    if (certificate == nullptr) {
        return std::nullopt;
    }
    const DWORD length = api.cert_get_name_string(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length < 2 || length > max_text_length + 1) {  // the length counts the terminating zero
        return std::nullopt;
    }
    std::vector<wchar_t> name(length);
    if (api.cert_get_name_string(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length) !=
        length) {
        return std::nullopt;
    }
    return std::wstring(name.data(), length - 1);
}

std::uint32_t first_translation(const void* version_block) {
    void* table = nullptr;
    UINT length = 0;
    if (VerQueryValueW(version_block, L"\\VarFileInfo\\Translation", &table, &length) && table != nullptr &&
        length >= sizeof(std::uint32_t)) {
        const auto* entry = static_cast<const WORD*>(table);
        return static_cast<std::uint32_t>(entry[0]) | (static_cast<std::uint32_t>(entry[1]) << 16);
    }
    return default_translation;
}

}  // namespace

SignatureStatus signature_status_for_result(LONG result) noexcept {
    switch (static_cast<HRESULT>(result)) {
    case S_OK: return SignatureStatus::trusted;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_PROVIDER_UNKNOWN:
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return SignatureStatus::not_signed;
    case TRUST_E_SUBJECT_NOT_TRUSTED:
    case TRUST_E_EXPLICIT_DISTRUST:
    case CRYPT_E_SECURITY_SETTINGS: return SignatureStatus::untrusted;
    default: return SignatureStatus::unknown;
    }
}

SignatureCheck read_signature(std::wstring_view path, AuthenticodeApi& api) {
    const std::wstring file_path(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = file_path.c_str();

    WINTRUST_DATA_WITH_SETTINGS data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2_GUID;
    const HWND no_window = static_cast<HWND>(INVALID_HANDLE_VALUE);
    SignatureCheck check;
    check.status = signature_status_for_result(api.win_verify_trust(no_window, &action, &data));
    if (check.status == SignatureStatus::trusted) {
        check.signer = read_signer(api, data.hWVTStateData);
    }
    // The verification state is released by the close action whatever the verify gave.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    api.win_verify_trust(no_window, &action, &data);
    return check;
}

std::optional<std::wstring> query_version_string(const void* version_block, std::uint32_t translation,
                                                 std::wstring_view name) {
    wchar_t sub_block[128];
    const int written =
        std::swprintf(sub_block, std::size(sub_block), L"\\StringFileInfo\\%04x%04x\\%.*ls",
                      static_cast<unsigned>(translation & 0xFFFF), static_cast<unsigned>(translation >> 16),
                      static_cast<int>(name.size()), name.data());
    if (written < 0 || static_cast<std::size_t>(written) >= std::size(sub_block)) {
        return std::nullopt;
    }
    void* value = nullptr;
    UINT length = 0;  // characters, counting the terminator
    if (!VerQueryValueW(version_block, sub_block, &value, &length) || value == nullptr || length <= 1) {
        return std::nullopt;
    }
    // Some resource compilers leave the terminator out of the count: stopping at the
    // first zero keeps their last character without keeping anyone's terminator.
    const std::wstring_view units(static_cast<const wchar_t*>(value), std::min<std::size_t>(length, max_text_length));
    std::wstring text(units.substr(0, units.find(L'\0')));
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

FileMetadata read_version_strings(std::wstring_view path, AuthenticodeApi& api) {
    FileMetadata metadata;
    SignatureCheck signature = read_signature(path, api);
    metadata.signature_status = signature.status;
    metadata.signer = std::move(signature.signer);

    const std::wstring file_path(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file_path.c_str(), &ignored);
    if (size == 0 || size > max_version_size) {
        return metadata;
    }
    std::vector<std::byte> block(size);
    if (!GetFileVersionInfoW(file_path.c_str(), 0, size, block.data())) {
        return metadata;
    }
    const std::uint32_t translation = first_translation(block.data());
    metadata.file_description = query_version_string(block.data(), translation, L"FileDescription");
    metadata.product_name = query_version_string(block.data(), translation, L"ProductName");
    metadata.product_version = query_version_string(block.data(), translation, L"ProductVersion");
    metadata.company_name = query_version_string(block.data(), translation, L"CompanyName");
    return metadata;
}

}  // namespace vantrel
