// Page windows in real windows: snapshots into the applications table, the processes tree and
// the status bar, details opened by row in a cascaded window, the adapters page over the
// interface table, and what empty tables and trees say.
#include "Vantrel.App/window/page_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/window_controls.h"
#include "Vantrel.App/window/window_rows.h"
#include "Vantrel.App/window/window_services.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"
#include "win32_ui/modern/tree_item_view.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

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

// `count` applications named "App 100" on, the later ones busier.
runtime::MonitorSnapshot many_applications(std::size_t count) {
    runtime::MonitorSnapshot snapshot = busy_snapshot();
    snapshot.applications.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string key = "file:c:\\apps\\app" + std::to_string(i) + ".exe";
        const std::string name = "App " + std::to_string(100 + i);
        snapshot.applications.push_back(summary(key.c_str(), name.c_str(), 1000 + i));
    }
    snapshot.application_count = count;
    return snapshot;
}

// The busy snapshot's two processes under one parent that has no flows of its own.
runtime::MonitorSnapshot snapshot_with_processes() {
    runtime::MonitorSnapshot snapshot = busy_snapshot();
    auto flows = std::make_shared<std::vector<client::FlowRecord>>(*snapshot.flows);
    (*flows)[0].creationTime100ns = 2;
    (*flows)[1].processId = 404;
    (*flows)[1].creationTime100ns = 3;
    snapshot.flows = std::move(flows);
    auto processes = std::make_shared<std::vector<client::ProcessDescriptorRecord>>();
    const auto add_process = [&](std::uint32_t id, std::uint64_t created, std::optional<std::uint64_t> parent_created,
                                 const char* application, const char* image) {
        client::ProcessDescriptorRecord process;
        process.processId = id;
        process.parentProcessId = id == 800 ? 4 : 800;
        process.creationTime100ns = created;
        process.parentCreationTime100ns = parent_created;
        process.application = application;
        process.imagePath = image;
        process.userName = "DESKTOP\\user";
        processes->push_back(std::move(process));
    };
    add_process(800, 1, std::nullopt, "", "C:\\Windows\\explorer.exe");
    add_process(400, 2, 1, "file:c:\\apps\\chat.exe", "c:\\apps\\chat.exe");
    add_process(404, 3, 1, "file:c:\\apps\\mail.exe", "c:\\apps\\mail.exe");
    snapshot.processes = std::move(processes);
    return snapshot;
}

std::vector<std::uint64_t> children_of(ProcessTreeModel& model, std::uint64_t parent) {
    std::vector<std::uint64_t> children;
    for (auto node = model.first_child(parent); node; node = model.next_sibling(*node)) {
        children.push_back(*node);
    }
    return children;
}

// Cascaded windows may reach past the screen's edge, and Wine copies nothing of a screen
// area that does: the window moves to the screen's corner and paints there first.
std::unique_ptr<testing::DibSurface> capture_at_corner(PageWindows& windows, HWND window) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pump_until(windows, {}, 500ms);
    return testing::capture_client_area(window);
}

RECT work_area_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Every title given to a window of this thread (WM_SETTEXT) while it lives. One at a time.
class TitleRecorder {
public:
    TitleRecorder() : hook_(SetWindowsHookExW(WH_CALLWNDPROC, &record, nullptr, GetCurrentThreadId())) {
        recording_ = this;
    }
    ~TitleRecorder() {
        UnhookWindowsHookEx(hook_);
        recording_ = nullptr;
    }
    TitleRecorder(const TitleRecorder&) = delete;
    TitleRecorder& operator=(const TitleRecorder&) = delete;

    bool hooked() const { return hook_ != nullptr; }
    std::vector<std::wstring> titles_of(HWND window) const {
        std::vector<std::wstring> titles;
        for (const auto& [target, title] : titles_) {
            if (target == window) {
                titles.push_back(title);
            }
        }
        return titles;
    }

private:
    static LRESULT CALLBACK record(int code, WPARAM wparam, LPARAM lparam) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && sent->message == WM_SETTEXT && sent->lParam != 0 && recording_ != nullptr) {
            recording_->titles_.emplace_back(sent->hwnd, reinterpret_cast<const wchar_t*>(sent->lParam));
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline TitleRecorder* recording_ = nullptr;
    HHOOK hook_;
    std::vector<std::pair<HWND, std::wstring>> titles_;
};

