// Commands in real page windows: the menu bar and its drop-downs, language and theme switching
// every open window and kept under the test's own settings key, the custom-range row, the
// notification-area icon (against a recording shell) and a language change under an open box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/local_time.h"
#include "Vantrel.App/window/main_window_tray.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/page_windows.h"
#include "Vantrel.App/window/window_controls.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"
#include "support/scaffold/modal_script.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/widget.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using win32_ui::ui::graphics::ThemeMode;

constexpr wchar_t chinese_main_title[] = L"Vantrel 网络流量 \u2014 v1.0.3";

bool pump_until(PageWindows& windows, const std::function<bool()>& done,
                std::chrono::milliseconds limit = testing::state_wait_limit) {
    return testing::pump_until(windows, done, limit);
}

// Lets every posted message of the moment run.
void settle(PageWindows& windows) {
    pump_until(windows, nullptr, 300ms);
}

// Out of the screen's way (minimising does not hide a window on this display).
void move_away(VantrelApp& window) {
    SetWindowPos(window.window().hwnd(), nullptr, 4000, 4000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class RecordingShell final : public win32_ui::scaffold::ShellNotify {
public:
    bool notify(DWORD message, NOTIFYICONDATAW&) override {
        messages.push_back(message);
        return true;
    }
    std::vector<DWORD> messages;
};

client::ApplicationSummary summary(const char* key, const char* name, std::uint64_t last_seen) {
    client::ApplicationSummary application;
    application.key = key;
    application.display_name = name;
    application.image_path = std::string(key).substr(5);
    application.first_observed_utc100ns = last_seen;
    application.last_observed_utc100ns = last_seen;
    return application;
}

class PageCommandsTest : public ::testing::Test {
protected:
    PageCommandsTest()
        : settings_key_(L"Software\\Kelvarix\\VantrelTests\\Commands" + std::to_wstring(GetCurrentProcessId())),
          application_(ThemeMode::light, 0x00D77800) {
        RegDeleteTreeW(HKEY_CURRENT_USER, settings_key_.c_str());
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
        services_.steady_now = [] { return std::int64_t{0}; };
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key_, settings_key_ + L"\\Fallback");
        services_.shell = &shell_;
        services_.message_box = [this](HWND owner, const std::wstring& text, const std::wstring&, UINT type) {
            boxes_.push_back({owner, text, type});
            return IDOK;
        };
        services_.settings.save_language(L"en-US");
        services_.settings.save_theme(ThemeMode::light);
    }
    ~PageCommandsTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, settings_key_.c_str()); }

    void command(VantrelApp& window, std::uint32_t id) { PostMessageW(window.window().hwnd(), wm_app_command, id, 0); }

    struct Box {
        HWND owner;
        std::wstring text;
        UINT type;
    };
    std::wstring settings_key_;
    win32_ui::scaffold::Application application_;
    RecordingShell shell_;
    AppServices services_;
    std::vector<Box> boxes_;
};

TEST_F(PageCommandsTest, TheMenuBarHasFiveButtonsWithoutHostCommandsAndOpensTheFileMenu) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    for (std::size_t kind = 0; kind < main.menu_buttons().size(); ++kind) {
        win32_ui::modern::Button* button = main.menu_buttons()[kind];
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->command().has_value()) << kind;  // else the command registry disables it
        EXPECT_TRUE(button->is_activatable()) << kind;
    }
    EXPECT_EQ(main.menu_buttons()[0]->text(), L"File");
    settle(windows);
    ASSERT_TRUE(main.show_menu(MenuKind::file));
    EXPECT_TRUE(main.menu_popup().is_visible());
    settle(windows);
    // The window's client area and the drop-down below its button, in one picture of the screen.
    const auto picture = testing::capture_client_area(GetDesktopWindow());
    EXPECT_EQ(render_scene::write_opaque_png(L"commands-file-menu.png", *picture), S_OK);

    // A choice closes the drop-down and runs the command.
    command(main, cmd_settings);
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    EXPECT_FALSE(main.menu_popup().is_visible());
    EXPECT_EQ(windows.windows()[1]->page(), PageKind::settings);
}

