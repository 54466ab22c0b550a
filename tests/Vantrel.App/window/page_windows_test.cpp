// Page windows in real windows: snapshots into the applications table and the status bar,
// details opened by row in a cascaded window, and the adapters page over the interface table.
#include "Vantrel.App/window/page_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Vantrel.App/display_format.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

// Dispatches the thread's messages, as the program's loop does, until `done` or the limit.
bool pump_until(PageWindows& windows, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A running loading indicator asks for frame after frame, so the queue may never run dry:
    // the limit and the condition are checked after every message.
    for (;;) {
        MSG message{};
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            windows.prune_closed_windows();
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        if (done && done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

client::ApplicationSummary summary(const char* key, const char* name, std::uint64_t rate) {
    client::ApplicationSummary application;
    application.key = key;
    application.display_name = name;
    application.publisher = "Example Ltd.";
    application.receive_rate = rate;
    application.send_rate = rate / 4;
    application.connection_count = 1;
    application.target_count = 1;
    return application;
}

runtime::MonitorSnapshot busy_snapshot() {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::inactive;
    snapshot.applications = {summary("file:c:\\apps\\chat.exe", "Chat", 4096),
                             summary("file:c:\\apps\\mail.exe", "Mail", 1024)};
    snapshot.application_count = 2;
    snapshot.flow_count = 2;
    snapshot.upload_rate = 1280;
    snapshot.download_rate = 5120;
    auto flows = std::make_shared<std::vector<client::FlowRecord>>();
    for (std::uint64_t id = 1; id <= 2; ++id) {
        client::FlowRecord flow;
        flow.id = id;
        flow.processId = 400;
        flow.application = id == 1 ? "file:c:\\apps\\chat.exe" : "file:c:\\apps\\mail.exe";
        flow.local = {4, "c0a80114", 0, 50000, ""};
        flow.remote = {4, id == 1 ? "5db8d822" : "5db8d823", 0, 443, "chat.example.com"};
        flow.protocol = 6;
        flow.bytesReceived = 1000 * id;
        flows->push_back(flow);
    }
    snapshot.flows = std::move(flows);
    return snapshot;
}

class PageWindowsTest : public ::testing::Test {
protected:
    PageWindowsTest() : application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800) {
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
        services_.steady_now = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        application_.set_locale(L"en-US");
    }

    win32_ui::scaffold::Application application_;
    AppServices services_;
};

TEST_F(PageWindowsTest, ASnapshotFillsTheApplicationsTableAndTheStatusBar) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    EXPECT_EQ(main.title(), L"Vantrel \u2014 v1.0.3");
    main.async_state()->deliver_snapshot(busy_snapshot());
    ASSERT_TRUE(pump_until(
        windows, [&] { return main.table_model()->rows().size() == 2; }, 5s));
    EXPECT_EQ(main.table_model()->rows()[0].cells[0], L"Chat");
    EXPECT_EQ(main.status_labels()[0]->text(), L"Network collection is inactive; retrying");
    EXPECT_EQ(main.status_labels()[1]->text(), format_rate(1280));
    EXPECT_EQ(main.status_labels()[2]->text(), format_rate(5120));
    EXPECT_EQ(main.status_labels()[3]->text(), L"2");
}

TEST_F(PageWindowsTest, AHiddenWindowKeepsTheSnapshotButNotItsRows) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_HIDE));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(busy_snapshot());
    EXPECT_EQ(main.snapshot().applications.size(), 2u);
    EXPECT_TRUE(main.table_model()->rows().empty());
    EXPECT_EQ(main.status_labels()[3]->text(), L"0");
}

TEST_F(PageWindowsTest, OpeningDetailsByRowCascadesAWindowAndTheSameRequestFocusesIt) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.async_state()->deliver_snapshot(busy_snapshot());
    ASSERT_TRUE(pump_until(
        windows, [&] { return main.table_model()->rows().size() == 2; }, 5s));

    const WPARAM chat = static_cast<WPARAM>(row_key_hash("file:c:\\apps\\chat.exe"));
    PostMessageW(main.window().hwnd(), wm_app_open_details, chat, 0);
    ASSERT_TRUE(pump_until(
        windows, [&] { return windows.windows().size() == 2; }, 5s));
    VantrelApp& details = *windows.windows()[1];
    EXPECT_EQ(details.page(), PageKind::details);
    EXPECT_EQ(details.title(), L"Application details \u00B7 Chat \u2014 Vantrel");
    ASSERT_TRUE(pump_until(
        windows, [&] { return details.table_model()->rows().size() == 1; }, 5s));
    RECT main_place{};
    RECT details_place{};
    GetWindowRect(main.window().hwnd(), &main_place);
    GetWindowRect(details.window().hwnd(), &details_place);
    EXPECT_EQ(details_place.left - main_place.left, 32);
    EXPECT_EQ(details_place.top - main_place.top, 32);

    PostMessageW(main.window().hwnd(), wm_app_open_details, chat, 0);
    pump_until(windows, {}, 300ms);
    EXPECT_EQ(windows.windows().size(), 2u);
    EXPECT_EQ(GetActiveWindow(), details.window().hwnd());  // this thread's: other suites take the foreground

    details.window().close();
    ASSERT_TRUE(pump_until(
        windows, [&] { return windows.windows().size() == 1; }, 5s));
}

TEST_F(PageWindowsTest, TheAdaptersPageListsTheInterfacesWithRatesAfterTheSecondTick) {
    int readings = 0;
    services_.enumerate_interfaces = [&] {
        ++readings;
        return client::enumerate_network_interfaces();
    };
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    PageRequest adapters;
    adapters.page = PageKind::adapters;
    windows.open_page_window(std::move(adapters));
    ASSERT_EQ(windows.windows().size(), 2u);
    VantrelApp& page = *windows.windows()[1];
    EXPECT_EQ(page.title(), L"Network adapter traffic \u2014 Vantrel");
    ASSERT_TRUE(pump_until(
        windows, [&] { return readings >= 2; }, 5s));
    pump_until(windows, {}, 300ms);  // the frame after the tick
    const auto interfaces = client::enumerate_network_interfaces();
    ASSERT_FALSE(interfaces.empty());
    EXPECT_EQ(page.table_model()->rows().size(), interfaces.size());
    EXPECT_EQ(page.adapters().size(), interfaces.size());

    const auto picture = testing::capture_client_area(page.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-adapters.png", *picture), S_OK);
}

}  // namespace
}  // namespace vantrel::ui
