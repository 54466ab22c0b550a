// Every page of the desktop program in a window of its own against the scripted agent and the
// past it stored, every command of the menu bar and of the row context menus driven as a user
// drives it, with what it must change, the filters and the search through their controls, and
// the column dialog's Save. The monitor snapshots are scripted in the test; the queries, the
// policies and the modules are the scripted agent's, on the real pipe names.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/local_time.h"
#include "Vantrel.App/program/recorded_agent.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/app_run.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/window_controls.h"
#include "Vantrel.App/window/window_rows.h"
#include "base/own_executable.h"
#include "support/scaffold/modal_script.h"
#include "support/temporary_folder.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/menu_view.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using win32_ui::modern::InputOrigin;
using win32_ui::modern::View;

// The scripted agent's first application, whose past it stored: six sessions and 248 flows.
constexpr char browser_key[] = "file:c:\\program files\\northwind\\browser\\app0.exe";
constexpr char browser_image[] = "C:\\Program Files\\Northwind\\Browser\\app0.exe";
constexpr char chat_key[] = "file:c:\\apps\\chat.exe";          // no display name
constexpr char pathless_key[] = "file:c:\\apps\\pathless.exe";  // neither image nor icon path
// The browser's two targets in the scripted snapshot; the first is in its stored history too.
constexpr char lan_target[] = "4:c0a8010a:0";  // 192.168.1.10
constexpr char web_target[] = "4:5db80000:0";  // 93.184.0.0