TEST_F(PageCommandsTest, ChineseFromTheSettingsCommandSwitchesEveryWindowAndSurvivesARestart) {
    {
        PageWindows windows(services_);
        ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
        VantrelApp& main = *windows.windows().front();
        command(main, cmd_settings);
        ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
        VantrelApp& settings = *windows.windows()[1];
        EXPECT_EQ(settings.title(), L"Settings \u2014 Vantrel");
        const win32_ui::modern::Button* file_button = main.menu_buttons()[0];

        command(main, cmd_language_chinese);
        ASSERT_TRUE(pump_until(windows, [&] { return main.title() == chinese_main_title; }));
        ASSERT_TRUE(pump_until(windows, [&] { return settings.title() != L"Settings \u2014 Vantrel"; }));
        EXPECT_EQ(settings.title(), L"设置 \u2014 Vantrel");
        EXPECT_NE(main.menu_buttons()[0], file_button);  // rebuilt
        EXPECT_EQ(main.menu_buttons()[0]->text(), L"文件");
        EXPECT_EQ(services_.settings.read_language(), std::optional<std::wstring>(L"zh-CN"));

        settle(windows);
        const auto settings_picture = testing::capture_client_area(settings.window().hwnd());
        EXPECT_EQ(render_scene::write_opaque_png(L"commands-settings-chinese.png", *settings_picture), S_OK);
        main.async_state()->deliver_snapshot([] {
            runtime::MonitorSnapshot snapshot;
            snapshot.state = runtime::MonitorState::monitoring;
            snapshot.applications = {summary("file:c:\\apps\\chat.exe", "Chat", current_filetime())};
            snapshot.application_count = 1;
            return snapshot;
        }());
        ASSERT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().size() == 1; }));
        move_away(settings);  // the screen is captured: nothing may cover the main window
        settle(windows);
        const auto main_picture = testing::capture_client_area(main.window().hwnd());
        EXPECT_EQ(render_scene::write_opaque_png(L"commands-main-chinese.png", *main_picture), S_OK);
    }
    application_.set_locale(L"en-US");
    PageWindows restarted(services_);
    ASSERT_TRUE(restarted.open_main(SW_SHOWNORMAL));
    EXPECT_EQ(restarted.windows().front()->title(), chinese_main_title);
}

TEST_F(PageCommandsTest, DarkThemeRestylesEveryWindowWithoutARebuildAndIsStored) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    command(main, cmd_page + static_cast<std::uint32_t>(PageKind::adapters));
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    const win32_ui::modern::Button* file_button = main.menu_buttons()[0];

    command(*windows.windows()[1], cmd_theme_dark);
    ASSERT_TRUE(pump_until(windows, [&] { return application_.theme_mode() == ThemeMode::dark; }));
    settle(windows);
    EXPECT_EQ(main.menu_buttons()[0], file_button);  // not rebuilt
    EXPECT_TRUE(application_.palette().dark);
    EXPECT_EQ(services_.settings.read_theme(), ThemeMode::dark);
    DWORD stored = 0;
    DWORD size = sizeof(stored);
    ASSERT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, settings_key_.c_str(), L"Theme", RRF_RT_REG_DWORD, nullptr, &stored, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(stored, 2u);
    move_away(*windows.windows()[1]);
    settle(windows);
    const auto picture = testing::capture_client_area(main.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"commands-main-dark.png", *picture), S_OK);
}

