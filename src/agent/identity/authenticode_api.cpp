#include "agent/identity/authenticode_api.h"

#include <wincrypt.h>

namespace vantrel {

LONG SystemAuthenticodeApi::win_verify_trust(HWND window, GUID* action, WINTRUST_DATA_WITH_SETTINGS* data) {
    return WinVerifyTrust(window, action, data);
}

CRYPT_PROVIDER_DATA* SystemAuthenticodeApi::provider_data_from_state_data(HANDLE state_data) {
    return WTHelperProvDataFromStateData(state_data);
}

CRYPT_PROVIDER_SGNR* SystemAuthenticodeApi::prov_signer_from_chain(CRYPT_PROVIDER_DATA* provider_data,
                                                                   DWORD signer_index, BOOL counter_signer,
                                                                   DWORD counter_signer_index) {
    return WTHelperGetProvSignerFromChain(provider_data, signer_index, counter_signer, counter_signer_index);
}

DWORD SystemAuthenticodeApi::cert_get_name_string(PCCERT_CONTEXT certificate, DWORD type, DWORD flags,
                                                  void* type_parameter, wchar_t* name, DWORD name_length) {
    return CertGetNameStringW(certificate, type, flags, type_parameter, name, name_length);
}

AuthenticodeApi& system_authenticode_api() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static SystemAuthenticodeApi* const api = new SystemAuthenticodeApi;
    return *api;
}

}  // namespace vantrel