std::uint64_t process_creation_time(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::wstring clipboard_text() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The first view of the tree (pre-order) of type T that `match` accepts.
template <typename T>
T* find_view(const View& root, const std::function<bool(const T&)>& match) {
    T* found = nullptr;
    const std::function<void(View&)> visit = [&](View& view) {
        if (found != nullptr) {
            return;
        }
        if (auto* candidate = dynamic_cast<T*>(&view); candidate != nullptr && match(*candidate)) {
            found = candidate;
            return;
        }
        view.for_each_child(visit);
    };
    root.for_each_child(visit);
    return found;
}

client::ApplicationSummary application(const char* key, const char* name, const char* image) {
    client::ApplicationSummary summary;
    summary.key = key;
    summary.display_name = name;
    summary.publisher = "Northwind Ltd.";
    summary.image_path = image;
    summary.first_observed_utc100ns = current_filetime();
    summary.last_observed_utc100ns = summary.first_observed_utc100ns;
    return summary;
}

// Records what the commands hand to the shell instead of starting programs.
class RecordingShell final : public ShellActions {
public:
    void launch(HWND, const std::wstring& path) override { launched.push_back(path); }
    void show_in_folder(const std::wstring& path) override { shown.push_back(path); }
    DWORD start_elevated(HWND, const std::wstring&, const std::wstring&) override { return ERROR_CANCELLED; }

    std::vector<std::wstring> launched;
    std::vector<std::wstring> shown;
};

class PageTourTest : public ::testing::Test {
protected:
    struct Box {
        std::wstring text;
        UINT type;
    };

    static void SetUpTestSuite() { agent_ = std::make_unique<testing::RecordedAgent>(L"history --seconds 1200"); }
    static void TearDownTestSuite() { agent_.reset(); }

    PageTourTest() : application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800), actions_(worker_) {
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, agent_icon_folders());
        services_.steady_now = steady_nanoseconds;
        services_.enumerate_interfaces = [] { return client::enumerate_network_interfaces(); };
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key(), settings_key() + L"\\Fallback");
        services_.settings.save_language(L"en-US");
        services_.agent = std::make_shared<QueryPipeAgentClient>();
        services_.serial_actions = &actions_;
        services_.shell_actions = &shell_;
        // Questions are answered Yes; every box is recorded and none blocks the test.
        services_.message_box = [this](HWND, const std::wstring& text, const std::wstring&, UINT type) {
            boxes_.push_back({text, type});
            return (type & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
        };
        self_.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId()));
    }
    ~PageTourTest() override {
        windows_.reset();
        worker_.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, settings_key().c_str());
    }

    static std::wstring settings_key() {
        return L"Software\\Kelvarix\\VantrelTests\\Tour" + std::to_wstring(GetCurrentProcessId());
    }

    std::wstring text_of(const wchar_t* key) const { return text(application_, key); }
    testing::RecordedAgent& agent() { return *agent_; }

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::state_wait_limit) {
        return testing::pump_until(*windows_, done, limit);
    }
    void settle() { pump_until({}, 300ms); }

    // Three applications and the browser's flows to two targets from this test's own process,
    // which runs under a parent the agent does not know, beside a process that has exited.
    runtime::MonitorSnapshot tour_snapshot() const {
        runtime::MonitorSnapshot snapshot;
        snapshot.state = runtime::MonitorState::monitoring;
        snapshot.applications = {application(browser_key, "Northwind Browser", browser_image),
                                 application(chat_key, "", "C:\\Apps\\chat.exe"),
                                 application(pathless_key, "Pathless", "")};
        snapshot.applications[0].receive_rate = 4096;
        snapshot.applications[0].target_count = 2;
        snapshot.applications[0].connection_count = 2;
        snapshot.application_count = 3;
        auto flows = std::make_shared<std::vector<client::FlowRecord>>();
        for (const auto& [id, remote, port] : {std::tuple{1u, "c0a8010a", 443}, std::tuple{2u, "5db80000", 80},
                                               std::tuple{3u, "c0a8010a", 8443}, std::tuple{4u, "c0a8010b", 443}}) {
            client::FlowRecord flow;
            flow.id = id;
            flow.processId = GetCurrentProcessId();
            flow.creationTime100ns = process_creation_time(self_.get());
            flow.application = browser_key;
            if (id == 4) {
                if (!exited_) {
                    continue;
                }
                // The exited process's last flow, which puts it in the process tree.
                flow.processId = GetProcessId(exited_.get());
                flow.creationTime100ns = process_creation_time(exited_.get());
                flow.application = chat_key;
                flow.endedUtc100ns = current_filetime();
            }
            flow.local = {4, "c0a80114", 0, static_cast<std::uint16_t>(50000 + id), ""};
            flow.remote = {4, remote, 0, static_cast<std::uint16_t>(port), ""};
            flow.protocol = 6;
            flow.bytesReceived = 1000 * id;
            flow.startedUtc100ns = current_filetime();
            flow.lastActivityUtc100ns = flow.startedUtc100ns;
            flows->push_back(flow);
        }
        snapshot.flows = std::move(flows);
        snapshot.flow_count = snapshot.flows->size();
        auto processes = std::make_shared<std::vector<client::ProcessDescriptorRecord>>();
        const auto add = [&](std::uint32_t id, std::uint64_t created, std::uint32_t parent,
                             std::uint64_t parent_created, const char* key, std::string image) {
            client::ProcessDescriptorRecord process;
            process.processId = id;
            process.parentProcessId = parent;
            process.creationTime100ns = created;
            process.parentCreationTime100ns = parent_created;
            process.application = key;
            process.imagePath = std::move(image);
            process.userName = "DESKTOP\\user";
            processes->push_back(std::move(process));
        };
        const std::uint64_t self_created = process_creation_time(self_.get());
        add(GetCurrentProcessId(), self_created, 8, 1, browser_key, to_utf8(module_file_path()));
        if (exited_) {
            add(GetProcessId(exited_.get()), process_creation_time(exited_.get()), GetCurrentProcessId(), self_created,
                chat_key, "C:\\Apps\\chat.exe");
        }
        snapshot.processes = std::move(processes);
        return snapshot;
    }

    void open() {
        windows_.emplace(services_);
        ASSERT_TRUE(windows_->open_main(SW_SHOWNORMAL));
        main().apply_snapshot(tour_snapshot());
    }

    VantrelApp& main() { return *windows_->windows().front(); }

    // The open window of the page, or null.
    VantrelApp* window_of(PageKind page) { return testing::open_window_of(*windows_, page); }
    VantrelApp& wait_for_window(PageKind page) {
        VantrelApp* found = nullptr;
        EXPECT_TRUE(pump_until([&] { return (found = window_of(page)) != nullptr; })) << static_cast<int>(page);
        return found != nullptr ? *found : main();
    }

    void select(VantrelApp& window, std::uint64_t key) { ASSERT_TRUE(testing::select_row(*windows_, window, key)); }

    // Opens the popup with `open` and chooses the entry with Enter, as the keyboard does once the
    // entry has the focus. The run's other programs share this desktop, and one that takes the
    // foreground closes an open menu, as switching programs does: so the key is sent while the
    // popup is surely up, and a popup closed that way before it could be chosen is opened again.
    void choose_in(win32_ui::modern::PopupWindow& popup, const std::function<void()>& open, std::uint32_t id) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (open(); !popup.is_visible(); open()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the popup never stayed up";
            settle();
        }
        View* const content = popup.host().surface().content();
        ASSERT_NE(content, nullptr);
        auto* const item = find_view<win32_ui::modern::MenuItem>(
            *content, [id](const win32_ui::modern::MenuItem& candidate) { return candidate.command_id() == id; });
        ASSERT_NE(item, nullptr) << "no entry " << id;
        ASSERT_TRUE(item->can_activate()) << "entry " << id << " is disabled";
        ASSERT_TRUE(item->focus(win32_ui::modern::FocusOrigin::keyboard));
        testing::send_key(popup.window(), VK_RETURN);
        // Under Wine without a window manager, destroying the focused popup takes two seconds.
        ASSERT_TRUE(pump_until([&] { return !popup.is_visible(); }));
    }

    // The entry, enabled in the menu as it would open now, and its command posted as choosing
    // it posts it (without the popup, whose closing takes Wine two seconds).
    void give(VantrelApp& window, MenuKind kind, std::uint32_t id) {
        ASSERT_TRUE(entry_enabled(window, kind, id)) << "entry " << id << " is disabled";
        command(window, id);
    }

    // The menu-bar button, pressed as Space does, then the entry.
    void choose(VantrelApp& window, MenuKind kind, std::uint32_t id) {
        choose_in(
            window.menu_popup(),
            [&] { window.menu_buttons()[static_cast<std::size_t>(kind)]->activate(InputOrigin::keyboard); }, id);
    }

    // The row's context menu opened by the keyboard (the menu key), then the entry.
    void choose_on_row(VantrelApp& window, std::uint64_t key, std::uint32_t id) {
        choose_in(
            window.context_popup(),
            [&] {
                select(window, key);
                open_context_menu(window);
            },
            id);
    }

    // The same on the process tree's node, focused as the Tab key leaves it.
    void choose_on_process(VantrelApp& window, std::uint32_t process_id, std::uint32_t id) {
        choose_in(
            window.context_popup(),
            [&] {
                focus_process(window, process_id);
                open_context_menu(window);
            },
            id);
    }

    // The menu key's request for the focused or selected item's context menu.
    static void open_context_menu(VantrelApp& window) {
        SendMessageW(window.window().hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window.window().hwnd()),
                     MAKELPARAM(-1, -1));
    }

    std::optional<std::uint64_t> process_node(VantrelApp& window, std::uint32_t process_id) {
        ProcessTreeModel& model = *window.tree_model();
        const std::function<std::optional<std::uint64_t>(std::uint64_t)> search =
            [&](std::uint64_t parent) -> std::optional<std::uint64_t> {
            for (auto node = model.first_child(parent); node; node = model.next_sibling(*node)) {
                if (model.node_for(*node)->process_id == process_id) {
                    return node;
                }
                if (const auto below = search(*node)) {
                    return below;
                }
            }
            return std::nullopt;
        };
        return search(0);
    }

    void focus_process(VantrelApp& window, std::uint32_t process_id) {
        std::optional<std::uint64_t> node;
        ASSERT_TRUE(pump_until([&] { return (node = process_node(window, process_id)).has_value(); }));
        for (std::uint64_t parent = window.tree_model()->parent(*node); parent != 0;
             parent = window.tree_model()->parent(parent)) {
            window.tree_view()->set_expanded(parent, true);
        }
        win32_ui::modern::View* item = nullptr;
        ASSERT_TRUE(pump_until([&] { return (item = window.tree_view()->shown_item(*node)) != nullptr; }));
        ASSERT_TRUE(item->request_focus(win32_ui::modern::FocusOrigin::keyboard));
    }

    void command(VantrelApp& window, std::uint32_t id) { PostMessageW(window.window().hwnd(), wm_app_command, id, 0); }

    // The custom-range row's Apply button, pressed as Space does.
    void press_apply(VantrelApp& window) {
        auto* apply = find_view<win32_ui::modern::Button>(
            *window.window().host().surface().content(),
            [](const win32_ui::modern::Button& button) { return button.command_id() == 78; });
        ASSERT_NE(apply, nullptr);
        apply->activate(InputOrigin::keyboard);
    }

    bool entry_enabled(VantrelApp& window, MenuKind kind, std::uint32_t id) {
        for (const auto& entry : window.menu_entries(kind)) {
            if (entry.id == id && !entry.separator) {
                return entry.enabled;
            }
        }
        ADD_FAILURE() << "no entry " << id;
        return false;
    }

    std::wstring empty_text(VantrelApp& window) { return std::wstring(window.empty_text()->text()); }

    static inline std::unique_ptr<testing::RecordedAgent> agent_;
    win32_ui::scaffold::Application application_;
    BackgroundWorker worker_;
    SerialActions actions_;
    RecordingShell shell_;
    AppServices services_;
    std::vector<Box> boxes_;
    UniqueHandle self_;
    UniqueHandle exited_;  // a process that ran and ended, while the test holds on to it
    std::optional<PageWindows> windows_;
};