TEST_F(PageCommandsTest, AnAppliedRangeBelongsToItsComboAndEndsWithItsWholeLastMinute) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot([] {
        runtime::MonitorSnapshot snapshot;
        snapshot.applications = {summary("file:c:\\apps\\old.exe", "Old", 1),
                                 summary("file:c:\\apps\\new.exe", "New", 0)};
        std::uint64_t first_seen = 0;
        std::uint64_t last_active = 0;
        parse_local_time(L"2024-03-05 06:44", first_seen);
        parse_local_time(L"2024-03-05 07:04", last_active);
        snapshot.applications[1].first_observed_utc100ns = first_seen + 10 * units_per_second;
        snapshot.applications[1].last_observed_utc100ns = last_active + 30 * units_per_second;
        return snapshot;
    }());
    settle(windows);
    EXPECT_EQ(main.table_model()->rows().size(), 2u);
    EXPECT_EQ(main.custom_range_row(), nullptr);

    // Choosing "custom" in the first combo before any range: nothing passes, the row shows.
    ASSERT_TRUE(testing::choose_item(main.window().hwnd(), 61, 6));
    ASSERT_TRUE(pump_until(windows, [&] { return main.custom_range_row() != nullptr; }));
    EXPECT_EQ(main.time_range(), 6);
    EXPECT_TRUE(main.table_model()->rows().empty());

    const HWND from = testing::find_control(main.window().hwnd(), 76);
    const HWND to = testing::find_control(main.window().hwnd(), 77);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    SetWindowTextW(from, L"2024-03-05 07:05");
    SetWindowTextW(to, L"2024-03-05 07:04");  // before the start
    main.apply_custom_range();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].owner, main.window().hwnd());
    EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_FALSE(main.custom_range().has_value());

    // "07:04 to 07:04" is the whole of that minute, and only the last-activity filter's.
    SetWindowTextW(from, L"2024-03-05 07:04");
    main.apply_custom_range();
    ASSERT_TRUE(main.custom_range().has_value());
    EXPECT_EQ(main.time_range(), 6);
    EXPECT_EQ(main.second_time_range(), 0);
    EXPECT_FALSE(main.first_seen_range().has_value());
    settle(windows);
    ASSERT_NE(main.custom_range_row(), nullptr);
    ASSERT_EQ(main.table_model()->rows().size(), 1u);  // active at 07:04:30, first seen at 06:44
    EXPECT_EQ(main.table_model()->rows()[0].cells[0], L"New");
    EXPECT_EQ(SendMessageW(testing::find_control(main.window().hwnd(), 62), CB_GETCURSEL, 0, 0), 0);

    const CustomRange applied = *main.custom_range();
    SetWindowTextW(testing::find_control(main.window().hwnd(), 76), L"not a time");
    main.apply_custom_range();
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(main.custom_range(), applied);

    // A range applied while the first-observed combo shows "custom" is that combo's.
    ASSERT_TRUE(testing::choose_item(main.window().hwnd(), 62, 6));
    ASSERT_TRUE(pump_until(windows, [&] { return main.second_time_range() == 6; }));
    settle(windows);
    SetWindowTextW(testing::find_control(main.window().hwnd(), 76), L"2024-03-05 06:40");
    SetWindowTextW(testing::find_control(main.window().hwnd(), 77), L"2024-03-05 06:44");
    main.apply_custom_range();
    ASSERT_TRUE(main.first_seen_range().has_value());
    EXPECT_EQ(main.custom_range(), applied);
    settle(windows);
    ASSERT_EQ(main.table_model()->rows().size(), 1u);  // first seen at 06:44:10
    EXPECT_EQ(main.table_model()->rows()[0].cells[0], L"New");
    // The picture is copied from the screen: after three rebuilds, have all of it painted first.
    RedrawWindow(main.window().hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pump_until(windows, nullptr, 1000ms);
    const auto picture = testing::capture_client_area(main.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"commands-custom-range.png", *picture), S_OK);
}

// A snapshot of one application whose one flow has received `received` bytes, in a new list.
runtime::MonitorSnapshot chat_traffic(std::uint64_t received) {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    snapshot.applications = {summary("file:c:\\apps\\chat.exe", "Chat", current_filetime())};
    auto flows = std::make_shared<std::vector<client::FlowRecord>>(1);
    client::FlowRecord& flow = flows->front();
    flow.id = 1;
    flow.application = "file:c:\\apps\\chat.exe";
    flow.remote = {4, "5db8d822", 0, 443, ""};
    flow.protocol = 6;
    flow.bytesReceived = received;
    snapshot.flows = std::move(flows);
    return snapshot;
}

