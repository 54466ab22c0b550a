// The desktop program's process frame: which mode a command line asks for, and the user
// interface from the single-instance guard through the message loop to the clean-up.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vantrel.App/window/page_windows.h"

namespace vantrel::ui {

// The agent's icon folders, the only places the icon cache decodes icon files from; none when
// the local application data folder is unknown.
std::vector<std::wstring> agent_icon_folders();

// True for exactly two arguments whose second is "--agent-host" (same case, same length).
bool is_agent_host_command_line(int argc, const wchar_t* const* argv) noexcept;

// The agent's "--serve" with the program's own first argument; its exit code.
int run_agent_host(const wchar_t* program, const std::function<int(int, wchar_t**)>& run_agent);

// The UI thread's loop over `get_message` (GetMessageW for the thread's windows) until WM_QUIT:
// the quit code, or 1 when getting a message fails (-1: the message is then not filled in, so
// no wParam of it means anything). Prunes closed windows after every message.
int run_message_loop(PageWindows& windows, const std::function<BOOL(MSG&)>& get_message);

// The live agent link of the main window: the session on the agent's pipe and service with
// the default delays, wording why the service stopped with `wording`; what it cannot
// publish goes to the debugger's output and counts among the exceptions the desktop swallowed.
AppServices::SessionFactory agent_session_factory(std::shared_ptr<const AgentRefusalWording> wording);

// What `run` uses of the system that tests replace.
struct RunSeams {
    std::wstring mutex_name;  // empty: the default name
    std::function<void()> show_already_running = [] {
        MessageBoxW(nullptr, L"Vantrel is already running. Close the existing frontend first.", L"Vantrel",
                    MB_ICONINFORMATION | MB_SETFOREGROUND);
    };
    AppServices::SessionFactory make_session;                                         // empty: the default agent link
    std::function<std::vector<client::NetworkInterfaceInfo>()> enumerate_interfaces;  // empty: the system's
    std::shared_ptr<const AgentClient> agent;                                         // empty: the agent's query pipe
    // Called once the main window shows, before the loop (tests drive the windows from here).
    std::function<void(PageWindows&)> started;
};

// The user interface. Exit codes: 0 at a normal end or with another instance running; 1 when
// the guard or COM fails, or the message loop fails; 2 when the main window cannot be made.
int run(HINSTANCE instance, int show_command, const RunSeams& seams = {});

}  // namespace vantrel::ui
