#include "agent/host/console_stop.h"

#include <atomic>

#include <windows.h>

namespace vantrel {
namespace {

// Windows gives a handler of these events about 5 s before it ends the process anyway.
constexpr DWORD closing_grace_ms = 4500;

std::atomic<bool> console_stop_requested{false};

BOOL WINAPI on_console_control(DWORD control) noexcept {
    console_stop_requested.store(true);
    if (control == CTRL_CLOSE_EVENT || control == CTRL_LOGOFF_EVENT || control == CTRL_SHUTDOWN_EVENT) {
        // The process exits from its main thread once the agent has shut down, which ends
        // this wait early.
        Sleep(closing_grace_ms);
    }
    return TRUE;
}

}  // namespace

StopCondition console_stop_condition() {
    static const bool installed = SetConsoleCtrlHandler(&on_console_control, TRUE) != FALSE;
    static_cast<void>(installed);  // without a handler the system ends the process: nothing else to do
    return [] { return console_stop_requested.load(); };
}

}  // namespace vantrel