TEST(CascadePositionTest, StepsDownAndRightWhileTheWindowFitsAndWrapsToTheFirstPositionOtherwise) {
    const RECT screen{0, 0, 1400, 900};
    const RECT centred{72, 50, 72 + 1256, 50 + 800};  // a page window centred on that screen
    const RECT small{100, 100, 700, 500};
    const struct {
        const char* name;
        RECT placed;
        RECT work_area;
        std::size_t index;
        POINT expected;
    } cases[] = {
        {"the first step fits", small, screen, 1, {132, 132}},
        {"the fourth step fits", small, screen, 4, {228, 228}},
        {"every fifth window is back in place", small, screen, 5, {100, 100}},
        {"a step past the right or bottom edge wraps", centred, screen, 2, {72, 50}},
        {"the first step fits a large window", centred, screen, 1, {104, 82}},
        {"a window made past the edge comes inside", {1000, 600, 1600, 1000}, screen, 0, {800, 500}},
        {"a window larger than the work area starts at its corner", {-50, -20, 1550, 980}, screen, 3, {0, 0}},
        {"the work area of a second monitor", small, {1400, 0, 2800, 900}, 1, {1432, 132}},
        {"a work area below a top taskbar", {0, 0, 600, 400}, {0, 40, 1400, 900}, 1, {32, 72}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const POINT corner = cascade_position(c.placed, c.work_area, c.index);
        EXPECT_EQ(corner.x, c.expected.x);
        EXPECT_EQ(corner.y, c.expected.y);
    }
}

class PageWindowsTest : public ::testing::Test {
protected:
    win32_ui::scaffold::Application application_{win32_ui::ui::graphics::ThemeMode::light, 0x00D77800};
    AppServices services_ = testing::basic_window_services(application_);
};

TEST_F(PageWindowsTest, ASnapshotFillsTheApplicationsTableAndTheStatusBar) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    EXPECT_EQ(main.title(), L"Vantrel \u2014 v1.0.3");
    main.async_state()->deliver_snapshot(busy_snapshot());
    ASSERT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().size() == 2; }));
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
    EXPECT_EQ(main.status_labels()[3]->text(), L"\u2014");  // as built, before any snapshot
}

TEST_F(PageWindowsTest, OpeningDetailsByRowCascadesAWindowAndTheSameRequestFocusesIt) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.async_state()->deliver_snapshot(busy_snapshot());
    ASSERT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().size() == 2; }));

    const WPARAM chat = static_cast<WPARAM>(row_key_hash("file:c:\\apps\\chat.exe"));
    PostMessageW(main.window().hwnd(), wm_app_open_details, chat, 0);
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    VantrelApp& details = *windows.windows()[1];
    EXPECT_EQ(details.page(), PageKind::details);
    EXPECT_EQ(details.title(), L"Application details \u00B7 Chat \u2014 Vantrel");
    ASSERT_TRUE(pump_until(windows, [&] { return details.table_model()->rows().size() == 1; }));
    RECT main_place{};
    RECT details_place{};
    GetWindowRect(main.window().hwnd(), &main_place);
    GetWindowRect(details.window().hwnd(), &details_place);
    // Both were centred on one monitor; the details window is the first of the cascade.
    const POINT cascaded = cascade_position(main_place, work_area_of(main.window().hwnd()), 1);
    EXPECT_EQ(details_place.left, cascaded.x);
    EXPECT_EQ(details_place.top, cascaded.y);

    ASSERT_TRUE(testing::activates(windows, main.window().hwnd(), [&] { main.window().activate(); }));
    EXPECT_TRUE(testing::activates(windows, details.window().hwnd(),
                                   [&] { PostMessageW(main.window().hwnd(), wm_app_open_details, chat, 0); }));
    EXPECT_EQ(windows.windows().size(), 2u);

    details.window().close();
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 1; }));
}

