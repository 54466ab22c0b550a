// Runs Vantrel.App.exe as a user would, against the scripted agent on the real pipe names:
// the live main window in pictures (found by either of its titles), the end of the program
// whatever the agent does, the single instance and the agent-host mode; and the program's
// windows in this process against the same agent, for the pages no menu opens yet and for what
// the status bar says of a hung agent and of the agent's history database.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Vantrel.App/operations/agent_client.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/app_run.h"
#include "Vantrel.App/window/message_pump.h"
#include "base/agent_endpoints.h"
#include "base/unique_handle.h"
#include "support/agent/fixture_programs.h"
#include "support/agent/test_pipe_client.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t main_title[] = L"Vantrel \u2014 v1.0.3";
// The main window's titles in Chinese and English, joined as build.sh gives them to the capture
// tool: the user's stored language decides which one the window has.
constexpr wchar_t either_main_title[] = L"Vantrel \u7f51\u7edc\u6d41\u91cf \u2014 v1.0.3|Vantrel \u2014 v1.0.3";
constexpr DWORD patience_ms = 60000;  // a safety net only: a program that never ends fails the test

// A program started by the test; ended by the test if it is still running at the end.
class ChildProcess {
public:
    ChildProcess(const std::wstring& program, const std::wstring& arguments) {
        std::wstring command_line = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &created)) {
            throw std::runtime_error("CreateProcessW failed");
        }
        CloseHandle(created.hThread);
        process_.reset(created.hProcess);
    }
    ~ChildProcess() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), 5000);
        }
    }

    // The exit code, or none when the program is still running after `limit`.
    std::optional<DWORD> wait(std::chrono::milliseconds limit = std::chrono::milliseconds(patience_ms)) {
        if (WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
};

std::wstring app_program() {
    return testing::fixture_program(VANTREL_APP_PROGRAM);
}

std::wstring quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

HWND wait_for_window(const wchar_t* title, const wchar_t* window_class = nullptr,
                     std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const HWND window = FindWindowW(window_class, title); window != nullptr && IsWindowVisible(window)) {
            return window;
        }
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<DWORD> capture(const std::wstring& png, const std::wstring& titles = main_title) {
    ChildProcess tool(testing::fixture_program(VANTREL_WINDOW_CAPTURE_PROGRAM), quoted(titles) + L" " + quoted(png));
    return tool.wait(30s);
}

TEST(AppProgramTest, TheMainWindowFollowsABusyAgentAndItsRatesChange) {
    ChildProcess agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"busy --seconds 90");
    ASSERT_NO_THROW(testing::wait_for_listening_server(monitor_pipe_name));
    ChildProcess app(app_program(), L"");
    const HWND window = wait_for_window(main_title);
    ASSERT_NE(window, nullptr);
    // The snapshot, the icons and a few deltas: a picture of the rows is no longer almost blank.
    const auto captured_rows = [](const wchar_t* png, const std::wstring& titles) {
        for (const auto give_up = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < give_up;) {
            if (capture(png, titles) == 0u && file_bytes(png).size() > 10000u) {
                return true;
            }
            std::this_thread::sleep_for(500ms);
        }
        return false;
    };
    ASSERT_TRUE(captured_rows(L"app-busy-1.png", main_title));
    const std::string first = file_bytes("app-busy-1.png");
    // The rates change: a later picture differs.
    bool changed = false;
    for (int attempt = 0; attempt < 60 && !changed; ++attempt) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(captured_rows(L"app-busy-2.png", either_main_title)) << "by either of its titles";
        changed = file_bytes("app-busy-2.png") != first;
    }
    EXPECT_TRUE(changed);

    // Exit, as the File menu sends it (closing only hides the main window to its icon). The time
    // limit is the hang test's; here the busy stream must not keep the program alive.
    PostMessageW(window, WM_APP + 0x315, 4003, 0);
    EXPECT_EQ(app.wait(), 0u);
}