// The details page measures its rates from one flow list to the next: the policy list handed
// over every 5 s, a search keystroke and a sort refresh the rows between two snapshots and
// leave the rates shown as they were.
TEST_F(PageCommandsTest, DetailRatesHoldThroughAPolicyListASearchAndASortBetweenSnapshots) {
    constexpr std::int64_t second = 1'000'000'000;
    std::int64_t now = 10 * second;
    services_.steady_now = [&now] { return now; };
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(chat_traffic(0));
    PageRequest request;
    request.page = PageKind::details;
    request.application_key = "file:c:\\apps\\chat.exe";
    windows.open_page_window(std::move(request));
    ASSERT_EQ(windows.windows().size(), 2u);
    VantrelApp& details = *windows.windows()[1];
    settle(windows);
    constexpr std::size_t download_rate = 4;  // without GeoIP data: ip, domain, type, protocol, rate
    const auto shown_rate = [&] {
        const std::vector<TextRow>& rows = details.table_model()->rows();
        return rows.size() == 1 ? rows[0].cells.at(download_rate) : std::wstring(L"no row");
    };

    now += second;
    main.apply_snapshot(chat_traffic(1000));
    EXPECT_EQ(shown_rate(), L"1000 B/s");

    now += second / 5;
    details.set_policies({client::NetworkPolicyRecord{}});
    EXPECT_EQ(shown_rate(), L"1000 B/s");
    now += second / 5;
    const HWND search = testing::find_control(details.window().hwnd(), 60);
    ASSERT_NE(search, nullptr);
    SetWindowTextW(search, L"93.184");
    settle(windows);
    EXPECT_EQ(shown_rate(), L"1000 B/s");
    now += second / 5;
    details.table_model()->sort(download_rate + 1, win32_ui::modern::TableSortDirection::descending);
    EXPECT_EQ(shown_rate(), L"1000 B/s");

    // The next snapshot measures from the last one: 3000 bytes in 2 s.
    now = 13 * second;
    main.apply_snapshot(chat_traffic(4000));
    EXPECT_EQ(shown_rate(), format_rate(1500));
    move_away(main);
    settle(windows);
    const auto picture = testing::capture_client_area(details.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"commands-details-rates.png", *picture), S_OK);
}

// Explorer (800) started chat (400) and mail (404); the agent's process of pid 0 carries the
// traffic no process owns.
runtime::MonitorSnapshot processes_snapshot() {
    runtime::MonitorSnapshot snapshot = chat_traffic(100);
    snapshot.applications.push_back(summary("system:unowned-network", "Windows \u7F51\u7EDC", 0));
    auto flows = std::make_shared<std::vector<client::FlowRecord>>(*snapshot.flows);
    flows->front().processId = 400;
    flows->front().creationTime100ns = 2;
    client::FlowRecord mail = flows->front();
    mail.id = 2;
    mail.processId = 404;
    mail.creationTime100ns = 3;
    mail.application = "file:c:\\apps\\mail.exe";
    client::FlowRecord unowned = flows->front();
    unowned.id = 3;
    unowned.processId = 0;
    unowned.creationTime100ns = 0;
    unowned.application = "system:unowned-network";
    flows->push_back(mail);
    flows->push_back(unowned);
    snapshot.flows = std::move(flows);
    auto processes = std::make_shared<std::vector<client::ProcessDescriptorRecord>>();
    const auto add = [&](std::uint32_t id, std::uint64_t created, std::uint32_t parent, const char* application,
                         const char* image) {
        client::ProcessDescriptorRecord process;
        process.processId = id;
        process.parentProcessId = parent;
        process.creationTime100ns = created;
        if (parent != 0) {
            process.parentCreationTime100ns = 1;
        }
        process.application = application;
        process.imagePath = image;
        processes->push_back(std::move(process));
    };
    add(800, 1, 0, "file:c:\\windows\\explorer.exe", "C:\\Windows\\explorer.exe");
    add(400, 2, 800, "file:c:\\apps\\chat.exe", "C:\\Apps\\Chat.exe");
    add(404, 3, 800, "file:c:\\apps\\mail.exe", "C:\\Apps\\Mail.exe");
    add(0, 0, 0, "system:unowned-network", "");
    snapshot.processes = std::move(processes);
    return snapshot;
}

std::vector<std::string> process_names(ProcessTreeModel& model, std::uint64_t parent = 0) {
    std::vector<std::string> names;
    for (auto node = model.first_child(parent); node; node = model.next_sibling(*node)) {
        names.push_back(model.node_for(*node)->name);
        for (std::string& child : process_names(model, *node)) {
            names.push_back("  " + child);
        }
    }
    return names;
}

