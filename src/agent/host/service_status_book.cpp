#include "agent/host/service_status_book.h"

namespace vantrel {

SERVICE_STATUS ServiceStatusBook::start_pending() {
    return pending(SERVICE_START_PENDING, 15000);
}

SERVICE_STATUS ServiceStatusBook::running() {
    return settled(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, NO_ERROR, 0);
}

SERVICE_STATUS ServiceStatusBook::stop_requested() {
    return pending(SERVICE_STOP_PENDING, 10000);
}

SERVICE_STATUS ServiceStatusBook::stopping_worker() {
    return pending(SERVICE_STOP_PENDING, 8000);
}

SERVICE_STATUS ServiceStatusBook::worker_ended(bool ended_by_itself, std::uint32_t worker_exit_code) {
    if (ended_by_itself && worker_exit_code != 0) {
        return settled(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, worker_exit_code);
    }
    return settled(SERVICE_STOPPED, 0, NO_ERROR, 0);
}

SERVICE_STATUS ServiceStatusBook::failed_with_system_error(std::uint32_t code) {
    return settled(SERVICE_STOPPED, 0, code, 0);
}

SERVICE_STATUS ServiceStatusBook::failed(AgentRefusal refusal) {
    return settled(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(refusal));
}

SERVICE_STATUS ServiceStatusBook::pending(DWORD state, DWORD wait_hint_ms) {
    ++status_.dwCheckPoint;
    status_.dwCurrentState = state;
    status_.dwControlsAccepted = 0;
    status_.dwWin32ExitCode = NO_ERROR;
    status_.dwServiceSpecificExitCode = 0;
    status_.dwWaitHint = wait_hint_ms;
    return status_;
}

SERVICE_STATUS ServiceStatusBook::settled(DWORD state, DWORD controls, DWORD win32_exit_code,
                                          DWORD specific_exit_code) {
    status_.dwCurrentState = state;
    status_.dwControlsAccepted = controls;
    status_.dwWin32ExitCode = win32_exit_code;
    status_.dwServiceSpecificExitCode = specific_exit_code;
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
    return status_;
}

}  // namespace vantrel