TEST_F(PageTourTest, EveryPageOpensInAWindowOfItsOwnWithItsRows) {
    open();
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 3; }));
    EXPECT_EQ(main().table_model()->rows()[0].cells[0], L"Northwind Browser");

    choose(main(), MenuKind::windows, cmd_page + 1);
    VantrelApp& processes = wait_for_window(PageKind::processes);
    EXPECT_TRUE(pump_until([&] { return process_node(processes, GetCurrentProcessId()).has_value(); }));

    choose(main(), MenuKind::windows, cmd_page + 2);
    VantrelApp& recent = wait_for_window(PageKind::recent);
    EXPECT_TRUE(pump_until([&] { return recent.table_model()->rows().size() == 200; }));  // the first page of 300
    EXPECT_TRUE(entry_enabled(recent, MenuKind::actions, cmd_load_more));

    choose(main(), MenuKind::windows, cmd_page + 3);
    VantrelApp& adapters = wait_for_window(PageKind::adapters);
    const std::size_t interfaces = client::enumerate_network_interfaces().size();
    EXPECT_TRUE(pump_until([&] { return adapters.table_model()->rows().size() == interfaces; }));

    choose(main(), MenuKind::windows, cmd_page + 4);
    VantrelApp& policies = wait_for_window(PageKind::policies);
    EXPECT_TRUE(pump_until([&] { return !policies.loading_indicator()->is_running(); }));

    choose_on_row(main(), row_key_hash(browser_key), cmd_details);
    VantrelApp& details = wait_for_window(PageKind::details);
    EXPECT_EQ(details.title(), L"Application details \u00B7 Northwind Browser \u2014 Vantrel");
    EXPECT_TRUE(pump_until([&] { return details.table_model()->rows().size() == 2; }));

    choose_on_row(details, row_key_hash(lan_target), cmd_details);
    VantrelApp& target = wait_for_window(PageKind::target);
    EXPECT_TRUE(pump_until([&] { return target.table_model()->rows().size() == 2; }));  // ports 443 and 8443

    choose(target, MenuKind::actions, cmd_history);
    VantrelApp& history = wait_for_window(PageKind::history);
    // The browser's stored flows to 192.168.1.10: two of its 244 ended ones.
    EXPECT_TRUE(pump_until([&] { return history.table_model()->rows().size() == 2; }));

    // A process opens its modules with Enter on its name: those of this test's own program.
    focus_process(processes, GetCurrentProcessId());
    testing::post_key(processes.window().hwnd(), VK_RETURN);
    VantrelApp& modules = wait_for_window(PageKind::modules);
    const std::wstring program = std::filesystem::path(module_file_path()).filename().wstring();
    EXPECT_TRUE(pump_until([&] {
        for (const TextRow& module : modules.table_model()->rows()) {
            if (_wcsicmp(module.cells[0].c_str(), program.c_str()) == 0) {
                return true;
            }
        }
        return false;
    }));

    choose(main(), MenuKind::file, cmd_settings);
    EXPECT_EQ(wait_for_window(PageKind::settings).title(), L"Settings \u2014 Vantrel");
    EXPECT_EQ(windows_->windows().size(), 10u);
}

