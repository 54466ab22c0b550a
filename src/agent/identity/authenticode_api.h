// The seam between the signature check and the Authenticode functions: one method per
// call the check makes, so tests can answer as a trusted, untrusted or odd file would.
#pragma once

#include <windows.h>

#include "compat/win32_compat.h"

namespace vantrel {

// Each method has the parameters and result of the function it is named for.
// Implementations keep no state, so any thread may use one instance.
class AuthenticodeApi {
public:
    virtual ~AuthenticodeApi() = default;

    virtual LONG win_verify_trust(HWND window, GUID* action, WINTRUST_DATA_WITH_SETTINGS* data) = 0;
    virtual CRYPT_PROVIDER_DATA* provider_data_from_state_data(HANDLE state_data) = 0;
    virtual CRYPT_PROVIDER_SGNR* prov_signer_from_chain(CRYPT_PROVIDER_DATA* provider_data, DWORD signer_index,
                                                        BOOL counter_signer, DWORD counter_signer_index) = 0;
    virtual DWORD cert_get_name_string(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* type_parameter,
                                       wchar_t* name, DWORD name_length) = 0;
};

// The platform's functions (wintrust.dll, crypt32.dll).
class SystemAuthenticodeApi final : public AuthenticodeApi {
public:
    LONG win_verify_trust(HWND window, GUID* action, WINTRUST_DATA_WITH_SETTINGS* data) override;
    CRYPT_PROVIDER_DATA* provider_data_from_state_data(HANDLE state_data) override;
    CRYPT_PROVIDER_SGNR* prov_signer_from_chain(CRYPT_PROVIDER_DATA* provider_data, DWORD signer_index,
                                                BOOL counter_signer, DWORD counter_signer_index) override;
    DWORD cert_get_name_string(PCCERT_CONTEXT certificate, DWORD type, DWORD flags, void* type_parameter, wchar_t* name,
                               DWORD name_length) override;
};

// The one instance of the platform's functions, for checks outside tests.
AuthenticodeApi& system_authenticode_api();

}  // namespace vantrel
