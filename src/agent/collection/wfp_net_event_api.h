// The seam between the WFP identity observer and the platform's net-event functions:
// one method per Fwpm call the observer makes, so the observer runs where the platform
// has no filtering engine (Wine) and tests can fail any call or deliver events.
#pragma once

#include <windows.h>

#include "compat/win32_compat.h"

namespace vantrel {

// Each method has the parameters and result of the Fwpm function it is named for.
// Implementations keep no state beyond what they record; callers serialise their calls
// per engine handle.
class WfpNetEventApi {
public:
    virtual ~WfpNetEventApi() = default;

    virtual DWORD engine_open(const wchar_t* server_name, UINT32 authn_service,
                              SEC_WINNT_AUTH_IDENTITY_W* auth_identity, const FWPM_SESSION0* session,
                              HANDLE* engine) = 0;
    virtual DWORD engine_close(HANDLE engine) = 0;
    virtual DWORD engine_get_option(HANDLE engine, FWPM_ENGINE_OPTION option, FWP_VALUE0** value) = 0;
    virtual void free_memory(void** memory) = 0;
    virtual DWORD net_event_subscribe(HANDLE engine, const FWPM_NET_EVENT_SUBSCRIPTION0* subscription,
                                      FWPM_NET_EVENT_CALLBACK4 callback, void* context, HANDLE* events) = 0;
    virtual DWORD net_event_unsubscribe(HANDLE engine, HANDLE events) = 0;
};

// The platform's functions (fwpuclnt.dll). Stateless: any thread may use the one instance.
class SystemWfpNetEventApi final : public WfpNetEventApi {
public:
    DWORD engine_open(const wchar_t* server_name, UINT32 authn_service, SEC_WINNT_AUTH_IDENTITY_W* auth_identity,
                      const FWPM_SESSION0* session, HANDLE* engine) override;
    DWORD engine_close(HANDLE engine) override;
    DWORD engine_get_option(HANDLE engine, FWPM_ENGINE_OPTION option, FWP_VALUE0** value) override;
    void free_memory(void** memory) override;
    DWORD net_event_subscribe(HANDLE engine, const FWPM_NET_EVENT_SUBSCRIPTION0* subscription,
                              FWPM_NET_EVENT_CALLBACK4 callback, void* context, HANDLE* events) override;
    DWORD net_event_unsubscribe(HANDLE engine, HANDLE events) override;
};

// The one instance of the platform's functions, for observers outside tests.
WfpNetEventApi& system_wfp_net_event_api();

}  // namespace vantrel
