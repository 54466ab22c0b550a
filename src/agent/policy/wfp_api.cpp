#include "agent/policy/wfp_api.h"

namespace vantrel {

DWORD SystemWfpApi::engine_open(const wchar_t* server_name, UINT32 authn_service,
                                SEC_WINNT_AUTH_IDENTITY_W* auth_identity, const FWPM_SESSION0* session,
                                HANDLE* engine) {
    return FwpmEngineOpen0(server_name, authn_service, auth_identity, session, engine);
}

DWORD SystemWfpApi::engine_close(HANDLE engine) {
    return FwpmEngineClose0(engine);
}

DWORD SystemWfpApi::transaction_begin(HANDLE engine, UINT32 flags) {
    return FwpmTransactionBegin0(engine, flags);
}

DWORD SystemWfpApi::transaction_commit(HANDLE engine) {
    return FwpmTransactionCommit0(engine);
}

DWORD SystemWfpApi::transaction_abort(HANDLE engine) {
    return FwpmTransactionAbort0(engine);
}

DWORD SystemWfpApi::provider_add(HANDLE engine, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) {
    return FwpmProviderAdd0(engine, provider, sd);
}

DWORD SystemWfpApi::sublayer_add(HANDLE engine, const FWPM_SUBLAYER0* sublayer, PSECURITY_DESCRIPTOR sd) {
    return FwpmSubLayerAdd0(engine, sublayer, sd);
}

DWORD SystemWfpApi::filter_add(HANDLE engine, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR sd, UINT64* id) {
    return FwpmFilterAdd0(engine, filter, sd, id);
}

DWORD SystemWfpApi::filter_delete_by_id(HANDLE engine, UINT64 id) {
    return FwpmFilterDeleteById0(engine, id);
}

DWORD SystemWfpApi::get_app_id_from_file_name(const wchar_t* file_name, FWP_BYTE_BLOB** app_id) {
    return FwpmGetAppIdFromFileName0(file_name, app_id);
}

void SystemWfpApi::free_memory(void** memory) {
    FwpmFreeMemory0(memory);
}

DWORD SystemWfpApi::provider_get_by_key(HANDLE engine, const GUID* key, FWPM_PROVIDER0** provider) {
    return FwpmProviderGetByKey0(engine, key, provider);
}

DWORD SystemWfpApi::sublayer_get_by_key(HANDLE engine, const GUID* key, FWPM_SUBLAYER0** sublayer) {
    return FwpmSubLayerGetByKey0(engine, key, sublayer);
}

DWORD SystemWfpApi::filter_create_enum_handle(HANDLE engine, const FWPM_FILTER_ENUM_TEMPLATE0* enum_template,
                                              HANDLE* enum_handle) {
    return FwpmFilterCreateEnumHandle0(engine, enum_template, enum_handle);
}

DWORD SystemWfpApi::filter_enum(HANDLE engine, HANDLE enum_handle, UINT32 requested, FWPM_FILTER0*** entries,
                                UINT32* returned) {
    return FwpmFilterEnum0(engine, enum_handle, requested, entries, returned);
}

DWORD SystemWfpApi::filter_destroy_enum_handle(HANDLE engine, HANDLE enum_handle) {
    return FwpmFilterDestroyEnumHandle0(engine, enum_handle);
}

WfpApi& system_wfp_api() {
    static SystemWfpApi api;
    return api;
}

}  // namespace vantrel