TEST_F(PageWindowsTest, TheAdaptersPageListsTheInterfacesWithRatesAfterTheSecondTick) {
    int readings = 0;
    services_.enumerate_interfaces = [&] {
        ++readings;
        return client::enumerate_network_interfaces();
    };
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    // The page starts from the main window's snapshot: with the agent answering, the page's
    // own rows show without the indicator of a connecting agent over them.
    windows.windows().front()->apply_snapshot(busy_snapshot());
    PageRequest adapters;
    adapters.page = PageKind::adapters;
    windows.open_page_window(std::move(adapters));
    ASSERT_EQ(windows.windows().size(), 2u);
    VantrelApp& page = *windows.windows()[1];
    EXPECT_EQ(page.title(), L"Network adapter traffic \u2014 Vantrel");
    ASSERT_TRUE(pump_until(windows, [&] { return readings >= 2; }));
    pump_until(windows, {}, 300ms);  // the frame after the tick
    const auto interfaces = client::enumerate_network_interfaces();
    ASSERT_FALSE(interfaces.empty());
    EXPECT_EQ(page.table_model()->rows().size(), interfaces.size());
    EXPECT_EQ(page.adapters().size(), interfaces.size());
    EXPECT_FALSE(page.loading_indicator()->is_running());

    const auto picture = capture_at_corner(windows, page.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-adapters.png", *picture), S_OK);
}

TEST_F(PageWindowsTest, TheProcessesPageNestsTheProcessesAndKeepsItsExpansionAcrossARebuild) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(snapshot_with_processes());
    PageRequest processes;
    processes.page = PageKind::processes;
    windows.open_page_window(std::move(processes));
    ASSERT_EQ(windows.windows().size(), 2u);
    VantrelApp& page = *windows.windows()[1];
    EXPECT_EQ(page.title(), L"Process relationships \u2014 Vantrel");
    ASSERT_NE(page.tree_model(), nullptr);
    EXPECT_EQ(page.table_view(), nullptr);

    const std::vector<std::uint64_t> top = children_of(*page.tree_model(), 0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(page.tree_model()->node_for(top[0])->name, "explorer.exe");
    const std::vector<std::uint64_t> children = children_of(*page.tree_model(), top[0]);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(page.tree_model()->node_for(children[0])->process_id, 400u);

    page.tree_view()->set_expanded(top[0], true);
    PostMessageW(page.window().hwnd(), wm_app_rebuild, 0, 0);
    pump_until(windows, {}, 300ms);
    EXPECT_TRUE(page.tree_view()->is_expanded(top[0]));

    // The next snapshot with more bytes keeps the nodes and their ids.
    runtime::MonitorSnapshot later = snapshot_with_processes();
    auto flows = std::make_shared<std::vector<client::FlowRecord>>(*later.flows);
    (*flows)[0].bytesReceived = 9000;
    later.flows = std::move(flows);
    main.apply_snapshot(later);
    EXPECT_EQ(children_of(*page.tree_model(), top[0]), children);
    EXPECT_EQ(page.tree_model()->node_for(children[0])->bytes_received, 9000u);
    EXPECT_TRUE(page.tree_view()->is_expanded(top[0]));
}

// Windows > Process modules opens the process the user chose in the tree: enabled for it, kept
// across a rebuild, disabled while the process has left the tree and enabled again when it is
// back (a search that hid it cleared, the process listed again).
TEST_F(PageWindowsTest, ProcessModulesFollowsTheChosenProcessWhileItLeavesTheTreeAndComesBack) {
    PageWindows windows(services_);
    VantrelApp* const page = testing::open_main_and(windows, PageKind::processes);
    ASSERT_NE(page, nullptr);
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(snapshot_with_processes());
    const std::uint64_t top = children_of(*page->tree_model(), 0).at(0);
    page->tree_view()->set_expanded(top, true);
    const std::uint64_t chat = children_of(*page->tree_model(), top).at(0);
    ASSERT_TRUE(pump_until(windows, [&] { return page->tree_view()->shown_item(chat) != nullptr; }));
    const auto modules_enabled = [page] {
        const auto entries = page->menu_entries(MenuKind::windows);
        return std::any_of(entries.begin(), entries.end(), [](const win32_ui::modern::MenuEntry& entry) {
            return entry.id == cmd_page + static_cast<std::uint32_t>(PageKind::modules) && entry.enabled;
        });
    };
    EXPECT_FALSE(modules_enabled()) << "nothing chosen yet";
    ASSERT_TRUE(page->tree_view()->shown_item(chat)->request_focus(win32_ui::modern::FocusOrigin::keyboard));
    EXPECT_TRUE(modules_enabled());

    PostMessageW(page->window().hwnd(), wm_app_rebuild, 0, 0);
    pump_until(windows, {}, 300ms);
    EXPECT_EQ(page->tree_view()->current_node(), chat) << "the rebuilt tree lost the chosen process";
    EXPECT_TRUE(modules_enabled());

    // The chat process exits: its row goes, and the command with it.
    runtime::MonitorSnapshot later = snapshot_with_processes();
    auto processes = std::make_shared<std::vector<client::ProcessDescriptorRecord>>(*later.processes);
    processes->erase(processes->begin() + 1);
    later.processes = std::move(processes);
    main.apply_snapshot(later);
    ASSERT_EQ(children_of(*page->tree_model(), top).size(), 1u);
    EXPECT_FALSE(modules_enabled()) << "Windows > Process modules for a process the tree no longer shows";
    main.apply_snapshot(snapshot_with_processes());
    ASSERT_TRUE(page->tree_model()->node_for(chat) != nullptr);
    EXPECT_TRUE(modules_enabled()) << "the chosen process is listed again";

    ASSERT_TRUE(testing::type_into(page->window().hwnd(), 60, L"mail.exe"));
    ASSERT_TRUE(pump_until(windows, [&] { return page->tree_model()->node_for(chat) == nullptr; }));
    EXPECT_FALSE(modules_enabled()) << "hidden by the search";
    ASSERT_TRUE(testing::type_into(page->window().hwnd(), 60, L""));
    ASSERT_TRUE(pump_until(windows, [&] { return page->tree_model()->node_for(chat) != nullptr; }));
    EXPECT_EQ(page->tree_view()->current_node(), chat);
    EXPECT_TRUE(modules_enabled()) << "the search that hid the chosen process is cleared";
}

TEST_F(PageWindowsTest, EveryNewPageWindowStaysInsideItsMonitorsWorkArea) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    windows.windows().front()->apply_snapshot(busy_snapshot());
    // Two more of the main window's size: on the test display a step of the cascade crosses
    // the work area's edge.
    for (const PageKind page : {PageKind::policies, PageKind::recent}) {
        PageRequest request;
        request.page = page;
        windows.open_page_window(std::move(request));
    }
    ASSERT_EQ(windows.windows().size(), 3u);
    for (const auto& window : windows.windows()) {
        SCOPED_TRACE(static_cast<int>(window->page()));
        RECT place{};
        ASSERT_TRUE(GetWindowRect(window->window().hwnd(), &place));
        EXPECT_TRUE(inside(place, work_area_of(window->window().hwnd())))
            << place.left << "," << place.top << " " << place.right << "," << place.bottom;
    }
}

