// A stand-in for the installed agent service in the service start tests, copied by them to
// where the agent's executable belongs: it records the arguments of every start in
// "starts.txt" beside itself, can be paused, and once asked to stop stays stop-pending for
// the milliseconds "stop-pending-ms.txt" beside itself names (0 without it), or until the
// event "Global\Vantrel.ClientTest.ReleaseStop" is set. When "refusal.txt" beside it names
// a number, it stops as soon as it runs, as the agent service does when its worker refuses
// to start: with ERROR_SERVICE_SPECIFIC_ERROR and that number.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <windows.h>

#include "base/agent_endpoints.h"
#include "base/own_executable.h"

namespace {

namespace fs = std::filesystem;

SERVICE_STATUS_HANDLE status_handle = nullptr;
HANDLE stop_requested = nullptr;

fs::path beside_this_program(const wchar_t* name) {
    return fs::path(vantrel::module_file_path()).parent_path() / name;
}

void report(DWORD state, DWORD wait_hint = 0, DWORD specific_exit_code = 0) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    if (specific_exit_code != 0) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = specific_exit_code;
    }
    if (state == SERVICE_RUNNING || state == SERVICE_PAUSED) {
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    }
    status.dwWaitHint = wait_hint;
    SetServiceStatus(status_handle, &status);
}

DWORD WINAPI on_control(DWORD code, DWORD, void*, void*) noexcept {
    switch (code) {
    case SERVICE_CONTROL_STOP: SetEvent(stop_requested); return NO_ERROR;
    case SERVICE_CONTROL_PAUSE: report(SERVICE_PAUSED); return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE: report(SERVICE_RUNNING); return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The number in the file beside this program; 0 without one.
DWORD setting(const wchar_t* name) noexcept {
    DWORD value = 0;
    try {
        std::ifstream file(beside_this_program(name));
        file >> value;
    } catch (...) {
    }
    return value;
}

void WINAPI service_main(DWORD argc, wchar_t** argv) noexcept {
    status_handle = RegisterServiceCtrlHandlerExW(vantrel::agent_service_name, &on_control, nullptr);
    if (status_handle == nullptr) {
        return;
    }
    try {
        std::wofstream record(beside_this_program(L"starts.txt"), std::ios::app);
        for (DWORD i = 1; i < argc; ++i) {
            record << (i > 1 ? L" " : L"") << argv[i];
        }
        record << L"\n";
    } catch (...) {
    }
    report(SERVICE_RUNNING);
    if (const DWORD refusal = setting(L"refusal.txt"); refusal != 0) {
        report(SERVICE_STOPPED, 0, refusal);
        return;
    }
    WaitForSingleObject(stop_requested, INFINITE);
    report(SERVICE_STOP_PENDING, 60000);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"Global\\Vantrel.ClientTest.ReleaseStop");
    WaitForSingleObject(release, setting(L"stop-pending-ms.txt"));
    CloseHandle(release);
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || std::wstring_view(argv[1]) != L"--service") {
        return 2;
    }
    stop_requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::wstring name = vantrel::agent_service_name;  // the table wants a writable string
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), &service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