TEST_F(PageTourTest, DetailsOnTheRecentPageOpensTheApplicationOfTheItemEveryWayItIsAskedFor) {
    open();
    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::recent));
    VantrelApp& recent = wait_for_window(PageKind::recent);
    ASSERT_TRUE(pump_until([&] { return recent.table_model()->rows().size() == 200; }));
    std::uint64_t item = 0;
    for (const TextRow& shown : recent.table_model()->rows()) {
        if (shown.cells[0] == L"Northwind Browser") {
            item = shown.key;
        }
    }
    ASSERT_NE(item, 0u);
    const auto details_shown = [&] {
        VantrelApp* details = window_of(PageKind::details);
        return details != nullptr && details->title() == L"Application details \u00B7 Northwind Browser \u2014 Vantrel";
    };
    const auto close_details = [&] {
        window_of(PageKind::details)->window().close();
        ASSERT_TRUE(pump_until([&] { return window_of(PageKind::details) == nullptr; }));
    };

    EXPECT_FALSE(entry_enabled(recent, MenuKind::actions, cmd_details));  // nothing selected yet
    select(recent, item);
    choose(recent, MenuKind::actions, cmd_details);
    ASSERT_TRUE(pump_until(details_shown));
    close_details();

    choose_on_row(recent, item, cmd_details);
    ASSERT_TRUE(pump_until(details_shown));
    close_details();

    // Enter on the row that has the keyboard focus.
    select(recent, item);
    ASSERT_TRUE(recent.table_view()
                    ->shown_row(*testing::row_index(recent, item))
                    ->request_focus(win32_ui::modern::FocusOrigin::keyboard));
    testing::post_key(recent.window().hwnd(), VK_RETURN);
    ASSERT_TRUE(pump_until(details_shown));
    close_details();

    // A double click: the window hands the table its second press as a press.
    select(recent, item);
    const win32_ui::ui::graphics::Rect bounds =
        recent.table_view()->shown_row(*testing::row_index(recent, item))->visual_bounds_in_root();
    const float scale = static_cast<float>(GetDpiForWindow(recent.window().hwnd())) / 96.0f;
    const LPARAM at = MAKELPARAM(static_cast<int>((bounds.x + 40) * scale), static_cast<int>((bounds.y + 10) * scale));
    const HWND handle = recent.window().hwnd();
    PostMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(handle, WM_LBUTTONUP, 0, at);
    PostMessageW(handle, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(handle, WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(pump_until(details_shown));
}

// Each command given as the user gives it, with what it must change: the menu-bar entries as
// their menus post them (the menus themselves are opened in the other tests), the row context
// menus opened by the keyboard. The cases run in order; what one blocks a later one restores.
TEST_F(PageTourTest, EveryMenuBarAndContextCommandDoesWhatItSays) {
    open();
    const testing::TemporaryFolder folder;
    const std::filesystem::path exported = folder.path() / L"tour.tsv";
    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::policies));
    VantrelApp& policies = wait_for_window(PageKind::policies);
    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::recent));
    VantrelApp& recent = wait_for_window(PageKind::recent);
    ASSERT_TRUE(pump_until([&] { return recent.table_model()->rows().size() == 200; }));
    choose_on_row(main(), row_key_hash(browser_key), cmd_details);
    VantrelApp& details = wait_for_window(PageKind::details);
    choose_on_row(details, row_key_hash(lan_target), cmd_details);
    VantrelApp& target = wait_for_window(PageKind::target);

    using Check = std::function<bool()>;
    const std::string application_rule =
        "vantrel-application-" + std::to_string(row_key_hash(std::string(browser_key) + browser_image));
    const std::uint64_t browser_row = row_key_hash(browser_key);
    const std::wstring browser_path = to_utf16(browser_image);
    const std::wstring program = module_file_path();
    const auto sent = [this](std::vector<std::string> texts) -> Check {
        return [this, seen = agent().request_count(), texts] { return agent().received(seen, texts); };
    };
    const auto opened = [this](PageKind page) -> Check { return [this, page] { return window_of(page) != nullptr; }; };
    const auto active = [](VantrelApp& window) -> Check {
        return [&window] { return GetActiveWindow() == window.window().hwnd(); };
    };
    const auto rows_shown = [this](PageKind page, std::size_t count) -> Check {
        return [this, page, count] {
            const VantrelApp* shown = window_of(page);
            return shown != nullptr && shown->table_model()->rows().size() == count;
        };
    };
    // The request, and then its effect on a row's badge.
    const auto sent_then_badge = [&](std::vector<std::string> texts, VantrelApp& window, std::uint64_t key,
                                     NetworkBlockState state) -> Check {
        return [request = sent(std::move(texts)), &window, key, state] {
            const TextRow* shown = testing::row_with_key(window, key);
            return request() && shown != nullptr && shown->network_state == state;
        };
    };
    const auto shell_got = [](std::vector<std::wstring>& calls, std::wstring path) -> Check {
        calls.clear();
        return [&calls, path] { return calls.size() == 1 && calls.back() == path; };
    };
    const auto copied = [](std::wstring text) -> Check {
        copy_to_clipboard(nullptr, L"before");
        return [text] { return clipboard_text() == text; };
    };

    enum class Via { file, windows, actions, help, row, process, enter };
    struct Case {
        const char* name;
        std::function<VantrelApp&()> window;
        Via via;
        std::uint32_t id;
        std::uint64_t row;             // selected first (a process id for the tree); 0: none
        std::function<Check()> check;  // taken just before the command is given
    };
    const auto on = [this](PageKind page) -> std::function<VantrelApp&()> {
        return [this, page]() -> VantrelApp& { return wait_for_window(page); };
    };
    const auto window = [](VantrelApp& fixed) -> std::function<VantrelApp&()> {
        return [&fixed]() -> VantrelApp& { return fixed; };
    };
    const auto browser_blocked = [&] {
        return sent_then_badge({"\"enableNetworkPolicy\"", application_rule}, main(), browser_row,
                               NetworkBlockState::blocked);
    };
    const auto browser_restored = [&] {
        return sent_then_badge({"\"disableNetworkPolicy\"", application_rule}, main(), browser_row,
                               NetworkBlockState::none);
    };
    const std::vector<Case> cases = {
        {"File > Refresh asks the recent page again", window(recent), Via::file, cmd_refresh, 0,
         [&]() -> Check {
             return [request = sent({"\"recentActivityRequest\""}), shown = rows_shown(PageKind::recent, 200)] {
                 return request() && shown();
             };
         }},
        {"Actions > Load more on the recent page", window(recent), Via::actions, cmd_load_more, 0,
         [&] { return rows_shown(PageKind::recent, 300); }},
        {"Actions > History of the application", window(details), Via::actions, cmd_history, 0,
         [&] {
             return sent({"\"historyRequest\"", "\"remoteFamily\":0"});
         }},
        {"Actions > Load more on the history page", on(PageKind::history), Via::actions, cmd_load_more, 0,
         [&] { return rows_shown(PageKind::history, 248); }},
        {"Actions > Back from the history page", on(PageKind::history), Via::actions, cmd_back, 0,
         [&] { return active(details); }},
        {"Windows > Target details from the history page", on(PageKind::history), Via::windows, cmd_page + 6, 0,
         [&] { return active(target); }},
        {"Windows > Application details from the history page", on(PageKind::history), Via::windows, cmd_page + 5, 0,
         [&] { return active(details); }},
        {"Windows > History asks the history page again", on(PageKind::history), Via::windows, cmd_page + 7, 0,
         [&] { return sent({"\"historyRequest\""}); }},
        {"Actions > Back from the target page", window(target), Via::actions, cmd_back, 0,
         [&] { return active(details); }},
        {"Windows > Process relationships", window(main()), Via::windows, cmd_page + 1, 0,
         [&] { return opened(PageKind::processes); }},
        {"Process context > Copy process path", on(PageKind::processes), Via::process, cmd_copy_process_path,
         GetCurrentProcessId(), [&] { return copied(program); }},
        {"Process context > Open file location", on(PageKind::processes), Via::process, cmd_process_location,
         GetCurrentProcessId(), [&] { return shell_got(shell_.shown, program); }},
        {"Enter on a process opens its modules", on(PageKind::processes), Via::enter, 0, GetCurrentProcessId(),
         [&] { return sent({"\"processModuleRequest\""}); }},
        {"Windows > Modules asks the modules page again", on(PageKind::modules), Via::windows, cmd_page + 8, 0,
         [&] { return sent({"\"processModuleRequest\""}); }},
        {"Row context > Process relationships of the application", window(main()), Via::row, cmd_processes, browser_row,
         [&]() -> Check {
             return [&] {
                 for (const auto& open : windows_->windows()) {
                     if (open->page() == PageKind::processes && open->request().application_key == browser_key) {
                         return open->title() == L"Process relationships \u00B7 Northwind Browser \u2014 Vantrel";
                     }
                 }
                 return false;
             };
         }},
        {"Actions > Open application", window(main()), Via::actions, cmd_open, browser_row,
         [&] { return shell_got(shell_.launched, browser_path); }},
        {"Row context > Copy path", window(main()), Via::row, cmd_copy_path, browser_row,
         [&] { return copied(browser_path); }},
        {"Row context > Open file location", window(main()), Via::row, cmd_location, browser_row,
         [&] { return shell_got(shell_.shown, browser_path); }},
        {"Actions > Copy path on the details page", window(details), Via::actions, cmd_copy_path, 0,
         [&] { return copied(browser_path); }},
        {"Actions > Open file location on the details page", window(details), Via::actions, cmd_location, 0,
         [&] { return shell_got(shell_.shown, browser_path); }},
        {"Row context > Block network access", window(main()), Via::row, cmd_block, browser_row, browser_blocked},
        {"Policies row context > Restore network access", window(policies), Via::row, cmd_restore,
         row_key_hash(application_rule), browser_restored},
        {"Actions > Block network access to the target", window(target), Via::actions, cmd_block_target, 0,
         [&] {
             return sent_then_badge({"\"enableNetworkPolicy\"", "\"c0a8010a\""}, target, 1, NetworkBlockState::blocked);
         }},
        {"Target row context > Restore network access", window(target), Via::row, cmd_block_target, 1,
         [&] {
             return sent_then_badge({"\"disableNetworkPolicy\"", "\"vantrel-target-"}, target, 1,
                                    NetworkBlockState::none);
         }},
        {"Actions > Block network access on the details page", window(details), Via::actions, cmd_block, 0,
         browser_blocked},
        {"Actions > Restore on the policies page", window(policies), Via::actions, cmd_restore,
         row_key_hash(application_rule), browser_restored},
        {"Windows > Adapters", window(main()), Via::windows, cmd_page + 3, 0,
         [&] { return opened(PageKind::adapters); }},
        {"File > Close on the adapters page", on(PageKind::adapters), Via::file, cmd_exit, 0,
         [&]() -> Check { return [&] { return window_of(PageKind::adapters) == nullptr; }; }},
        {"File > Settings", window(main()), Via::file, cmd_settings, 0, [&] { return opened(PageKind::settings); }},
        {"Help > About", window(main()), Via::help, cmd_about, 0,
         [&]() -> Check {
             return [&, seen = boxes_.size()] {
                 return boxes_.size() > seen && boxes_.back().text.starts_with(text_of(L"message.about"));
             };
         }},
        {"File > Export of the applications page", window(main()), Via::file, cmd_export, 0,
         [&]() -> Check {
             return [&] {
                 std::ifstream in(exported, std::ios::binary);
                 const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                 return written.find("Application\tPublisher\t") != std::string::npos &&
                        written.find("Northwind Browser\tNorthwind Ltd.\t") != std::string::npos;
             };
         }},
    };

    // The export's save dialog: the file's name typed in, then OK.
    testing::ModalScript script;
    int looks = 0;
    std::function<void()> save_as = [&] {
        const HWND dialog = FindWindowW(L"#32770", nullptr);
        if (dialog == nullptr || GetWindow(dialog, GW_OWNER) != main().window().hwnd()) {
            if (++looks < 2000) {
                script.post(save_as);  // the dialog's loop has not shown it yet
            }
            return;
        }
        SetDlgItemTextW(dialog, 1148, exported.c_str());
        SetDlgItemTextW(dialog, 1152, exported.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VantrelApp& window = c.window();
        if (c.row != 0 && c.via != Via::row && c.via != Via::process && c.via != Via::enter) {
            select(window, c.row);
        }
        settle();
        const Check done = c.check();
        if (c.id == cmd_export) {
            script.post(save_as);
        }
        switch (c.via) {
        case Via::file: give(window, MenuKind::file, c.id); break;
        case Via::windows: give(window, MenuKind::windows, c.id); break;
        case Via::actions: give(window, MenuKind::actions, c.id); break;
        case Via::help: give(window, MenuKind::help, c.id); break;
        case Via::row: choose_on_row(window, c.row, c.id); break;
        case Via::process: choose_on_process(window, static_cast<std::uint32_t>(c.row), c.id); break;
        case Via::enter:
            focus_process(window, static_cast<std::uint32_t>(c.row));
            testing::post_key(window.window().hwnd(), VK_RETURN);
            break;
        }
        EXPECT_TRUE(pump_until(done));
    }
}