TEST(AppProgramTest, TheProcessesPageShowsTheBusyAgentsProcesses) {
    ChildProcess agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"busy --seconds 60");
    ASSERT_NO_THROW(testing::wait_for_listening_server(monitor_pipe_name));
    win32_ui::scaffold::Application application(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800);
    application.set_locale(L"en-US");
    ui::AppServices services;
    services.instance = GetModuleHandleW(nullptr);
    services.application = &application;
    services.icon_cache = std::make_shared<ui::ApplicationIconCache>(nullptr, ui::agent_icon_folders());
    services.make_session =
        ui::agent_session_factory(std::make_shared<ui::AgentRefusalWording>(ui::shared_string_bundle()));
    services.steady_now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    ui::PageWindows windows(services);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    ui::PageRequest processes;
    processes.page = ui::PageKind::processes;
    windows.open_page_window(std::move(processes));
    ASSERT_EQ(windows.windows().size(), 2u);
    ui::VantrelApp& page = *windows.windows()[1];

    // Every scripted application runs one process under a parent the agent does not know.
    const auto top_level_processes = [&] {
        std::size_t count = 0;
        for (auto node = page.tree_model()->first_child(0); node; node = page.tree_model()->next_sibling(*node)) {
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(testing::pump_until(
        windows, [&] { return top_level_processes() == 50; }, 20s));
    testing::pump_until(windows, {}, 3s);  // the icons and a few deltas
    EXPECT_FALSE(page.tree_view()->rows().empty());

    // Cascaded, the window reaches past the screen's edge, and Wine copies nothing of a screen
    // area that does: it moves to the screen's corner and paints there first.
    SetWindowPos(page.window().hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    testing::pump_until(windows, {}, 1s);
    const auto picture = testing::capture_client_area(page.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-processes-busy.png", *picture), S_OK);
}

TEST(AppProgramTest, ExitEndsTheProgramWithinSecondsWhileTheAgentHangs) {
    ChildProcess agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"hang --seconds 90");
    ASSERT_NO_THROW(testing::wait_for_listening_server(monitor_pipe_name));
    ChildProcess app(app_program(), L"");
    const HWND window = wait_for_window(main_title);
    ASSERT_NE(window, nullptr);
    std::this_thread::sleep_for(3s);  // the session sits in its read of the first snapshot

    // A second frontend says so and ends without a window of its own.
    ChildProcess second(app_program(), L"");
    const HWND notice = wait_for_window(L"Vantrel", L"#32770");
    ASSERT_NE(notice, nullptr);
    PostMessageW(notice, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(second.wait(10s), 0u);
    EXPECT_EQ(FindWindowExW(nullptr, window, nullptr, main_title), nullptr);

    // Closing only hides the main window while its notification-area icon exists.
    PostMessageW(window, WM_CLOSE, 0, 0);
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         IsWindowVisible(window) && std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(app.wait(0s), std::nullopt);

    // Exit, as the icon's menu and the File menu send it: the icon goes, then the program,
    // though the agent still hangs.
    PostMessageW(window, WM_APP + 0x315, 4003, 0);
    EXPECT_EQ(app.wait(60s), 0u);
}

// The program's windows in this process on the live link to the scripted agent, with every
// publication of the session recorded (the windows' hand-off keeps only the newest) and every
// message box answered No and recorded.
class LiveDesktop {
public:
    LiveDesktop() : application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800) {
        application_.set_locale(L"en-US");
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ui::ApplicationIconCache>(nullptr, ui::agent_icon_folders());
        services_.agent = std::make_shared<ui::QueryPipeAgentClient>();
        services_.shell_actions = &shell_;
        services_.message_box = [this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            const std::lock_guard lock(mutex_);
            boxes_.push_back(text);
            return IDNO;
        };
        services_.steady_now = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        const ui::AppServices::SessionFactory live =
            ui::agent_session_factory(std::make_shared<ui::AgentRefusalWording>(ui::shared_string_bundle()));
        services_.make_session = [this, live](runtime::MonitorSession::Callback callback) {
            return live([this, callback = std::move(callback)](const runtime::MonitorSnapshot& snapshot) {
                {
                    const std::lock_guard lock(mutex_);
                    published_.push_back(snapshot.state);
                    offered_ = offered_ || snapshot.offer_elevated_start;
                }
                callback(snapshot);
            });
        };
        windows_.emplace(services_);
    }

    ui::PageWindows& windows() { return *windows_; }
    ui::VantrelApp& main() { return *windows_->windows().front(); }
    std::wstring state_text() { return std::wstring(main().status_labels()[0]->text()); }
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::state_wait_limit) {
        return testing::pump_until(*windows_, done, limit);
    }

    std::vector<runtime::MonitorState> published() const {
        const std::lock_guard lock(mutex_);
        return published_;
    }
    bool offered() const {
        const std::lock_guard lock(mutex_);
        return offered_;
    }
    std::vector<std::wstring> boxes() const {
        const std::lock_guard lock(mutex_);
        return boxes_;
    }

private:
    // Starts nothing: an elevated agent is never to be offered here.
    class NoShell final : public ui::ShellActions {
    public:
        void launch(HWND, const std::wstring&) override {}
        void show_in_folder(const std::wstring&) override {}
        DWORD start_elevated(HWND, const std::wstring&, const std::wstring&) override { return ERROR_CANCELLED; }
    };

    win32_ui::scaffold::Application application_;
    NoShell shell_;
    ui::AppServices services_;
    mutable std::mutex mutex_;
    std::vector<runtime::MonitorState> published_;
    bool offered_ = false;
    std::vector<std::wstring> boxes_;
    std::optional<ui::PageWindows> windows_;  // last: its windows go first
};

// The agent answers the hello and then says nothing, holding its pipe: the main window says it
// stopped answering, and neither calls it unavailable nor asks to start another agent elevated,
// however many times the session tries again.
TEST(AppProgramTest, TheMainWindowSaysAHungAgentStoppedAnsweringAndOffersNoElevation) {
    ChildProcess agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"hang --seconds 120");
    ASSERT_NO_THROW(testing::wait_for_listening_server(monitor_pipe_name));
    LiveDesktop desktop;
    ASSERT_TRUE(desktop.windows().open_main(SW_SHOWNORMAL));
    ASSERT_TRUE(desktop.pump_until([&] { return desktop.state_text().starts_with(L"The agent stopped answering"); }));
    EXPECT_EQ(std::wstring(desktop.main().empty_text()->text()), L"Nothing to show: the agent stopped answering.");
    // Three more attempts on the held pipe, each said the same way.
    const auto not_answering = [&] {
        const std::vector<runtime::MonitorState> states = desktop.published();
        return std::count(states.begin(), states.end(), runtime::MonitorState::unresponsive);
    };
    ASSERT_TRUE(desktop.pump_until([&] { return not_answering() >= 4; }));
    const std::vector<runtime::MonitorState> states = desktop.published();
    EXPECT_EQ(std::count(states.begin(), states.end(), runtime::MonitorState::unavailable), 0);
    EXPECT_EQ(std::count(states.begin(), states.end(), runtime::MonitorState::waiting), 1)
        << "one hello, then a held pipe";
    EXPECT_FALSE(desktop.offered());
    EXPECT_TRUE(desktop.boxes().empty());
    EXPECT_TRUE(desktop.state_text().starts_with(L"The agent stopped answering"));
    SetWindowPos(desktop.main().window().hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    desktop.pump_until({}, 1s);
    const auto picture = testing::capture_client_area(desktop.main().window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-hung-agent.png", *picture), S_OK);
}

// An agent that salvaged a damaged history at its start: while it prepares the history the
// status bar says so and the history page gives that as its reason; once the history works,
// the status bar tells the salvage and the history page fills by itself.
TEST(AppProgramTest, TheDesktopFollowsTheAgentPreparingItsHistoryAndTellsItsSalvage) {
    ChildProcess agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"salvaged --seconds 120");
    ASSERT_NO_THROW(testing::wait_for_listening_server(monitor_pipe_name));
    LiveDesktop desktop;
    ASSERT_TRUE(desktop.windows().open_main(SW_SHOWNORMAL));
    const auto notice = [&] { return std::wstring(desktop.main().storage_label()->text()); };
    ASSERT_TRUE(desktop.pump_until([&] { return notice() == L"History is being prepared\u2026"; }));
    EXPECT_EQ(desktop.state_text(), L"Monitoring network activity");
    ASSERT_FALSE(desktop.main().snapshot().applications.empty());
    ui::PageRequest history;
    history.page = ui::PageKind::history;
    history.application_key = desktop.main().snapshot().applications.front().key;
    desktop.windows().open_page_window(std::move(history));
    ASSERT_EQ(desktop.windows().windows().size(), 2u);
    ui::VantrelApp& page = *desktop.windows().windows()[1];
    const std::wstring preparing = L"The history is being prepared; this page fills in once it is ready.";
    // Unless the history came ready first, the page says why it is empty.
    ASSERT_TRUE(desktop.pump_until(
        [&] { return std::wstring(page.empty_text()->text()) == preparing || !page.table_model()->rows().empty(); }));
    const std::wstring salvaged =
        L"Damaged history salvaged: 60,077 rows carried over, 214 left out; the damaged file is kept at "
        L"C:\\Users\\user\\AppData\\Local\\Vantrel\\Data\\vantrel.db.corrupt-1";
    EXPECT_TRUE(desktop.pump_until([&] { return notice() == salvaged; }));
    EXPECT_TRUE(desktop.pump_until([&] { return !page.table_model()->rows().empty(); }));
    EXPECT_TRUE(desktop.boxes().empty());
    SetWindowPos(desktop.main().window().hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    desktop.pump_until({}, 1s);
    const auto picture = testing::capture_client_area(desktop.main().window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-storage-salvage.png", *picture), S_OK);
}

TEST(AppProgramTest, TheAgentHostModeEndsWithTheAgentsExitCode) {
    // An instance mutex someone else created first makes the live agent fail at its start.
    // (A pipe name someone else holds no longer does: the agent waits for it.)
    const UniqueHandle squatter(CreateMutexW(nullptr, FALSE, L"Global\\Vantrel.Agent.v1"));
    ASSERT_TRUE(squatter);
    ChildProcess agent(testing::fixture_program(VANTREL_AGENT_PROGRAM), L"--serve");
    const std::optional<DWORD> agent_code = agent.wait();
    ChildProcess host(app_program(), L"--agent-host");
    const std::optional<DWORD> host_code = host.wait();
    ASSERT_TRUE(agent_code.has_value());
    EXPECT_EQ(*agent_code, 1u);
    EXPECT_EQ(host_code, agent_code);
}

}  // namespace
}  // namespace vantrel