// The window is titled before it first shows, while it has no snapshot of its own yet: it names
// the application as the chosen row did, never by its internal key.
TEST_F(PageWindowsTest, ADetailsWindowNamesItsApplicationFromItsFirstTitle) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(busy_snapshot());
    ASSERT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().size() == 2; }));
    const TitleRecorder titles;
    ASSERT_TRUE(titles.hooked());
    PostMessageW(main.window().hwnd(), wm_app_open_details,
                 static_cast<WPARAM>(row_key_hash("file:c:\\apps\\chat.exe")), 0);
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    EXPECT_EQ(titles.titles_of(windows.windows()[1]->window().hwnd()),
              std::vector<std::wstring>{L"Application details \u00B7 Chat \u2014 Vantrel"});
}

// History and Recent activity open the details of applications the live list may no longer
// hold: such a window is named by the name its row gave it, else as the list names an
// application without a descriptor's name, before and after its first snapshot.
TEST_F(PageWindowsTest, ADetailsWindowForAnApplicationTheSnapshotDoesNotListIsNeverTitledByItsKey) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(busy_snapshot());
    const struct {
        const char* key;
        const char* known_name;
        std::wstring title;
    } cases[] = {
        {"file:c:\\apps\\gone.exe", "", L"Application details \u00B7 gone \u2014 Vantrel"},
        {"file:c:\\apps\\old.exe", "Old Mail", L"Application details \u00B7 Old Mail \u2014 Vantrel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const TitleRecorder titles;
        ASSERT_TRUE(titles.hooked());
        PageRequest request;
        request.page = PageKind::details;
        request.application_key = c.key;
        request.application_name = c.known_name;
        windows.open_page_window(std::move(request));
        VantrelApp& details = *windows.windows().back();
        ASSERT_EQ(details.page(), PageKind::details);
        main.apply_snapshot(busy_snapshot());
        EXPECT_EQ(details.title(), c.title);
        for (const std::wstring& title : titles.titles_of(details.window().hwnd())) {
            EXPECT_EQ(title, c.title);
        }
    }
}