// A command that cannot act on what is selected is disabled and, given all the same, silent.
TEST_F(PageTourTest, CommandsThatCannotActAreDisabledAndSilent) {
    open();
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 3; }));
    // An application without any path: nothing to open, show or copy.
    select(main(), row_key_hash(pathless_key));
    for (const std::uint32_t id : {cmd_open, cmd_location, cmd_copy_path}) {
        EXPECT_FALSE(entry_enabled(main(), MenuKind::actions, id)) << id;
    }
    copy_to_clipboard(nullptr, L"before");
    command(main(), cmd_copy_path);
    command(main(), cmd_open);
    settle();
    EXPECT_EQ(clipboard_text(), L"before");
    EXPECT_TRUE(shell_.launched.empty());

    // The details page of an application that has left the snapshot.
    PostMessageW(main().window().hwnd(), wm_app_open_details, static_cast<WPARAM>(row_key_hash(chat_key)), 0);
    VantrelApp& details = wait_for_window(PageKind::details);
    EXPECT_EQ(details.title(), L"Application details \u00B7 chat.exe \u2014 Vantrel");
    for (const std::uint32_t id : {cmd_open, cmd_location, cmd_copy_path}) {
        EXPECT_TRUE(entry_enabled(details, MenuKind::actions, id)) << id;
    }
    runtime::MonitorSnapshot later = tour_snapshot();
    later.applications.erase(later.applications.begin() + 1);
    main().apply_snapshot(later);
    for (const std::uint32_t id : {cmd_open, cmd_location, cmd_copy_path, cmd_block}) {
        EXPECT_FALSE(entry_enabled(details, MenuKind::actions, id)) << id;
    }
    command(details, cmd_location);
    command(details, cmd_copy_path);
    settle();
    EXPECT_EQ(clipboard_text(), L"before");
    EXPECT_TRUE(shell_.shown.empty());
    // Gone from the snapshot, the application keeps the name its row gave it, never its key.
    EXPECT_EQ(details.title(), L"Application details \u00B7 chat.exe \u2014 Vantrel");

    // The target page of an application blocked as a whole: its targets are blocked already.
    select(main(), row_key_hash(browser_key));
    command(main(), cmd_block);
    PostMessageW(main().window().hwnd(), wm_app_open_details, static_cast<WPARAM>(row_key_hash(browser_key)), 0);
    ASSERT_TRUE(pump_until([&] {
        const TextRow* shown = testing::row_with_key(main(), row_key_hash(browser_key));
        return shown != nullptr && shown->network_state == NetworkBlockState::blocked;
    }));
    VantrelApp* browser_details = nullptr;
    ASSERT_TRUE(pump_until([&] {
        for (const auto& open : windows_->windows()) {
            if (open->page() == PageKind::details && open->request().application_key == browser_key) {
                browser_details = open.get();
            }
        }
        return browser_details != nullptr;
    }));
    PostMessageW(browser_details->window().hwnd(), wm_app_open_details, static_cast<WPARAM>(row_key_hash(lan_target)),
                 0);
    VantrelApp& target = wait_for_window(PageKind::target);
    ASSERT_TRUE(pump_until([&] {
        return !target.table_model()->rows().empty() &&
               target.table_model()->rows()[0].network_state == NetworkBlockState::blocked;
    }));
    EXPECT_FALSE(entry_enabled(target, MenuKind::actions, cmd_block_target));
    const std::size_t seen = agent().request_count();
    command(target, cmd_block_target);
    pump_until({}, 1500ms);
    EXPECT_FALSE(agent().received(seen, {"\"enableNetworkPolicy\""}));

    // The policies page: an enforced rule can be restored, never retried.
    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::policies));
    VantrelApp& policies = wait_for_window(PageKind::policies);
    const std::string rule =
        "vantrel-application-" + std::to_string(row_key_hash(std::string(browser_key) + browser_image));
    select(policies, row_key_hash(rule));
    EXPECT_TRUE(entry_enabled(policies, MenuKind::actions, cmd_restore));
    EXPECT_FALSE(entry_enabled(policies, MenuKind::actions, cmd_retry));
    command(policies, cmd_restore);
    EXPECT_TRUE(pump_until([&] { return agent().received(seen, {"\"disableNetworkPolicy\"", rule}); }));
    EXPECT_TRUE(pump_until([&] {
        const TextRow* shown = testing::row_with_key(main(), row_key_hash(browser_key));
        return shown != nullptr && shown->network_state == NetworkBlockState::none;
    }));
}