// The processes page's search box filters the tree as the user types; a found process keeps
// its parents, and the system's own entry goes by the desktop's name.
TEST_F(PageCommandsTest, TheProcessesSearchKeepsTheFoundProcessesWithTheirParents) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(processes_snapshot());
    command(main, cmd_page + static_cast<std::uint32_t>(PageKind::processes));
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    VantrelApp& processes = *windows.windows()[1];
    settle(windows);
    ASSERT_NE(processes.tree_model(), nullptr);
    // Listed as Windows lists names, letters without regard to case.
    EXPECT_EQ(process_names(*processes.tree_model()),
              (std::vector<std::string>{"explorer.exe", "  Chat.exe", "  Mail.exe", "Windows network activity"}));

    const HWND search = testing::find_control(processes.window().hwnd(), 60);
    ASSERT_NE(search, nullptr);
    SetWindowTextW(search, L"mail");
    ASSERT_TRUE(pump_until(windows, [&] { return process_names(*processes.tree_model()).size() == 2; }));
    EXPECT_EQ(process_names(*processes.tree_model()), (std::vector<std::string>{"explorer.exe", "  Mail.exe"}));
    SetWindowTextW(search, L"");
    ASSERT_TRUE(pump_until(windows, [&] { return process_names(*processes.tree_model()).size() == 4; }));
    SetWindowTextW(search, L"400");
    ASSERT_TRUE(pump_until(windows, [&] { return process_names(*processes.tree_model()).size() == 2; }));
    EXPECT_EQ(process_names(*processes.tree_model()), (std::vector<std::string>{"explorer.exe", "  Chat.exe"}));
    processes.tree_view()->set_expanded(processes.tree_model()->first_child(0).value(), true);
    move_away(main);
    settle(windows);
    const auto picture = testing::capture_client_area(processes.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"commands-processes-search.png", *picture), S_OK);
}

TEST_F(PageCommandsTest, CloseHidesTheMainWindowAndExitRemovesTheIconFirst) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    ASSERT_TRUE(main.tray().has_icon());
    ASSERT_EQ(shell_.messages.front(), static_cast<DWORD>(NIM_ADD));

    SendMessageW(main.window().hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(main.window().is_open());
    EXPECT_FALSE(IsWindowVisible(main.window().hwnd()));
    main.tray().handle_message(wm_app_tray, 0, MAKELPARAM(NIN_SELECT, tray_icon_id));
    EXPECT_TRUE(IsWindowVisible(main.window().hwnd()));

    // A secondary window's Close ends only that window.
    command(main, cmd_page + static_cast<std::uint32_t>(PageKind::adapters));
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    // Its Windows menu: its own page restores it, another page focuses the window that shows it.
    VantrelApp& adapters = *windows.windows()[1];
    command(adapters, cmd_page + static_cast<std::uint32_t>(PageKind::adapters));
    EXPECT_TRUE(testing::activates(windows, main.window().hwnd(), [&] {
        command(adapters, cmd_page + static_cast<std::uint32_t>(PageKind::applications));
    })) << GetActiveWindow();
    EXPECT_EQ(windows.windows().size(), 2u);
    command(adapters, cmd_exit);
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 1; }));
    EXPECT_TRUE(main.tray().has_icon());

    command(main, cmd_exit);
    ASSERT_TRUE(pump_until(windows, [&] { return !main.window().is_open(); }));
    EXPECT_EQ(shell_.messages.back(), static_cast<DWORD>(NIM_DELETE));
    MSG quit{};
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) || quit.message == WM_QUIT);
}