// A rebuild (a new language) leaves the rows where the user scrolled them: a focused row
// scrolled out of view is not brought back, and one in view stays where it showed.
TEST_F(PageWindowsTest, ARebuildKeepsTheRowsWhereTheUserScrolledThem) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(many_applications(60));
    ASSERT_EQ(main.table_model()->rows().size(), 60u);
    const struct {
        const char* name;
        std::size_t focused_row;
        float scrolled;  // DIPs, after the row took the focus
    } cases[] = {
        {"the focused row scrolled out of view", 0, 1000},
        {"the focused row in view", 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::select_row(windows, main, main.table_model()->rows()[c.focused_row].key));
        ASSERT_TRUE(
            main.table_view()->shown_row(c.focused_row)->request_focus(win32_ui::modern::FocusOrigin::keyboard));
        if (c.scrolled > 0) {
            const std::size_t top = main.table_view()->body().anchor_index();
            ASSERT_TRUE(main.table_view()->body().scroll_by(c.scrolled));
            ASSERT_TRUE(pump_until(windows, [&] { return main.table_view()->body().anchor_index() > top; }));
        }
        const std::size_t anchor = main.table_view()->body().anchor_index();
        const float offset = main.table_view()->body().anchor_offset();

        SendMessageW(main.window().hwnd(), wm_app_rebuild, 0, 0);
        EXPECT_EQ(main.table_view()->body().anchor_index(), anchor);
        EXPECT_FLOAT_EQ(main.table_view()->body().anchor_offset(), offset);
        EXPECT_EQ(main.table_view()->selected_row(), c.focused_row);
    }
}

// Sorted by download rate, the applications reorder with every snapshot: the rows flow through
// the view while the view stays as far down as the user scrolled it, its thumb still.
TEST_F(PageWindowsTest, RowsSortedByChangingRatesStayWhereTheUserScrolledThem) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    // The rates of round `round`: every application's place in the order changes.
    const auto snapshot_of_round = [](std::size_t round) {
        runtime::MonitorSnapshot snapshot = many_applications(60);
        for (std::size_t i = 0; i < snapshot.applications.size(); ++i) {
            snapshot.applications[i].receive_rate = 1000 + ((i * 37 + round * 11) % 60) * 100;
        }
        return snapshot;
    };
    main.apply_snapshot(snapshot_of_round(0));
    ASSERT_EQ(main.table_model()->rows().size(), 60u);
    main.table_view()->sort_by_column(3);  // a click on the download rate's header
    win32_ui::modern::LazyListView& body = main.table_view()->body();
    ASSERT_TRUE(body.scroll_by(700));
    ASSERT_TRUE(pump_until(windows, [&] { return body.anchor_index() > 0; }));
    // Laid out again since the last change: the view shows the row the model has at the top.
    const auto rows_laid_out = [&] {
        const win32_ui::modern::TableRowView* top = main.table_view()->shown_row(body.anchor_index());
        return top != nullptr && top->row_key() == main.table_model()->row_key(body.anchor_index());
    };
    ASSERT_TRUE(pump_until(windows, rows_laid_out));
    const std::size_t anchor = body.anchor_index();
    const float offset = body.anchor_offset();
    const win32_ui::ui::graphics::Rect thumb = body.vertical_scroll_bar().thumb_rect();
    for (std::size_t round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t top_key = main.table_model()->rows()[anchor].key;
        main.apply_snapshot(snapshot_of_round(round));
        ASSERT_NE(main.table_model()->rows()[anchor].key, top_key);  // another row on top of the view
        ASSERT_TRUE(pump_until(windows, rows_laid_out));
        EXPECT_EQ(body.anchor_index(), anchor);
        EXPECT_FLOAT_EQ(body.anchor_offset(), offset);
        EXPECT_EQ(body.vertical_scroll_bar().thumb_rect(), thumb);
    }
}