// The page says why it is empty: the agent's reason for a process it could not read, or its
// own words for a filter, a range or a search that leaves nothing.
TEST_F(PageTourTest, AnAnswerWithAReasonShowsItAndAnEmptyPageSaysWhy) {
    // A program that starts and ends at once (without arguments it prints its usage).
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    std::wstring command_line = L"\"" + testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM) + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &started));
    CloseHandle(started.hThread);
    exited_.reset(started.hProcess);
    ASSERT_EQ(WaitForSingleObject(exited_.get(), 30000), WAIT_OBJECT_0);
    open();

    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::processes));
    VantrelApp& processes = wait_for_window(PageKind::processes);
    focus_process(processes, GetProcessId(exited_.get()));
    testing::post_key(processes.window().hwnd(), VK_RETURN);
    VantrelApp& modules = wait_for_window(PageKind::modules);
    ASSERT_TRUE(pump_until([&] { return !empty_text(modules).empty(); }));
    EXPECT_EQ(empty_text(modules), L"The process is no longer running.");
    EXPECT_TRUE(modules.table_model()->rows().empty());
    EXPECT_TRUE(boxes_.empty()) << "an answer, not a failure";

    // A range in the past on the applications page, typed into its row and applied.
    ASSERT_TRUE(testing::choose_item(main().window().hwnd(), 61, 6));
    ASSERT_TRUE(pump_until([&] { return main().custom_range_row() != nullptr; }));
    ASSERT_TRUE(testing::type_into(main().window().hwnd(), 76, L"2001-01-01 00:00"));
    ASSERT_TRUE(testing::type_into(main().window().hwnd(), 77, L"2001-01-02 00:00"));
    press_apply(main());
    ASSERT_TRUE(pump_until([&] { return main().custom_range().has_value(); }));
    EXPECT_TRUE(main().table_model()->rows().empty());
    EXPECT_EQ(empty_text(main()), L"Nothing in this time range.");
    EXPECT_EQ(testing::chosen_item(main().window().hwnd(), 61), 6);
}