TEST_F(PageCommandsTest, ALanguageChangeUnderAnOpenMessageBoxKeepsItsOwner) {
    services_.message_box = nullptr;  // the scaffold's real, modal box
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    const HWND owner = main.window().hwnd();
    testing::ModalScript script;
    bool owner_valid_inside = false;
    script.post([&] { command(main, cmd_language_chinese); });
    script.post([&] {});
    script.post([&] {
        owner_valid_inside = IsWindow(owner) && main.window().hwnd() == owner;
        const HWND box = GetActiveWindow();
        testing::post_key(box, VK_ESCAPE);
    });
    main.handle_command(cmd_about);  // returns when the box is closed
    EXPECT_TRUE(owner_valid_inside);
    ASSERT_TRUE(pump_until(windows, [&] { return main.title() == chinese_main_title; }));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// The title of the box shown last and every text it shows, in tree order.
std::vector<std::wstring> texts_of_last_box(win32_ui::scaffold::Application& application) {
    win32_ui::scaffold::Window& box = *application.windows().back();
    std::wstring title(128, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(box.hwnd(), title.data(), static_cast<int>(title.size()))));
    std::vector<std::wstring> texts{title};
    const std::function<void(win32_ui::modern::View&)> visit = [&](win32_ui::modern::View& view) {
        if (const auto* widget = dynamic_cast<const win32_ui::modern::Widget*>(&view)) {
            texts.emplace_back(widget->text());
        }
        view.for_each_child(visit);
    };
    visit(*box.host().surface().content());
    return texts;
}

bool shows(const std::vector<std::wstring>& texts, std::wstring_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(PageCommandsTest, AnOpenAboutBoxFollowsALanguageChange) {
    services_.message_box = nullptr;  // the scaffold's real, modal box
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    testing::ModalScript script;
    std::vector<std::wstring> english;
    std::vector<std::wstring> chinese;
    script.post([&] {
        english = texts_of_last_box(application_);
        main.handle_command(cmd_language_chinese);
        chinese = texts_of_last_box(application_);
        testing::post_key(application_.windows().back()->hwnd(), VK_ESCAPE);
    });
    main.handle_command(cmd_about);  // returns when the box is closed
    EXPECT_TRUE(shows(english, L"About"));
    EXPECT_TRUE(shows(english, L"TCP and UDP network monitoring for Windows.\n\nVersion 1.0.3"));
    EXPECT_TRUE(shows(chinese, L"关于"));
    EXPECT_TRUE(shows(chinese, L"适用于 Windows 的 TCP 和 UDP 网络监控。\n\n版本 1.0.3"));
    EXPECT_FALSE(shows(chinese, L"About"));
}

TEST_F(PageCommandsTest, TheColumnDialogListsThePagesColumnsAndEscapeKeepsThem) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    ASSERT_NE(main.table_view(), nullptr);
    const std::size_t shown = main.table_view()->columns().size();
    testing::ModalScript script;
    std::wstring title(64, L'\0');
    script.post([&] {});
    script.post([&] {
        const HWND dialog = GetActiveWindow();
        title.resize(static_cast<std::size_t>(GetWindowTextW(dialog, title.data(), static_cast<int>(title.size()))));
        const auto picture = testing::capture_client_area(dialog);
        EXPECT_EQ(render_scene::write_opaque_png(L"commands-columns-dialog.png", *picture), S_OK);
        testing::post_key(dialog, VK_ESCAPE);
    });
    main.handle_command(cmd_columns);  // returns when the dialog is closed
    EXPECT_EQ(title, L"Columns");
    pump_until(windows, {}, 300ms);
    EXPECT_EQ(main.table_view()->columns().size(), shown);
}

TEST_F(PageCommandsTest, AThrowingTrayOrCommandHandlerIsCountedAndTheWindowGoesOn) {
    services_.message_box = [](HWND, const std::wstring&, const std::wstring&, UINT) -> int {
        throw std::runtime_error("box failed");
    };
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    const HWND window = main.window().hwnd();
    main.tray().on_activate([] { throw std::runtime_error("tray failed"); });
    const std::uint64_t swallowed_before = win32_ui::platform::swallowed_exception_count();

    SendMessageW(window, wm_app_tray, 0, MAKELPARAM(NIN_SELECT, tray_icon_id));
    SendMessageW(window, wm_app_command, cmd_about, 0);

    EXPECT_EQ(win32_ui::platform::swallowed_exception_count(), swallowed_before + 2);
    SendMessageW(window, wm_app_command, cmd_language_chinese, 0);
    EXPECT_TRUE(pump_until(windows, [&] { return main.title() == chinese_main_title; }));
    EXPECT_TRUE(IsWindowEnabled(window));
}

