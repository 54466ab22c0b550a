// The seam between the block-filter engine and the WFP management functions: one method
// per Fwpm call the agent makes, so the engine also runs where the platform has no
// filtering engine (Wine) and tests can fail any call.
#pragma once

#include <windows.h>

#include <fwpmu.h>

namespace vantrel {

// Each method has the parameters and result of the Fwpm function it is named for.
// Implementations keep no state of their own beyond what they record, so one instance may
// serve several engines; callers serialise their calls per engine handle.
class WfpApi {
public:
    virtual ~WfpApi() = default;

    virtual DWORD engine_open(const wchar_t* server_name, UINT32 authn_service,
                              SEC_WINNT_AUTH_IDENTITY_W* auth_identity, const FWPM_SESSION0* session,
                              HANDLE* engine) = 0;
    virtual DWORD engine_close(HANDLE engine) = 0;
    virtual DWORD transaction_begin(HANDLE engine, UINT32 flags) = 0;
    virtual DWORD transaction_commit(HANDLE engine) = 0;
    virtual DWORD transaction_abort(HANDLE engine) = 0;
    virtual DWORD provider_add(HANDLE engine, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) = 0;
    virtual DWORD sublayer_add(HANDLE engine, const FWPM_SUBLAYER0* sublayer, PSECURITY_DESCRIPTOR sd) = 0;
    virtual DWORD filter_add(HANDLE engine, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR sd, UINT64* id) = 0;
    virtual DWORD filter_delete_by_id(HANDLE engine, UINT64 id) = 0;
    virtual DWORD get_app_id_from_file_name(const wchar_t* file_name, FWP_BYTE_BLOB** app_id) = 0;
    virtual void free_memory(void** memory) = 0;
    virtual DWORD provider_get_by_key(HANDLE engine, const GUID* key, FWPM_PROVIDER0** provider) = 0;
    virtual DWORD sublayer_get_by_key(HANDLE engine, const GUID* key, FWPM_SUBLAYER0** sublayer) = 0;
    virtual DWORD filter_create_enum_handle(HANDLE engine, const FWPM_FILTER_ENUM_TEMPLATE0* enum_template,
                                            HANDLE* enum_handle) = 0;
    virtual DWORD filter_enum(HANDLE engine, HANDLE enum_handle, UINT32 requested, FWPM_FILTER0*** entries,
                              UINT32* returned) = 0;
    virtual DWORD filter_destroy_enum_handle(HANDLE engine, HANDLE enum_handle) = 0;
};

// The platform's WFP management functions (fwpuclnt.dll). Stateless: any thread may use
// the one instance.
class SystemWfpApi final : public WfpApi {
public:
    DWORD engine_open(const wchar_t* server_name, UINT32 authn_service, SEC_WINNT_AUTH_IDENTITY_W* auth_identity,
                      const FWPM_SESSION0* session, HANDLE* engine) override;
    DWORD engine_close(HANDLE engine) override;
    DWORD transaction_begin(HANDLE engine, UINT32 flags) override;
    DWORD transaction_commit(HANDLE engine) override;
    DWORD transaction_abort(HANDLE engine) override;
    DWORD provider_add(HANDLE engine, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) override;
    DWORD sublayer_add(HANDLE engine, const FWPM_SUBLAYER0* sublayer, PSECURITY_DESCRIPTOR sd) override;
    DWORD filter_add(HANDLE engine, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR sd, UINT64* id) override;
    DWORD filter_delete_by_id(HANDLE engine, UINT64 id) override;
    DWORD get_app_id_from_file_name(const wchar_t* file_name, FWP_BYTE_BLOB** app_id) override;
    void free_memory(void** memory) override;
    DWORD provider_get_by_key(HANDLE engine, const GUID* key, FWPM_PROVIDER0** provider) override;
    DWORD sublayer_get_by_key(HANDLE engine, const GUID* key, FWPM_SUBLAYER0** sublayer) override;
    DWORD filter_create_enum_handle(HANDLE engine, const FWPM_FILTER_ENUM_TEMPLATE0* enum_template,
                                    HANDLE* enum_handle) override;
    DWORD filter_enum(HANDLE engine, HANDLE enum_handle, UINT32 requested, FWPM_FILTER0*** entries,
                      UINT32* returned) override;
    DWORD filter_destroy_enum_handle(HANDLE engine, HANDLE enum_handle) override;
};

// The one instance of the platform's functions, for engines outside tests.
WfpApi& system_wfp_api();

}  // namespace vantrel