// The filters, the search and the settings through their own controls.
TEST_F(PageTourTest, TheFiltersTheSearchTheRangeAndTheSettingsWorkThroughTheirControls) {
    open();
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 3; }));
    const HWND main_window = main().window().hwnd();
    ASSERT_TRUE(testing::choose_item(main_window, 63, 1));  // foreground: none of them is
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().empty(); }));
    EXPECT_EQ(empty_text(main()), L"Nothing matches this filter.");
    ASSERT_TRUE(testing::choose_item(main_window, 63, 0));
    ASSERT_TRUE(testing::choose_item(main_window, 62, 2));  // first seen in the last hour: all
    ASSERT_TRUE(testing::choose_item(main_window, 61, 6));  // custom: the range row appears
    ASSERT_TRUE(pump_until([&] { return main().custom_range_row() != nullptr; }));
    const std::uint64_t now = current_filetime();
    const std::uint64_t hour = 3600ull * 10'000'000;
    ASSERT_TRUE(testing::type_into(main().window().hwnd(), 76, format_local_time(now - hour)));
    ASSERT_TRUE(testing::type_into(main().window().hwnd(), 77, format_local_time(now + hour)));
    press_apply(main());
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 3; }));
    EXPECT_EQ(testing::chosen_item(main().window().hwnd(), 61), 6);
    ASSERT_TRUE(testing::type_into(main().window().hwnd(), 60, L"Browser"));
    EXPECT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 1; }));

    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::recent));
    VantrelApp& recent = wait_for_window(PageKind::recent);
    const HWND recent_window = recent.window().hwnd();
    ASSERT_TRUE(pump_until([&] { return recent.table_model()->rows().size() == 200; }));
    std::size_t seen = agent().request_count();
    ASSERT_TRUE(testing::choose_item(recent_window, 65, 2));  // ended sessions only
    ASSERT_TRUE(pump_until([&] {
        return agent().received(seen, {"\"recentActivityRequest\"", "\"statusFilter\":2"});
    }));
    ASSERT_TRUE(pump_until([&] { return recent.table_model()->rows().size() == 200; }));
    for (const TextRow& item : recent.table_model()->rows()) {
        EXPECT_EQ(item.cells[8], text_of(L"status.ended"));
    }
    seen = agent().request_count();
    ASSERT_TRUE(testing::choose_item(recent_window, 64, 1));  // the last 15 minutes
    ASSERT_TRUE(pump_until([&] { return agent().received(seen, {"\"recentActivityRequest\""}); }));
    EXPECT_FALSE(agent().received(seen, {"\"fromUtc100ns\":1,"}));
    EXPECT_EQ(recent.custom_range_row(), nullptr);
    ASSERT_TRUE(testing::choose_item(recent_window, 65, 0));
    ASSERT_TRUE(testing::choose_item(recent_window, 64, 0));
    ASSERT_TRUE(pump_until([&] { return recent.table_model()->rows().size() == 200; }));
    ASSERT_TRUE(testing::type_into(recent_window, 60, L"Contoso"));
    ASSERT_TRUE(pump_until([&] { return recent.table_model()->rows().size() < 200; }));
    EXPECT_FALSE(recent.table_model()->rows().empty());
    for (const TextRow& item : recent.table_model()->rows()) {
        EXPECT_NE(item.cells[0].find(L"Contoso"), std::wstring::npos) << item.cells[0];
    }

    command(main(), cmd_page + static_cast<std::uint32_t>(PageKind::policies));
    VantrelApp& policies = wait_for_window(PageKind::policies);
    ASSERT_TRUE(pump_until([&] { return !policies.loading_indicator()->is_running(); }));
    ASSERT_TRUE(testing::choose_item(policies.window().hwnd(), 66, 1));  // enabled rules: there are none
    EXPECT_TRUE(pump_until([&] { return empty_text(policies) == L"Nothing matches this filter."; }));

    command(main(), cmd_settings);
    VantrelApp& settings = wait_for_window(PageKind::settings);
    ASSERT_TRUE(testing::choose_item(settings.window().hwnd(), 90, 2));
    EXPECT_TRUE(pump_until([&] { return application_.theme_mode() == win32_ui::ui::graphics::ThemeMode::dark; }));
    ASSERT_TRUE(testing::choose_item(settings.window().hwnd(), 91, 1));
    EXPECT_TRUE(pump_until([&] { return main().title() == L"Vantrel 网络流量 \u2014 v1.0.3"; }));
    EXPECT_TRUE(pump_until([&] { return empty_text(policies) == L"没有符合此筛选条件的内容。"; }));
}

