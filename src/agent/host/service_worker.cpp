#include "agent/host/service_worker.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <windows.h>

#include "agent/host/pipe_access.h"
#include "agent/host/service_worker_arguments.h"
#include "base/win32_error.h"

namespace vantrel {

int run_service_worker(const std::wstring& client_sid, const std::wstring& local_app_data,
                       const std::wstring& stop_handle, const LiveAgentRunner& live_agent) {
    set_pipe_client_sid(client_sid);
    // The history database and the icon cache find the user's folder through this
    // variable; the C runtime keeps a copy of its own, so both are set.
    if (_wputenv_s(L"LOCALAPPDATA", local_app_data.c_str()) != 0) {
        throw std::runtime_error("Unable to configure Agent CRT storage environment");
    }
    if (!SetEnvironmentVariableW(L"LOCALAPPDATA", local_app_data.c_str())) {
        throw_last_error("Unable to configure Agent storage");
    }
    const HANDLE stop_event =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(parse_stop_handle_value(stop_handle)));
    DWORD flags = 0;
    if (!GetHandleInformation(stop_event, &flags)) {
        throw_last_error("The Agent service stop handle is unavailable");
    }
    return live_agent([stop_event] { return WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; });
}

}  // namespace vantrel