TEST_F(PageWindowsTest, TheTitleOfANamelessApplicationsDetailsIsTheTextItsRowShows) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    runtime::MonitorSnapshot snapshot = busy_snapshot();
    snapshot.applications[0].display_name.clear();
    snapshot.applications[0].image_path = "C:\\Apps\\chat.exe";
    main.apply_snapshot(snapshot);
    ASSERT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().size() == 2; }));
    EXPECT_EQ(main.table_model()->rows()[0].cells[0], L"chat.exe");
    PostMessageW(main.window().hwnd(), wm_app_open_details,
                 static_cast<WPARAM>(row_key_hash("file:c:\\apps\\chat.exe")), 0);
    ASSERT_TRUE(pump_until(windows, [&] { return windows.windows().size() == 2; }));
    EXPECT_EQ(windows.windows()[1]->title(), L"Application details \u00B7 chat.exe \u2014 Vantrel");
}

TEST_F(PageWindowsTest, TheStatusBarShowsTheSessionsMessageBesideTheStateAndAnEmptyTableSaysWhy) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    const auto state_text = [&] { return std::wstring(main.status_labels()[0]->text()); };
    const auto empty_text = [&] { return std::wstring(main.empty_text()->text()); };
    EXPECT_EQ(empty_text(), L"Collecting network activity\u2026");

    runtime::MonitorSnapshot unavailable;
    unavailable.state = runtime::MonitorState::unavailable;
    unavailable.message = "The Agent service is not installed.";
    main.apply_snapshot(unavailable);
    EXPECT_EQ(state_text(), L"Agent unavailable \u2014 The Agent service is not installed.");
    EXPECT_EQ(empty_text(), L"Nothing to show while the agent is unavailable.");

    runtime::MonitorSnapshot starting;
    starting.state = runtime::MonitorState::starting;
    starting.message = "Das Rohr ist zu \xC3\xBC";  // UTF-8 from the system, shown as it came
    main.apply_snapshot(starting);
    EXPECT_EQ(state_text(), L"Starting network monitoring\u2026 \u2014 Das Rohr ist zu \u00FC");
    EXPECT_EQ(empty_text(), L"Collecting network activity\u2026") << "connecting again";

    // An agent that holds its pipe without answering: said so, and a later start's failure after it.
    runtime::MonitorSnapshot hung;
    hung.state = runtime::MonitorState::unresponsive;
    main.apply_snapshot(hung);
    EXPECT_EQ(state_text(), L"The agent stopped answering");
    EXPECT_EQ(empty_text(), L"Nothing to show: the agent stopped answering.");
    hung.message = "The specified service does not exist as an installed service";
    main.apply_snapshot(hung);
    EXPECT_EQ(state_text(),
              L"The agent stopped answering \u2014 The specified service does not exist as an installed service");

    main.apply_snapshot(busy_snapshot());  // inactive, without a message
    EXPECT_EQ(state_text(), L"Network collection is inactive; retrying");
    EXPECT_EQ(empty_text(), L"");
    ASSERT_EQ(main.table_model()->rows().size(), 2u);

    // The search edit, typed into as a user does.
    ASSERT_TRUE(testing::type_into(main.window().hwnd(), 60, L"no such application"));
    ASSERT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().empty(); }));
    EXPECT_EQ(empty_text(), L"Nothing matches the search.");
    application_.set_locale(L"zh-CN");
    PostMessageW(main.window().hwnd(), wm_app_rebuild, 0, 0);
    ASSERT_TRUE(pump_until(windows, [&] { return empty_text() == L"没有与搜索匹配的内容。"; }));
    EXPECT_EQ(state_text(), L"网络收集未运行，正在重试");
    main.apply_snapshot(hung);
    EXPECT_EQ(empty_text(), L"Agent 已停止响应，暂无可显示的内容。");
    EXPECT_EQ(state_text(), L"Agent 已停止响应 \u2014 The specified service does not exist as an installed service");
}