TEST_F(PageTourTest, TheColumnDialogsSaveHidesTheUntickedColumnAndKeepsEveryCell) {
    open();
    ASSERT_TRUE(pump_until([&] { return main().table_model()->rows().size() == 3; }));
    testing::ModalScript script;
    bool saved = false;
    std::function<void()> untick_publisher = [&] {
        win32_ui::scaffold::Window* dialog = application_.windows().back();
        View* content = dialog != &main().window() ? dialog->host().surface().content() : nullptr;
        auto* box = content != nullptr
                        ? find_view<win32_ui::modern::CheckBox>(
                              *content, [](const auto& candidate) { return candidate.command_id() == 1001; })
                        : nullptr;
        if (box == nullptr) {
            script.post(untick_publisher);  // the dialog is not up yet
            return;
        }
        box->activate(InputOrigin::keyboard);
        auto* save = find_view<win32_ui::modern::Button>(
            *content, [&](const auto& candidate) { return candidate.text() == text_of(L"toolbar.save"); });
        ASSERT_NE(save, nullptr);
        save->activate(InputOrigin::keyboard);
        saved = true;
    };
    script.post(untick_publisher);
    choose(main(), MenuKind::view, cmd_columns);
    ASSERT_TRUE(pump_until([&] { return saved; }));
    ASSERT_TRUE(pump_until([&] { return main().table_view()->columns().size() == 10; }));
    for (const auto& column : main().table_view()->columns()) {
        EXPECT_NE(application_.localize(column.title), text_of(L"column.publisher"));
    }
    const TextRow* browser = testing::row_with_key(main(), row_key_hash(browser_key));
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->cells.size(), 10u);
    EXPECT_EQ(browser->cells[0], L"Northwind Browser");
    EXPECT_EQ(browser->cells[1], format_rate(4096));
}

}  // namespace
}  // namespace vantrel::ui
