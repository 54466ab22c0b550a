#include "agent/collection/wfp_net_event_api.h"

namespace vantrel {

DWORD SystemWfpNetEventApi::engine_open(const wchar_t* server_name, UINT32 authn_service,
                                        SEC_WINNT_AUTH_IDENTITY_W* auth_identity, const FWPM_SESSION0* session,
                                        HANDLE* engine) {
    return FwpmEngineOpen0(server_name, authn_service, auth_identity, session, engine);
}

DWORD SystemWfpNetEventApi::engine_close(HANDLE engine) {
    return FwpmEngineClose0(engine);
}

DWORD SystemWfpNetEventApi::engine_get_option(HANDLE engine, FWPM_ENGINE_OPTION option, FWP_VALUE0** value) {
    return FwpmEngineGetOption0(engine, option, value);
}

void SystemWfpNetEventApi::free_memory(void** memory) {
    FwpmFreeMemory0(memory);
}

DWORD SystemWfpNetEventApi::net_event_subscribe(HANDLE engine, const FWPM_NET_EVENT_SUBSCRIPTION0* subscription,
                                                FWPM_NET_EVENT_CALLBACK4 callback, void* context, HANDLE* events) {
    return FwpmNetEventSubscribe4(engine, subscription, callback, context, events);
}

DWORD SystemWfpNetEventApi::net_event_unsubscribe(HANDLE engine, HANDLE events) {
    return FwpmNetEventUnsubscribe0(engine, events);
}

WfpNetEventApi& system_wfp_net_event_api() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static SystemWfpNetEventApi* const api = new SystemWfpNetEventApi;
    return *api;
}

}  // namespace vantrel
