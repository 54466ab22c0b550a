// The status the agent service reports to the service control manager at each moment
// of its life, with the checkpoints and exit codes that go with it. No system calls.
#pragma once

#include <cstdint>

#include <windows.h>

#include "base/agent_refusal.h"

namespace vantrel {

// Keeps the one status record of a running service and produces the next record for
// each moment. Owned by the service run, which serialises its callers (the service
// main thread and the control handler).
class ServiceStatusBook {
public:
    SERVICE_STATUS start_pending();    // the service main begins
    SERVICE_STATUS running();          // the worker started
    SERVICE_STATUS stop_requested();   // the control handler got stop or shutdown
    SERVICE_STATUS stopping_worker();  // the service main gives the worker its grace
    // The worker has ended. Only a worker that ended by itself with a non-zero code makes
    // the service report a failure (ERROR_SERVICE_SPECIFIC_ERROR and the worker's code).
    SERVICE_STATUS worker_ended(bool ended_by_itself, std::uint32_t worker_exit_code);
    SERVICE_STATUS failed_with_system_error(std::uint32_t code);
    // Any other error: ERROR_SERVICE_SPECIFIC_ERROR and the refusal (1 without one).
    SERVICE_STATUS failed(AgentRefusal refusal = AgentRefusal::unspecified);

private:
    SERVICE_STATUS pending(DWORD state, DWORD wait_hint_ms);
    SERVICE_STATUS settled(DWORD state, DWORD controls, DWORD win32_exit_code, DWORD specific_exit_code);

    SERVICE_STATUS status_{SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
};

}  // namespace vantrel