// The rates and counts are the agent's measures: while no agent data comes (before it, with no
// agent, with an agent that stopped answering) they are not known, never a measured zero.
TEST_F(PageWindowsTest, TheStatusBarShowsRatesAndCountsOnlyWhileTheLinkBringsTheAgentsData) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    const auto measures = [&] {
        std::vector<std::wstring> texts;
        for (std::size_t i = 1; i < main.status_labels().size(); ++i) {
            texts.emplace_back(main.status_labels()[i]->text());
        }
        return texts;
    };
    const std::vector<std::wstring> not_known(4, L"\u2014");
    const std::vector<std::wstring> zeros{format_rate(0), format_rate(0), L"0", L"0"};
    const std::vector<std::wstring> busy{format_rate(1280), format_rate(5120), L"2", L"2"};
    EXPECT_EQ(measures(), not_known) << "before the first snapshot";
    const struct {
        runtime::MonitorState state;
        runtime::MonitorSnapshot data;
        const std::vector<std::wstring>& expected;
    } cases[] = {
        {runtime::MonitorState::monitoring, runtime::MonitorSnapshot{}, zeros},
        {runtime::MonitorState::unresponsive, busy_snapshot(), not_known},
        {runtime::MonitorState::inactive, busy_snapshot(), busy},
        {runtime::MonitorState::unavailable, runtime::MonitorSnapshot{}, not_known},
        {runtime::MonitorState::starting, runtime::MonitorSnapshot{}, not_known},
        {runtime::MonitorState::waiting, runtime::MonitorSnapshot{}, not_known},
        {runtime::MonitorState::connecting, runtime::MonitorSnapshot{}, not_known},
        {runtime::MonitorState::monitoring, busy_snapshot(), busy},
    };
    for (const auto& c : cases) {
        runtime::MonitorSnapshot snapshot = c.data;
        snapshot.state = c.state;
        main.apply_snapshot(snapshot);
        EXPECT_EQ(measures(), c.expected) << static_cast<int>(c.state);
    }
}

// The processes tree says why it is empty as the tables do: while the link brings nothing, and
// when a search matches no process.
TEST_F(PageWindowsTest, TheProcessesTreeSaysWhyItIsEmpty) {
    PageWindows windows(services_);
    VantrelApp* const opened = testing::open_main_and(windows, PageKind::processes);
    ASSERT_NE(opened, nullptr);
    VantrelApp& main = *windows.windows().front();
    VantrelApp& page = *opened;
    const auto empty_text = [&] { return std::wstring(page.empty_text()->text()); };
    EXPECT_EQ(empty_text(), L"Collecting network activity\u2026");

    main.apply_snapshot(snapshot_with_processes());
    EXPECT_EQ(empty_text(), L"");
    ASSERT_TRUE(testing::type_into(page.window().hwnd(), 60, L"no such process"));
    ASSERT_TRUE(pump_until(windows, [&] { return !page.tree_model()->first_child(0); }));
    EXPECT_EQ(empty_text(), L"Nothing matches the search.");
    const auto picture = capture_at_corner(windows, page.window().hwnd());
    EXPECT_EQ(render_scene::write_opaque_png(L"app-processes-no-match.png", *picture), S_OK);

    runtime::MonitorSnapshot unavailable;
    unavailable.state = runtime::MonitorState::unavailable;
    main.apply_snapshot(unavailable);
    EXPECT_EQ(empty_text(), L"Nothing to show while the agent is unavailable.");
}

}  // namespace
}  // namespace vantrel::ui
