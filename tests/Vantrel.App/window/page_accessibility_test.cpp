// What a screen reader hears of the applications page, in English and Chinese: the filters,
// the table and its scroll bar by name (the filters also show it as their tooltip), the status
// bar's measures each as one text, the sort direction of a column in the window's language,
// and every scroll bar of the table and of the process tree as a named slider.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/window/automation_reader.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/page_windows.h"
#include "Vantrel.App/window/window_rows.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/platform/semantics_snapshot.h"
#include "win32_ui/platform/tooltip_table.h"
#include "win32_ui/platform/view_root.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;
using win32_ui::modern::SemanticsNode;
using win32_ui::modern::SemanticsRole;

struct Language {
    const wchar_t* tag;
    std::vector<std::wstring> filters;  // the applications page's, in order
    std::wstring table;
    std::wstring scroll_bar;
    std::wstring rows_bar;
    std::wstring upload;
    std::wstring ascending;
    std::wstring descending;
};

const Language english{L"en-US",
                       {L"Filter by recent activity", L"Filter by first observed", L"Filter by activity type"},
                       L"Application traffic",
                       L"Scroll the columns",
                       L"Scroll the rows",
                       L"Upload",
                       L"Sorted ascending",
                       L"Sorted descending"};
const Language chinese{L"zh-CN",        {L"按最近活动筛选", L"按首次发现时间筛选", L"按活动类型筛选"},
                       L"应用程序流量", L"左右滚动各列",
                       L"上下滚动各行", L"上传",
                       L"升序排列",     L"降序排列"};

runtime::MonitorSnapshot two_applications() {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    for (const char* name : {"Chat", "Mail"}) {
        client::ApplicationSummary application;
        application.key = std::string("file:c:\\apps\\") + name + ".exe";
        application.display_name = name;
        snapshot.applications.push_back(application);
    }
    snapshot.application_count = 2;
    snapshot.upload_rate = 1280;
    return snapshot;
}

// Forty applications, each with a process of its own and a flow: more rows than a small window
// shows.
runtime::MonitorSnapshot forty_processes() {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    auto flows = std::make_shared<std::vector<client::FlowRecord>>();
    auto processes = std::make_shared<std::vector<client::ProcessDescriptorRecord>>();
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::string image = "c:\\apps\\tool" + std::to_string(i) + ".exe";
        client::ApplicationSummary& application = snapshot.applications.emplace_back();
        application.key = "file:" + image;
        application.display_name = "Tool " + std::to_string(i);
        client::ProcessDescriptorRecord& process = processes->emplace_back();
        process.processId = 1000 + 4 * i;
        process.creationTime100ns = 1;
        process.application = application.key;
        process.imagePath = image;
        client::FlowRecord& flow = flows->emplace_back();
        flow.id = i + 1;
        flow.processId = process.processId;
        flow.creationTime100ns = process.creationTime100ns;
        flow.application = application.key;
    }
    snapshot.application_count = snapshot.applications.size();
    snapshot.flows = std::move(flows);
    snapshot.processes = std::move(processes);
    return snapshot;
}

void visit(const std::vector<SemanticsNode>& nodes, const std::function<void(const SemanticsNode&)>& see) {
    for (const SemanticsNode& node : nodes) {
        see(node);
        visit(node.children, see);
    }
}

class PageAccessibilityTest : public ::testing::TestWithParam<const Language*> {
protected:
    PageAccessibilityTest()
        : settings_key_(L"Software\\Kelvarix\\VantrelTests\\Accessibility" + std::to_wstring(GetCurrentProcessId())),
          application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800) {
        RegDeleteTreeW(HKEY_CURRENT_USER, settings_key_.c_str());
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
        services_.steady_now = [] { return std::int64_t{0}; };
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key_, settings_key_ + L"\\Fallback");
        services_.settings.save_language(GetParam()->tag);
    }
    ~PageAccessibilityTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, settings_key_.c_str()); }

    // The main window with the two applications in its table.
    VantrelApp& open(PageWindows& windows) {
        EXPECT_TRUE(windows.open_main(SW_SHOWNORMAL));
        VantrelApp& main = *windows.windows().front();
        main.async_state()->deliver_snapshot(two_applications());
        EXPECT_TRUE(pump_until(windows, [&] { return main.table_model()->rows().size() == 2; }));
        settle(windows);
        return main;
    }
    static void settle(PageWindows& windows) { pump_until(windows, {}, 100ms); }
    static const std::vector<SemanticsNode>& nodes(VantrelApp& page) {
        return page.window().host().surface().view_root().semantics_snapshot().nodes();
    }
    static const SemanticsNode* node_of(VantrelApp& page, const win32_ui::modern::View& view) {
        const SemanticsNode* found = nullptr;
        visit(nodes(page), [&](const SemanticsNode& node) {
            if (node.view == &view) {
                found = &node;
            }
        });
        return found;
    }

    std::wstring settings_key_;
    win32_ui::scaffold::Application application_;
    AppServices services_;
};

