#include "agent/host/agent_service_main.h"

#include <string>

#include <windows.h>

#include "agent/host/agent_service_run.h"
#include "agent/host/agent_service_setup.h"
#include "agent/host/service_session_api.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

// Both entry points are called by the system, which cannot take an exception: the run
// they hand over to catches and logs every failure itself.
DWORD WINAPI service_control_handler(DWORD control, DWORD, void*, void* context) noexcept {
    static_cast<AgentServiceRun*>(context)->on_control(control);
    return NO_ERROR;
}

void WINAPI service_main(DWORD argument_count, wchar_t** arguments) noexcept {
    // One service per process. Both outlive this call, because the manager may still hand
    // a control to the dispatcher thread while this thread returns.
    static SystemServiceSessionApi api;
    static AgentServiceRun run(api);
    const SERVICE_STATUS_HANDLE status =
        RegisterServiceCtrlHandlerExW(agent_service_name, &service_control_handler, &run);
    if (status == nullptr) {
        return;  // nothing can be reported without a status handle
    }
    api.set_status_handle(status);
    run.run(argument_count, arguments);
}

}  // namespace

int run_agent_service() {
    std::wstring service_name = agent_service_name;  // the table wants a writable string
    const SERVICE_TABLE_ENTRYW table[] = {{service_name.data(), &service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        throw_last_error("StartServiceCtrlDispatcherW failed");
    }
    return 0;
}

}  // namespace vantrel