// Eighty applications named in order, so that a sort by name is known and the table scrolls.
runtime::MonitorSnapshot many_applications() {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    for (int i = 0; i < 80; ++i) {
        const std::string name = (i < 10 ? "App 0" : "App ") + std::to_string(i);
        const std::string key = "file:c:\\apps\\app" + std::to_string(i) + ".exe";
        snapshot.applications.push_back(summary(key.c_str(), name.c_str(), current_filetime()));
        snapshot.applications.back().foreground_state = i % 2 == 0 ? 1 : 2;
    }
    // Listed backwards, so that the page's own order is not the sorted one.
    std::reverse(snapshot.applications.begin(), snapshot.applications.end());
    snapshot.application_count = snapshot.applications.size();
    return snapshot;
}

TEST_F(PageCommandsTest, ARebuildKeepsTheSelectionTheSortArrowAndTheScrollAndFiltersRefreshInPlace) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(many_applications());
    settle(windows);
    win32_ui::modern::LazyTable* table = main.table_view();
    table->sort_by_column(1);  // a click on the application column's header: ascending
    ASSERT_EQ(main.table_model()->rows()[0].cells[0], L"App 00");
    table->body().scroll_to_index(30);
    settle(windows);
    const std::size_t anchor = table->body().anchor_index();
    ASSERT_GE(anchor, 20u);
    table->set_selection(anchor + 2);
    const std::uint64_t selected = main.table_model()->rows()[anchor + 2].key;
    const std::wstring selected_name = main.table_model()->rows()[anchor + 2].cells[0];
    settle(windows);

    // A language change rebuilds the content: a new table that keeps all of it.
    command(main, cmd_language_chinese);
    ASSERT_TRUE(pump_until(windows, [&] { return main.table_view() != table; }));
    table = main.table_view();
    settle(windows);
    EXPECT_EQ(table->sort_column(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(table->sort_direction(), win32_ui::modern::TableSortDirection::ascending);
    EXPECT_EQ(main.table_model()->rows()[0].cells[0], L"App 00");
    ASSERT_EQ(table->selected_row(), std::optional<std::size_t>(anchor + 2));
    EXPECT_EQ(table->body().anchor_index(), anchor);
    // What the window acts on is the row it shows selected.
    command(main, cmd_details);
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    EXPECT_NE(windows.windows()[1]->title().find(selected_name), std::wstring::npos) << windows.windows()[1]->title();
    windows.windows()[1]->window().close();
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 1; }));
    // The header knows its sort: the next click turns it around.
    table->sort_by_column(1);
    EXPECT_EQ(table->sort_direction(), win32_ui::modern::TableSortDirection::descending);
    EXPECT_EQ(main.table_model()->rows()[0].cells[0], L"App 79");
    EXPECT_EQ(main.table_model()->rows()[*table->selected_row()].key, selected);

    // Filters that keep the layout refresh the rows in the table that stands.
    const win32_ui::modern::Button* file_button = main.menu_buttons()[0];
    ASSERT_TRUE(testing::choose_item(main.window().hwnd(), 63, 1));  // foreground only
    ASSERT_TRUE(testing::choose_item(main.window().hwnd(), 61, 2));  // active in the last hour
    ASSERT_TRUE(testing::choose_item(main.window().hwnd(), 62, 3));  // first seen in the last day
    settle(windows);
    EXPECT_EQ(main.menu_buttons()[0], file_button);
    EXPECT_EQ(main.table_view(), table);
    EXPECT_EQ(main.table_model()->rows().size(), 40u);

    // A rebuild that leaves the selected row out selects nothing, and nothing acts on it.
    table->set_selection(3);
    ASSERT_TRUE(table->selected_row().has_value());
    ASSERT_TRUE(testing::choose_item(main.window().hwnd(), 61, 6));  // custom, none applied: the range row
    ASSERT_TRUE(pump_until(windows, [&] { return main.custom_range_row() != nullptr; }));
    settle(windows);
    EXPECT_EQ(main.table_view()->selected_row(), std::nullopt);
    const auto actions = main.menu_entries(MenuKind::actions);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions[0].id, cmd_details);
    EXPECT_FALSE(actions[0].enabled);
    command(main, cmd_details);
    settle(windows);
    EXPECT_EQ(windows.windows().size(), 1u);
}

}  // namespace
}  // namespace vantrel::ui
