// Page keys, titles and column sets of the page windows, and the rows that fill the columns.
#include "Vantrel.App/window/page_request.h"

#include <gtest/gtest.h>

#include "Vantrel.App/page_rows.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/page_columns.h"
#include "Vantrel.App/window/page_traits.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/widget.h"
#include "win32_ui/platform/surface_fonts.h"

namespace vantrel::ui {
namespace {

PageRequest request_for(PageKind page, std::string application = {}) {
    PageRequest request;
    request.page = page;
    request.application_key = std::move(application);
    return request;
}

TEST(PageKeyTest, NamesThePageAndTheSubjectThatMakesItDistinct) {
    PageRequest modules = request_for(PageKind::modules);
    modules.process_id = 42;
    modules.process_creation_time = 7;
    PageRequest history_to_target = request_for(PageKind::history, "A");
    history_to_target.target = client::EndpointRecord{4, "7f000001", 0, 443, "localhost"};
    PageRequest target = request_for(PageKind::target, "A");
    target.target_key = "4:7f000001:0";
    target.target_name = "ignored";
    PageRequest named_processes = request_for(PageKind::processes, "file:c:\\a.exe");
    named_processes.application_name = "ignored";

    const struct {
        const PageRequest& request;
        const char* key;
    } cases[] = {
        {modules, "8:42:7"},
        {request_for(PageKind::history, "A"), "7:A"},
        {history_to_target, "7:A:7f000001:4:0"},
        {target, "6:A:4:7f000001:0"},
        {request_for(PageKind::details), "5:"},
        {request_for(PageKind::processes), "1"},
        {named_processes, "1:file:c:\\a.exe"},
        {request_for(PageKind::adapters, "A"), "3"},
        {request_for(PageKind::applications), "0"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(page_key(item.request), item.key);
    }
}

TEST(PageTitleKeyTest, GivesTheAppTitleForAnUnknownPage) {
    EXPECT_STREQ(page_title_key(PageKind::adapters), L"page.adapters");
    EXPECT_STREQ(page_title_key(static_cast<PageKind>(page_kind_count)), L"app.title");
}

TEST(PageColumnsTest, DetailsWithoutIpInformationHaveTenColumnsAndTheAddressTypeThird) {
    const auto columns = page_columns(PageKind::details, false);
    ASSERT_EQ(columns.size(), 10u);
    EXPECT_EQ(columns[2].id, 3u);
    EXPECT_EQ(columns[2].title.text, L"column.address_type");
    EXPECT_EQ(page_columns(PageKind::details, true).size(), 11u);
}

TEST(PageColumnsTest, OnlyTheAdaptersAddressListIsNotSortable) {
    for (std::uint32_t page = 0; page < page_kind_count; ++page) {
        for (const auto& column : page_columns(static_cast<PageKind>(page), true)) {
            const bool addresses = column.title.text == L"column.addresses";
            EXPECT_EQ(column.sortable, !addresses) << page;
            EXPECT_EQ(column.min_width, 64.0f);
            EXPECT_TRUE(column.resizable);
        }
    }
    EXPECT_TRUE(page_columns(PageKind::processes, true).empty());
    EXPECT_TRUE(page_columns(PageKind::settings, true).empty());
}

// Sorted by any column, a page's header shows the whole title beside the sort arrow at the
// column's first width: at least the width the header cell measures for them in the font the
// page's header draws with, in each language.
TEST(PageColumnsTest, EveryColumnStartsWideEnoughForItsTitleAndTheSortArrowInBothLanguages) {
    constexpr std::uint32_t dpi = 96;
    constexpr float scale = 1;
    win32_ui::platform::FontSet fonts;
    fonts.create(dpi, scale);
    win32_ui::platform::SurfaceTextMeasurer measurer(fonts, dpi, scale);
    win32_ui::layout::LayoutContext layout;
    layout.text_measurer = &measurer;
    for (const wchar_t* locale : {english_locale, chinese_locale}) {
        win32_ui::modern::LocalizationContext localization(locale);
        localization.set_bundle(shared_string_bundle());
        for (std::uint32_t page = 0; page < page_kind_count; ++page) {
            win32_ui::modern::LazyTable table(520);
            table.set_header_text_style(win32_ui::modern::TextStyle::body);  // as the page windows draw it
            table.set_columns(page_columns(static_cast<PageKind>(page), true));
            win32_ui::modern::relocalize_tree(table, localization);
            table.measure({0, 0, 4000, 600}, layout);
            table.arrange({0, 0, 4000, 600}, layout);
            const std::vector<win32_ui::modern::ColumnGeometry>& placed = table.geometry().columns;
            ASSERT_EQ(placed.size(), table.columns().size());
            for (std::size_t i = 0; i < placed.size(); ++i) {
                const std::optional<float> needed =
                    table.header().natural_width(i, win32_ui::modern::LazyTable::header_height, layout);
                ASSERT_TRUE(needed.has_value());
                EXPECT_GE(placed[i].width, *needed)
                    << locale << " page " << page << ": " << std::wstring(table.header().cell(i)->text());
            }
        }
    }
}

// The rows a page's builder makes from one record of each kind, with or without GeoIP data.
std::vector<TextRow> one_row_of(PageKind page, bool ip_information_available) {
    std::vector<TextRow> rows;
    const client::NetworkPolicyRecord policy{};
    RowContext context{};
    ApplicationTargets window{};
    if (ip_information_available) {
        window.describe_address = [](const std::string&) { return std::wstring(L"Examplia"); };
    }
    switch (page) {
    case PageKind::applications:
        append_application_rows(rows, std::vector<client::ApplicationSummary>(1), context);
        break;
    case PageKind::recent:
        append_recent_activity_rows(rows, std::vector<client::RecentActivityRecord>(1), L"", context);
        break;
    case PageKind::adapters: append_adapter_rows(rows, std::vector<AdapterRow>(1), L"", context); break;
    case PageKind::policies:
        context.policies = std::span(&policy, 1);
        append_policy_rows(rows, 0, L"", {}, context);
        break;
    case PageKind::details: append_target_rows(rows, std::vector<TargetRow>(1), "", window, context); break;
    case PageKind::target: append_flow_rows(rows, std::vector<FlowRow>(1), {}, "", "", window, context); break;
    case PageKind::history: append_history_rows(rows, std::vector<client::HistoryFlowRecord>(1), L"", context); break;
    case PageKind::modules: append_module_rows(rows, std::vector<client::ProcessModuleRecord>(1), L"", context); break;
    case PageKind::processes:
    case PageKind::settings: break;
    }
    return rows;
}

TEST(PageColumnsTest, EveryTablePagesRowCarriesOneCellPerColumn) {
    for (std::uint32_t index = 0; index < page_kind_count; ++index) {
        const auto page = static_cast<PageKind>(index);
        for (const bool ip_information : {false, true}) {
            const std::size_t columns = page_columns(page, ip_information).size();
            const std::vector<TextRow> rows = one_row_of(page, ip_information);
            if (columns == 0) {
                EXPECT_TRUE(rows.empty()) << index;
                continue;
            }
            ASSERT_EQ(rows.size(), 1u) << index;
            EXPECT_EQ(rows[0].cells.size(), columns) << index << " with GeoIP " << ip_information;
            EXPECT_EQ(rows[0].sort_keys.size(), columns) << index;
        }
    }
}

TEST(PageColumnsTest, HiddenColumnsGoWhileColumnsBeyondTheChoiceStay) {
    const auto columns = without_hidden_columns(page_columns(PageKind::modules, false), {true, false});
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].id, 1u);
    EXPECT_EQ(columns[1].id, 3u);
    EXPECT_EQ(columns[2].id, 4u);
    EXPECT_EQ(without_hidden_columns(page_columns(PageKind::modules, false), {}).size(), 4u);
}

TEST(ColumnDialogTest, EditsTheStoredChoiceWithEveryUnmentionedColumnShown) {
    EXPECT_EQ(column_choice_to_edit({}, 4), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(column_choice_to_edit({false, true}, 4), (std::vector<bool>{false, true, true, true}));
}

TEST(ColumnDialogTest, OnlyASaveThatLeavesAColumnShownReplacesTheChoice) {
    const std::vector<bool> some{false, true, false};
    EXPECT_EQ(saved_column_choice(6, some), some);
    EXPECT_EQ(saved_column_choice(6, {false, false, false}), std::nullopt);
    EXPECT_EQ(saved_column_choice(2, some), std::nullopt);
    EXPECT_EQ(saved_column_choice(0, some), std::nullopt);
}

TEST(ColumnDialogTest, GrowsWithTheColumnsOfThePage) {
    EXPECT_EQ(column_dialog_height(page_columns(PageKind::applications, false).size()), 550.0f);
    EXPECT_EQ(column_dialog_height(page_columns(PageKind::modules, false).size()), 280.0f);
}

}  // namespace
}  // namespace vantrel::ui