TEST_P(PageAccessibilityTest, TheFiltersTheTableAndItsScrollBarSayWhatTheyAre) {
    const Language& language = *GetParam();
    PageWindows windows(services_);
    VantrelApp& main = open(windows);
    std::vector<std::wstring> filters;
    visit(nodes(main), [&](const SemanticsNode& node) {
        if (node.semantics.role == SemanticsRole::combo_box) {
            filters.push_back(node.semantics.name);
            EXPECT_EQ(node.view->tooltip(), node.semantics.name);
            const auto& tools = main.window().host().surface().tooltips();
            ASSERT_NE(tools.find(node.view), nullptr) << "no tooltip shown";
            EXPECT_NE(tools.find(node.view)->window, 0u) << "a tool the mouse over the list never reaches";
        }
    });
    EXPECT_EQ(filters, language.filters);

    const SemanticsNode* table = node_of(main, *main.table_view());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->semantics.name, language.table);
    const SemanticsNode* bar = node_of(main, main.table_view()->scroll_bar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->semantics.role, SemanticsRole::slider);
    EXPECT_EQ(bar->semantics.name, language.scroll_bar);
}

TEST_P(PageAccessibilityTest, AStatusMeasureIsReadWithItsLabelAsOneText) {
    const Language& language = *GetParam();
    PageWindows windows(services_);
    VantrelApp& main = open(windows);
    win32_ui::modern::Widget* const upload = main.status_labels()[1];
    ASSERT_EQ(upload->text(), format_rate(1280));
    EXPECT_EQ(node_of(main, *upload), nullptr) << "the value is read apart from its label";
    const SemanticsNode* measure = node_of(main, *upload->parent());
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(measure->semantics.name, language.upload + L" " + format_rate(1280));
    EXPECT_TRUE(measure->children.empty());
}

TEST_P(PageAccessibilityTest, AColumnsSortDirectionIsAnnouncedInTheWindowsLanguage) {
    const Language& language = *GetParam();
    PageWindows windows(services_);
    VantrelApp& main = open(windows);
    const win32_ui::modern::detail::TableHeaderCell& first = *main.table_view()->header().cell(0);
    const auto help = [&] {
        const SemanticsNode* node = node_of(main, first);
        return node != nullptr ? node->semantics.help_text : L"(none)";
    };
    main.table_view()->sort_by_column(1);
    EXPECT_TRUE(pump_until(windows, [&] { return help() == language.ascending; })) << help();
    main.table_view()->sort_by_column(1);
    EXPECT_TRUE(pump_until(windows, [&] { return help() == language.descending; })) << help();
}

// The names of the sliders a client reads in the window, once it is zoomed so far that its rows
// scroll both ways.
std::multiset<std::wstring> slider_names(PageWindows& windows, VantrelApp& page) {
    page.window().host().surface().set_scale(2);
    const testing::AutomationReader reader(page);
    std::multiset<std::wstring> names;
    pump_until(windows, [&] {
        names.clear();
        visit(reader.read(), [&](const testing::AutomationElement& element) {
            if (element.control_type == UIA_SliderControlTypeId) {
                names.insert(element.name);
            }
        });
        return names.size() >= 2;
    });
    return names;
}

TEST_P(PageAccessibilityTest, EveryScrollBarOfTheTableAndTheProcessTreeIsANamedSlider) {
    const Language& language = *GetParam();
    const std::multiset<std::wstring> both{language.scroll_bar, language.rows_bar};
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    main.apply_snapshot(forty_processes());
    EXPECT_EQ(slider_names(windows, main), both);

    PageRequest processes;
    processes.page = PageKind::processes;
    windows.open_page_window(std::move(processes));
    VantrelApp* const tree = testing::open_window_of(windows, PageKind::processes);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(pump_until(windows, [&] { return tree->tree_model()->first_child(0).has_value(); }));
    EXPECT_EQ(slider_names(windows, *tree), both);
}

INSTANTIATE_TEST_SUITE_P(Languages, PageAccessibilityTest, ::testing::Values(&english, &chinese),
                         [](const auto& info) { return info.param == &english ? "English" : "Chinese"; });

}  // namespace
}  // namespace vantrel::ui
