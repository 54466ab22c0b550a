// The desktop program's process frame: agent-host mode, single instance, shared objects and
// the UI thread's message loop.
#include "Vantrel.App/window/app_run.h"

#include <shlobj.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/frontend_instance_guard.h"
#include "Vantrel.App/window/geoip_folders.h"
#include "base/com_apartment.h"
#include "base/known_folder.h"
#include "client/agent_monitor_connection.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace vantrel::ui {
namespace {

constexpr std::uint32_t accent_color = 0x00D77800;  // COLORREF: blue 0xD7, green 0x78

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int run_user_interface(HINSTANCE instance, int show_command, const RunSeams& seams) {
    const ComApartment com;
    if (!com.usable()) {
        return 1;
    }
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    win32_ui::scaffold::Application application(win32_ui::ui::graphics::ThemeMode::system, accent_color);
    AppServices services;
    services.instance = instance;
    services.application = &application;
    services.icon_cache = std::make_shared<ApplicationIconCache>(LoadIconW(instance, MAKEINTRESOURCEW(program_icon_id)),
                                                                 agent_icon_folders());
    services.ip_intelligence =
        std::make_shared<geoip::IpIntelligence>(geoip_search_folders(system_geoip_folder_sources()));
    services.agent_refusal_wording = std::make_shared<AgentRefusalWording>(shared_string_bundle());
    services.make_session =
        seams.make_session ? seams.make_session : agent_session_factory(services.agent_refusal_wording);
    services.enumerate_interfaces =
        seams.enumerate_interfaces ? seams.enumerate_interfaces : [] { return client::enumerate_network_interfaces(); };
    services.steady_now = steady_nanoseconds;
    services.agent = seams.agent ? seams.agent : std::make_shared<QueryPipeAgentClient>();
    // The serial worker outlives every window; at exit it waits a bounded time for a
    // running operation (a hung agent cannot hold the program open) and drops the rest.
    BackgroundWorker worker;
    SerialActions serial_actions(worker);
    services.serial_actions = &serial_actions;
    Win32ShellActions shell;
    services.shell_actions = &shell;

    int exit_code = 2;
    {
        PageWindows windows(services);
        if (windows.open_main(show_command)) {
            if (seams.started) {
                seams.started(windows);
            }
            exit_code = run_message_loop(windows, [](MSG& message) { return GetMessageW(&message, nullptr, 0, 0); });
        }
    }
    worker.stop();
    return exit_code;
}

}  // namespace

AppServices::SessionFactory agent_session_factory(std::shared_ptr<const AgentRefusalWording> wording) {
    return [wording = std::move(wording)](runtime::MonitorSession::Callback callback) {
        runtime::MonitorDependencies dependencies = runtime::default_dependencies(AgentRefusalWording::texts(wording));
        dependencies.report = [write = std::move(dependencies.report)](std::string_view text) {
            win32_ui::platform::count_swallowed_exception();
            write(text);
        };
        return std::make_unique<runtime::MonitorSession>(std::move(callback), std::move(dependencies),
                                                         runtime::MonitorSessionDelays{});
    };
}

std::vector<std::wstring> agent_icon_folders() {
    try {
        const std::wstring local = known_folder_path(CSIDL_LOCAL_APPDATA);
        return {local + L"\\Vantrel\\Cache\\Icons", local + L"\\Vantrel\\Data\\HistoryIcons"};
    } catch (const std::exception&) {
        return {};
    }
}

int run_message_loop(PageWindows& windows, const std::function<BOOL(MSG&)>& get_message) {
    MSG message{};
    for (;;) {
        const BOOL got = get_message(message);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got == -1) {
            return 1;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        windows.prune_closed_windows();
    }
}

bool is_agent_host_command_line(int argc, const wchar_t* const* argv) noexcept {
    return argc == 2 && argv != nullptr && argv[1] != nullptr && std::wstring_view(argv[1]) == L"--agent-host";
}

int run_agent_host(const wchar_t* program, const std::function<int(int, wchar_t**)>& run_agent) {
    std::wstring first(program);
    std::wstring serve(L"--serve");
    wchar_t* arguments[] = {first.data(), serve.data(), nullptr};
    return run_agent(2, arguments);
}

int run(HINSTANCE instance, int show_command, const RunSeams& seams) {
    FrontendInstanceGuard guard;
    switch (guard.acquire(seams.mutex_name)) {
    case FrontendInstanceGuard::State::already_running:
        if (seams.show_already_running) {
            seams.show_already_running();
        }
        return 0;
    case FrontendInstanceGuard::State::failed: return 1;
    case FrontendInstanceGuard::State::created: break;
    }
    const int exit_code = run_user_interface(instance, show_command, seams);
    guard.release();
    return exit_code;
}

}  // namespace vantrel::ui
