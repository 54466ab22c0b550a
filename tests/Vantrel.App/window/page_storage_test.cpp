// The agent's word on its history database in page windows: the status bar of every window
// while the history does not work and when the agent salvaged it, and the history page while the
// agent prepares it, against a scripted agent client.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Vantrel.App/operations/operation_fakes.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/page_windows.h"
#include "Vantrel.App/window/window_services.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

client::ApplicationSummary summary(const char* key, const char* name) {
    client::ApplicationSummary application;
    application.key = key;
    application.display_name = name;
    application.receive_rate = 4096;
    return application;
}

// Two applications with data, the trace active.
runtime::MonitorSnapshot busy_snapshot() {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    snapshot.applications = {summary("file:c:\\apps\\chat.exe", "Chat"), summary("file:c:\\apps\\mail.exe", "Mail")};
    snapshot.application_count = 2;
    return snapshot;
}

// The window at the screen's corner, where Wine copies all of it, painted there.
std::unique_ptr<vantrel::testing::DibSurface> capture_at_corner(PageWindows& windows,
                                                                win32_ui::scaffold::Window& window) {
    SetWindowPos(window.hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    vantrel::testing::pump_until(windows, {}, 500ms);
    return vantrel::testing::capture_client_area(window.hwnd());
}

class PageStorageTest : public ::testing::Test {
protected:
    PageStorageTest() { services_.agent = agent_; }

    win32_ui::scaffold::Application application_{win32_ui::ui::graphics::ThemeMode::light, 0x00D77800};
    std::shared_ptr<testing::ScriptedAgentClient> agent_ = std::make_shared<testing::ScriptedAgentClient>();
    AppServices services_ = vantrel::testing::basic_window_services(application_);
};

// The agent's word on its history database, as the status bar of every window shows it while
// the live stream's health says the history does not work, and the salvage once it does.
TEST_F(PageStorageTest, TheStatusBarSaysWhyTheHistoryDoesNotWorkAndShowsASalvageOnce) {
    const auto& agent = agent_;
    std::int64_t second = 0;  // the windows' steady clock
    services_.steady_now = [&] { return std::chrono::nanoseconds(std::chrono::seconds(second)).count(); };
    PageWindows windows(services_);
    VantrelApp* const opened = vantrel::testing::open_main_and(windows, PageKind::processes);
    ASSERT_NE(opened, nullptr);
    VantrelApp& main = *windows.windows().front();
    VantrelApp& other = *opened;

    const auto answer = [&](std::string_view code, std::string_view message) {
        const std::lock_guard lock(agent->mutex);
        agent->storage = {};
        agent->storage.requestId = "r";
        agent->storage.errorCode = code;
        agent->storage.errorMessage = message;
    };
    // Every storage request, whether or not it names a salvage shown; and those that name the
    // first salvage below.
    const auto asked = [&] {
        const std::lock_guard lock(agent->mutex);
        return std::count_if(agent->calls.begin(), agent->calls.end(),
                             [](const std::string& call) { return call.starts_with("storage"); });
    };
    const auto told_shown = [&] {
        const std::lock_guard lock(agent->mutex);
        return std::count(agent->calls.begin(), agent->calls.end(), "storage shown 133500000000000000");
    };
    std::uint64_t connection = 0;  // the handshakes of the monitor session
    const auto handshake = [&] {
        runtime::MonitorSnapshot snapshot;
        snapshot.state = runtime::MonitorState::waiting;
        snapshot.connection = ++connection;
        main.apply_snapshot(snapshot);
    };
    const auto live = [&](bool storage_available) {
        runtime::MonitorSnapshot snapshot = busy_snapshot();
        snapshot.storage_available = storage_available;
        snapshot.connection = connection;
        main.apply_snapshot(snapshot);
    };
    // The notice line above the status bar, the state's line unchanged.
    const auto shows = [&](VantrelApp& window, const std::wstring& text) {
        return vantrel::testing::pump_until(windows,
                                            [&] { return std::wstring(window.storage_label()->text()) == text; }) &&
               std::wstring(window.status_labels()[0]->text()) == L"Monitoring network activity";
    };
    // The main window's notice in Chinese; the window's language is then set back.
    const auto shows_in_chinese = [&](const std::wstring& text) {
        application_.set_locale(L"zh-CN");
        PostMessageW(main.window().hwnd(), wm_app_rebuild, 0, 0);
        const bool shown =
            vantrel::testing::pump_until(windows, [&] { return std::wstring(main.storage_label()->text()) == text; });
        application_.set_locale(L"en-US");
        PostMessageW(main.window().hwnd(), wm_app_rebuild, 0, 0);
        return shown;
    };
    answer("historyPreparing", "The history is being prepared: checking the database");
    handshake();
    live(false);
    EXPECT_TRUE(shows(main, L"History is being prepared\u2026"));
    EXPECT_TRUE(shows(other, L"History is being prepared\u2026"));

    // Asked again while the history does not work, every five seconds.
    answer("storageUnavailable", "Cannot write the history database: database or disk is full");
    second = 4;
    live(false);
    EXPECT_TRUE(shows(main, L"History is being prepared\u2026"));
    EXPECT_EQ(asked(), 1);
    second = 5;
    live(false);
    const std::wstring full = L"History unavailable: Cannot write the history database: database or disk is full";
    EXPECT_TRUE(shows(main, full));
    EXPECT_TRUE(shows(other, full));
    const auto failing = capture_at_corner(windows, main.window());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-storage-full.png", *failing), S_OK);
    EXPECT_EQ(asked(), 2);
    EXPECT_TRUE(shows_in_chinese(L"历史记录不可用：Cannot write the history database: database or disk is full"));

    // It works again: the agent says what the preparation did, shown for a minute.
    answer("", "");
    {
        const std::lock_guard lock(agent->mutex);
        agent->storage.salvage =
            client::StorageSalvageRecord{"C:\\Data\\vantrel.db.corrupt-1", 60077, 214, 133500000000000000};
    }
    second = 6;
    live(true);
    const std::wstring salvage =
        L"Damaged history salvaged: 60,077 rows carried over, 214 left out; the damaged file is kept at "
        L"C:\\Data\\vantrel.db.corrupt-1";
    EXPECT_TRUE(shows(main, salvage));
    EXPECT_TRUE(shows(other, salvage));
    const auto picture = capture_at_corner(windows, main.window());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-storage-salvaged.png", *picture), S_OK);
    // The next snapshot's request tells the agent the salvage was shown.
    second = 66;
    live(true);
    EXPECT_TRUE(shows(main, L""));
    EXPECT_TRUE(shows(other, L""));
    ASSERT_TRUE(vantrel::testing::pump_until(windows, [&] { return asked() == 4; }));
    EXPECT_EQ(told_shown(), 1);

    // A new connection asks once more, at the live stream's first snapshot after the request
    // before it was answered, and names the salvage again; the same salvage is not told twice.
    handshake();
    ASSERT_TRUE(vantrel::testing::pump_until(windows, [&] {
        live(true);
        return asked() == 5;
    }));
    EXPECT_EQ(told_shown(), 2);
    vantrel::testing::pump_until(windows, {}, 300ms);  // its answer, had it been shown
    EXPECT_EQ(std::wstring(main.storage_label()->text()), L"");

    // A later salvage that could read none of the damaged file's rows says so, not that it
    // carried nothing, in either language.
    {
        client::StorageSalvageRecord unreadable{"C:\\Data\\vantrel.db.corrupt-2", 0, 0, 133500000100000000};
        unreadable.rowsUnreadable = true;
        unreadable.failure = "SQLite recovery failed: file is not a database";
        const std::lock_guard lock(agent->mutex);
        agent->storage.salvage = unreadable;
    }
    handshake();
    ASSERT_TRUE(vantrel::testing::pump_until(windows, [&] {
        live(true);
        return asked() == 6;
    }));
    EXPECT_TRUE(shows(main,
                      L"Damaged history could not be read: nothing was carried over; the damaged file is kept "
                      L"at C:\\Data\\vantrel.db.corrupt-2"));
    const auto lost = capture_at_corner(windows, main.window());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-storage-unreadable.png", *lost), S_OK);
    EXPECT_TRUE(
        shows_in_chinese(L"无法读取损坏的历史记录：未转入任何行；损坏的文件保存在 C:\\Data\\vantrel.db.corrupt-2"));
}

// The history page says, in the window's language, that the agent still prepares its history
// (no error box), and fills itself once the live stream says the history works.
TEST_F(PageStorageTest, AHistoryPageSaysTheHistoryIsBeingPreparedAndFillsOnceItIsReady) {
    const auto& agent = agent_;
    agent->refusal = client::AgentError("The history is being prepared", "historyPreparing", true);
    int boxes = 0;
    services_.message_box = [&](HWND, const std::wstring&, const std::wstring&, UINT) {
        ++boxes;
        return IDOK;
    };
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    runtime::MonitorSnapshot preparing = busy_snapshot();  // with data, the history not working
    preparing.storage_available = false;
    main.apply_snapshot(preparing);
    PageRequest history;
    history.page = PageKind::history;
    history.application_key = "file:c:\\apps\\chat.exe";
    windows.open_page_window(std::move(history));
    ASSERT_EQ(windows.windows().size(), 2u);
    VantrelApp& page = *windows.windows()[1];
    const auto empty_text = [&] { return std::wstring(page.empty_text()->text()); };
    ASSERT_TRUE(vantrel::testing::pump_until(windows, [&] {
        return empty_text() == L"The history is being prepared; this page fills in once it is ready.";
    }));
    application_.set_locale(L"zh-CN");
    PostMessageW(page.window().hwnd(), wm_app_rebuild, 0, 0);
    EXPECT_TRUE(vantrel::testing::pump_until(
        windows, [&] { return empty_text() == L"正在准备历史记录；准备就绪后此页面会自动显示内容。"; }));
    EXPECT_EQ(boxes, 0);

    {
        const std::lock_guard lock(agent->mutex);
        agent->refusal.reset();
        agent->history_page = testing::history_page(10, 2, false);
    }
    runtime::MonitorSnapshot ready = busy_snapshot();
    ready.storage_available = true;
    main.apply_snapshot(ready);
    EXPECT_TRUE(vantrel::testing::pump_until(windows, [&] { return page.table_model()->rows().size() == 2; }));
    EXPECT_EQ(empty_text(), L"");
}

}  // namespace
}  // namespace vantrel::ui
