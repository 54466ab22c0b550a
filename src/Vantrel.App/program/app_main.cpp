// The entry of Vantrel.App.exe: the agent in this process for "--agent-host", else the user
// interface.
#include <windows.h>

#include <shellapi.h>

#include "Vantrel.App/window/app_run.h"
#include "agent/host/agent_command_line.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
    // Before anything can load a library: only System32 is searched, never the program's
    // folder or the current one, also when this process is the elevated agent.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    int argc = 0;
    if (wchar_t** const argv = CommandLineToArgvW(GetCommandLineW(), &argc); argv != nullptr) {
        if (vantrel::ui::is_agent_host_command_line(argc, argv)) {
            const int exit_code = vantrel::ui::run_agent_host(argv[0], vantrel::run_agent_command_line);
            LocalFree(argv);
            return exit_code;
        }
        LocalFree(argv);
    }
    return vantrel::ui::run(instance, show_command);
}
