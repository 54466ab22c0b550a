// The lazy table: column layout, sorting, column widths, horizontal scrolling, selection across
// data changes, what a change costs, and misuse of columns and adapters.
#include "win32_ui/modern/lazy_table.h"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_stage.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/text.h"

namespace win32_ui::modern {
namespace {

using testing::TableStage;
using testing::test_column;
using vantrel::testing::SyntheticTableAdapter;

std::vector<float> widths_of(const TableGeometry& geometry) {
    std::vector<float> widths;
    for (const ColumnGeometry& laid_out : geometry.columns) {
        widths.push_back(laid_out.width);
    }
    return widths;
}

TEST(ColumnWidthsTest, FixedHeaderSizedAndWeightedColumnsShareTheWidth) {
    struct Case {
        const char* name;
        std::vector<TableColumn> columns;
        float width;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"weights 1:3",
         {test_column(1, ColumnWidth::weighted(1)), test_column(2, ColumnWidth::weighted(3))},
         400,
         {100, 300}},
        {"a capped weight passes its rest on",
         {test_column(1, ColumnWidth::weighted(1), 0, 50), test_column(2, ColumnWidth::weighted(3))},
         400,
         {50, 350}},
        {"weights share what fixed columns leave",
         {test_column(1, ColumnWidth::fixed(100)), test_column(2, ColumnWidth::weighted(1), 20)},
         400,
         {100, 300}},
        {"a negative weight takes no share",
         {test_column(1, ColumnWidth::weighted(1)), test_column(2, ColumnWidth::weighted(-2)),
          test_column(3, ColumnWidth::weighted(1))},
         300,
         {150, 0, 150}},
        {"header-sized columns grow to the header",
         {test_column(1, ColumnWidth::at_least_header(50)), test_column(2, ColumnWidth::at_least_header(120))},
         100,
         {88, 120}},
        {"non-finite widths fall to the minimum",
         {test_column(1, ColumnWidth::fixed(NAN)), test_column(2, {ColumnWidthKind::fixed, INFINITY}, 30)},
         100,
         {0, 30}},
        {"columns never shrink to fit",
         {test_column(1, ColumnWidth::fixed(300)), test_column(2, ColumnWidth::fixed(300))},
         400,
         {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TableColumn> columns;
        for (const TableColumn& each : c.columns) {
            columns.push_back(normalized(each));
        }
        EXPECT_EQ(resolve_column_widths(columns, c.width, [](std::size_t) { return 88.0f; }), c.expected);
    }
}

// Columns of 100, 300 and 100 DIP in a 200 DIP view: the offset that shows a column moves the
// least from where the view stands, and a column wider than the view shows its leading edge.
TEST(TableGeometryTest, TheOffsetShowingAColumnMovesTheLeastAndPrefersTheLeadingEdge) {
    struct Case {
        const char* name;
        layout::FlowDirection flow;
        float offset;
        std::size_t column;
        float expected;
    };
    constexpr auto ltr = layout::FlowDirection::left_to_right;
    constexpr auto rtl = layout::FlowDirection::right_to_left;
    const Case cases[] = {
        {"already in view", ltr, 0, 0, 0},
        {"past the right edge: it ends the view", ltr, 0, 2, 300},
        {"past the left edge: it starts the view", ltr, 300, 0, 0},
        {"wider than the view: its left edge", ltr, 300, 1, 100},
        {"unknown column: unchanged", ltr, 120, 7, 120},
        {"right to left, past the left edge", rtl, 0, 2, 300},
        {"right to left, wider than the view: its right edge", rtl, 0, 1, 100},
        {"right to left, past the right edge", rtl, 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableGeometry geometry;
        geometry.content_width = 500;
        geometry.viewport_width = 200;
        geometry.flow_direction = c.flow;
        geometry.horizontal_offset = c.offset;
        const bool mirrored = c.flow == rtl;
        geometry.columns = {
            {1, mirrored ? 400.0f : 0.0f, 100, {}}, {2, 100, 300, {}}, {3, mirrored ? 0.0f : 400.0f, 100, {}}};
        EXPECT_FLOAT_EQ(geometry.offset_showing(c.column), c.expected);
    }
}

// Without the rows' bar, which the scrolling suite covers, the columns have the table's width.
TableStage without_rows_bar(std::size_t rows, ui::graphics::Size size = {800, 600},
                            std::vector<TableColumn> columns = SyntheticTableAdapter::columns()) {
    return TableStage(rows, size, 30, std::move(columns), ScrollBarPolicy::never);
}

TEST(TableTest, LaysTheColumnsOutLeftToRightAndMirrored) {
    TableStage stage = without_rows_bar(100);
    const TableGeometry& geometry = stage.table->geometry();
    std::vector<float> xs;
    for (const ColumnGeometry& laid_out : geometry.columns) {
        xs.push_back(laid_out.x);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 260, 348, 468, 588, 788, 868, 968}));
    EXPECT_EQ(widths_of(geometry), (std::vector<float>{260, 88, 120, 120, 200, 80, 100, 232}));
    EXPECT_EQ(geometry.content_width, 1200);
    EXPECT_EQ(stage.header_cell(1).bounds(), (ui::graphics::Rect{260, 0, 88, 44}));
    EXPECT_EQ(stage.shown_row(0)->bounds(), (ui::graphics::Rect{0, 44, 800, 30}));
    EXPECT_EQ(stage.shown_row(0)->child_at(1)->bounds(), (ui::graphics::Rect{260, 44, 88, 30}));

    stage.layout(true);
    EXPECT_EQ(geometry.columns[0].x, 940);            // the first column at the right edge of the content
    EXPECT_EQ(stage.header_cell(0).bounds().x, 540);  // shifted by the 400 DIP of overflow
    EXPECT_EQ(stage.shown_row(0)->child_at(0)->bounds().x, 540);
}

// Lays the stage out with the table `width` DIP wide.
void lay_out_at(TableStage& stage, float width) {
    layout::LayoutParams params = stage.table->layout_params();
    params.fixed_width = width;
    stage.table->set_layout_params(params);
    stage.layout();
}

TEST(TableTest, WeightedColumnsFollowTheWidthUntilAHeaderDragFreezesThem) {
    TableStage stage =
        without_rows_bar(10, {800, 300},
                         {test_column(1, ColumnWidth::weighted(1)), test_column(2, ColumnWidth::weighted(3)),
                          test_column(3, ColumnWidth::fixed(40))});
    lay_out_at(stage, 400);
    EXPECT_EQ(widths_of(stage.table->geometry()), (std::vector<float>{90, 270, 40}));
    lay_out_at(stage, 800);
    EXPECT_EQ(widths_of(stage.table->geometry()), (std::vector<float>{190, 570, 40}));

    std::vector<std::pair<std::uint64_t, float>> resized;
    stage.table->on_column_resized([&resized](std::uint64_t id, float width) { resized.emplace_back(id, width); });
    EXPECT_TRUE(stage.table->resize_column(3, 60));
    for (const TableColumn& each : stage.table->columns()) {
        EXPECT_EQ(each.width.kind, ColumnWidthKind::fixed) << each.id;
    }
    lay_out_at(stage, 400);
    EXPECT_EQ(widths_of(stage.table->geometry()), (std::vector<float>{190, 570, 60}));
    EXPECT_EQ(resized, (std::vector<std::pair<std::uint64_t, float>>{{3, 60}}));
    EXPECT_FALSE(stage.table->resize_column(42, 60));
}

TEST(TableTest, SetColumnWidthClampsAndNanGivesTheMinimum) {
    TableStage stage(10, {400, 300}, 30, {test_column(1, ColumnWidth::weighted(1), 30, 200)});
    std::vector<float> reported;
    stage.table->on_column_resized([&reported](std::uint64_t, float width) { reported.push_back(width); });
    EXPECT_TRUE(stage.table->set_column_width(1, NAN));
    EXPECT_FALSE(stage.table->set_column_width(1, NAN));
    EXPECT_TRUE(stage.table->set_column_width(1, 1000));
    EXPECT_TRUE(stage.table->set_column_width(1, -5));
    EXPECT_FALSE(stage.table->set_column_width(7, 50));
    EXPECT_EQ(reported, (std::vector<float>{30, 200, 30}));
    stage.layout();
    EXPECT_EQ(widths_of(stage.table->geometry()), std::vector<float>{30});
}

TEST(TableTest, ClicksSortAscendingFirstThenToggleAndAnotherColumnStartsAscending) {
    TableStage stage(100, {400, 300}, 30,
                     {test_column(1, ColumnWidth::fixed(100)), test_column(2, ColumnWidth::fixed(100)),
                      test_column(99, ColumnWidth::fixed(100))});
    const auto sorted = [&stage] { return std::make_pair(stage.table->sort_column(), stage.table->sort_direction()); };
    stage.table->sort_by_column(1);
    EXPECT_EQ(sorted(), std::make_pair(std::optional<std::uint64_t>(1), TableSortDirection::ascending));
    stage.table->sort_by_column(1);
    EXPECT_EQ(sorted(), std::make_pair(std::optional<std::uint64_t>(1), TableSortDirection::descending));
    EXPECT_EQ(stage.adapter->last_sort_direction, TableSortDirection::descending);
    EXPECT_EQ(stage.header_cell(0).direction(), TableSortDirection::descending);
    stage.table->sort_by_column(1);
    EXPECT_EQ(sorted().second, TableSortDirection::ascending);
    stage.table->sort_by_column(2);
    EXPECT_EQ(sorted(), std::make_pair(std::optional<std::uint64_t>(2), TableSortDirection::ascending));
    EXPECT_EQ(stage.header_cell(0).direction(), TableSortDirection::none);
    EXPECT_EQ(stage.header_cell(1).direction(), TableSortDirection::ascending);
    stage.table->sort_by_column(99);  // not sortable
    stage.table->sort_by_column(5);   // no such column
    EXPECT_EQ(stage.adapter->counters().sorts, 4u);
}

TEST(TableTest, NewColumnsKeepTheSortOnlyWhenItsColumnSurvives) {
    TableStage stage(100, {400, 300}, 30,
                     {test_column(1, ColumnWidth::fixed(100)), test_column(2, ColumnWidth::fixed(100))});
    stage.table->sort_by_column(2);
    stage.table->set_columns({test_column(3, ColumnWidth::fixed(50)), test_column(2, ColumnWidth::fixed(100))});
    stage.layout();
    EXPECT_EQ(stage.table->sort_column(), std::optional<std::uint64_t>(2));
    EXPECT_EQ(stage.header_cell(1).direction(), TableSortDirection::ascending);
    stage.table->set_columns({test_column(3, ColumnWidth::fixed(50))});
    stage.layout();
    EXPECT_FALSE(stage.table->sort_column());
    EXPECT_EQ(stage.table->sort_direction(), TableSortDirection::none);
    EXPECT_EQ(stage.header_cell(0).direction(), TableSortDirection::none);
}

TEST(TableTest, WideColumnsShowTheBarAndAHorizontalWheelMovesHeaderAndRowsTogether) {
    TableStage stage = without_rows_bar(100);
    stage.table->set_scroll_bar_policy(ScrollBarPolicy::automatic);
    stage.layout();
    EXPECT_TRUE(stage.table->scroll_bar().is_shown());
    EXPECT_EQ(stage.table->scroll_bar().bounds(), (ui::graphics::Rect{0, 586, 800, 14}));
    EXPECT_EQ(stage.table->body().bounds().height, 542);

    PointerEvent wheel = testing::mouse(PointerAction::wheel, 400, 200);
    wheel.horizontal_wheel_delta = 1;  // tilted to the right
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(wheel));
    stage.layout();
    EXPECT_EQ(stage.table->geometry().horizontal_offset, 48);
    EXPECT_EQ(stage.header_cell(1).bounds().x, 212);
    EXPECT_EQ(stage.shown_row(2)->child_at(1)->bounds().x, 212);
    EXPECT_EQ(stage.table->scroll_bar().offset(), 48);

    stage.table->set_horizontal_offset(5000);
    stage.layout();
    EXPECT_EQ(stage.header_cell(0).bounds().x, -400);
}

// Panels may measure a table at another width before they arrange it (a first guess, a pass
// before the rows' bar shows): the offset asked for survives those measures.
TEST(TableTest, AMeasureAtAnotherWidthLeavesTheOffsetToTheArrangement) {
    TableStage stage = without_rows_bar(100);
    stage.table->set_scroll_bar_policy(ScrollBarPolicy::automatic);
    stage.table->set_horizontal_offset(5000);  // to the right end: 1,200 DIP of columns in 800
    stage.layout();
    ASSERT_EQ(stage.table->geometry().horizontal_offset, 400);
    for (const float width : {0.0f, 1000.0f, 900.0f}) {
        SCOPED_TRACE(width);
        stage.table->measure(ui::graphics::SizeConstraints::tight({width, 600}), {});
        stage.layout();
        EXPECT_EQ(stage.table->geometry().horizontal_offset, 400);
        const ui::graphics::Rect last = stage.header_cell(7).bounds();
        EXPECT_EQ(last.x + last.width, 800) << "the last column ends with the view";
    }
}

// A window lays its table out in a grid, which first measures the table without bounds to size
// its tracks: a new text in one row still repaints that row alone, not every row shown (rows laid
// out for that probe would leave the view and come back within one pass).
TEST(TableTest, InAGridAChangedRowRepaintsItselfAlone) {
    testing::WidgetStage stage(800, 600);
    auto* const grid =
        stage.place(std::make_unique<GridPanel>(std::vector<layout::GridTrack>{layout::GridTrack::star()},
                                                std::vector<layout::GridTrack>{layout::GridTrack::star()}, 0.0f, 0.0f),
                    {0, 0, 800, 600});
    auto* const table = static_cast<LazyTable*>(grid->add_child(std::make_unique<LazyTable>(600.0f), {}));
    const auto adapter = std::make_shared<vantrel::testing::SyntheticTableAdapter>(100, 30);
    table->set_columns(vantrel::testing::SyntheticTableAdapter::columns());
    table->set_adapter(adapter);
    adapter->attach(table);
    stage.layout();
    stage.layout();  // the rows' bar found its place
    const std::size_t shown = table->body().visible_items().size();
    ASSERT_GT(shown, 10u);
    const TableRowView* const row = table->shown_row(3);
    ASSERT_NE(row, nullptr);

    stage.host.take_frame();
    static_cast<Text*>(row->cell_content(2))->set_plain_text(L"1.5 KB/s");  // as a new rate does
    stage.layout();
    EXPECT_FALSE(stage.host.whole_dirty());
    if (const std::optional<ui::graphics::Rect> dirty = stage.host.dirty_rect()) {
        const ui::graphics::Rect at = row->bounds_in_root();
        EXPECT_GE(dirty->y, at.y - 4) << "a row above it was repainted";
        EXPECT_LE(dirty->y + dirty->height, at.y + at.height + 4) << "a row below it was repainted";
    }
    EXPECT_EQ(table->body().visible_items().size(), shown);
}

TEST(TableTest, AVerticalWheelTheBodyRefusesIsStillHandledByTheTable) {
    TableStage stage(5);
    PointerEvent down = testing::mouse(PointerAction::wheel, 400, 100);
    down.wheel_delta = -1;
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(down));
    PointerEvent none = testing::mouse(PointerAction::wheel, 400, 100);
    EXPECT_FALSE(stage.stage.host.dispatch_pointer(none));
}

TEST(TableTest, TheSelectionFollowsItsKeyToItsNewIndexOrIsReportedGone) {
    TableStage stage(1000);
    std::vector<std::pair<std::optional<std::size_t>, std::optional<const void*>>> reports;
    stage.table->on_selection_changed(
        [&reports](std::optional<std::size_t> row, std::optional<const void*> key) { reports.emplace_back(row, key); });
    stage.table->set_selection(10);
    const void* key = SyntheticTableAdapter::key_of(10);
    stage.adapter->reverse();
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(989));
    EXPECT_EQ(stage.table->selected_key(), std::optional<const void*>(key));

    stage.adapter->set_row_count(5);  // identity 10 is gone
    stage.table->notify_data_changed(false);
    EXPECT_FALSE(stage.table->selected_row());
    EXPECT_FALSE(stage.table->selected_key());
    using Report = std::pair<std::optional<std::size_t>, std::optional<const void*>>;
    EXPECT_EQ(reports, (std::vector<Report>{{10, key}, {989, key}, {std::nullopt, std::nullopt}}));

    stage.table->notify_data_changed(true);
    EXPECT_EQ(reports.size(), 3u);
}

TEST(TableTest, SelectingPastTheEndClearsTheSelectionAndReportsIt) {
    TableStage stage(20);
    int reports = 0;
    stage.table->on_selection_changed([&reports](auto, auto) { ++reports; });
    stage.table->set_selection(19);
    stage.table->set_selection(19);
    EXPECT_EQ(reports, 1);
    stage.table->set_selection(20);
    EXPECT_FALSE(stage.table->selected_row());
    EXPECT_EQ(reports, 2);
    stage.table->set_selection(std::nullopt);
    EXPECT_EQ(reports, 2);
}

TEST(TableTest, BoundRowsShowTheSelectedStateOfTheirKey) {
    TableStage stage(100);
    stage.table->set_selection(3);
    stage.layout();
    for (TableRowView* row : stage.shown_rows()) {
        EXPECT_EQ(row->is_selected(), row->row_index() == 3) << row->row_index();
        EXPECT_EQ(row->row_key(), SyntheticTableAdapter::key_of(row->row_index()));
        EXPECT_EQ(row->table(), stage.table);
    }
    stage.table->sort_by_column(1);
    stage.table->sort_by_column(1);  // descending: identity 3 moves to 96
    stage.layout();
    for (TableRowView* row : stage.shown_rows()) {
        EXPECT_FALSE(row->is_selected()) << row->row_index();
    }
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(96));
}

TEST(TableTest, SelectionAndDataChangesCostTheViewportNotTheRowsOfTheTable) {
    TableStage stage(1000000000);
    ASSERT_TRUE(stage.table->body().scroll_to_index(500000000));
    stage.layout();
    const std::size_t shown = stage.shown_rows().size();
    auto bound = stage.adapter->counters().rows_bound;
    stage.table->set_selection(500000002);
    stage.layout();
    EXPECT_LE(stage.adapter->counters().rows_bound - bound, shown);
    EXPECT_TRUE(stage.shown_row(500000002)->is_selected());

    bound = stage.adapter->counters().rows_bound;
    stage.adapter->reverse();
    stage.layout();
    EXPECT_LE(stage.adapter->counters().rows_bound - bound, shown + 1);
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(1000000000 - 1 - 500000002));
    EXPECT_EQ(stage.table->body().anchor_index(), 500000000u);  // the view stays; the rows flow through it
}

TEST(TableTest, EachFreshBindingAsksForItsRowKeyOnce) {
    TableStage stage(1000);
    const auto before = stage.adapter->counters();
    stage.adapter->reverse();
    stage.layout();
    const auto after = stage.adapter->counters();
    EXPECT_GT(after.rows_bound, before.rows_bound);
    EXPECT_EQ(after.keys_asked - before.keys_asked, after.rows_bound - before.rows_bound);
}

TEST(TableTest, RowsAreLoadedNearTheEndAndTheTableHearsOfThem) {
    TableStage stage(50);
    stage.adapter->allow_loading(120, 50);
    stage.table->body().scroll_by(100000);
    stage.layout();
    EXPECT_EQ(stage.adapter->counters().loads, 1u);
    EXPECT_EQ(stage.adapter->row_count(), 100u);
    stage.layout();
    EXPECT_FALSE(stage.table->body().is_at_end());
    stage.table->body().scroll_by(100000);
    stage.layout();
    EXPECT_EQ(stage.adapter->row_count(), 120u);
    stage.table->body().scroll_by(100000);
    stage.layout();
    EXPECT_EQ(stage.shown_rows().back()->row_index(), 119u);
    EXPECT_EQ(stage.adapter->counters().loads, 2u);
}

TEST(TableTest, RefusesDuplicateColumnIdsAndKeepsTheColumnsItHad) {
    TableStage stage(10, {400, 300}, 30, {test_column(1, ColumnWidth::fixed(100))});
    try {
        stage.table->set_columns({test_column(2, ColumnWidth::fixed(10)), test_column(2, ColumnWidth::fixed(20))});
        FAIL() << "duplicate ids were accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "LazyTable column IDs must be unique");
    }
    ASSERT_EQ(stage.table->columns().size(), 1u);
    EXPECT_EQ(stage.table->columns()[0].id, 1u);
}

TEST(TableTest, TheAdapterIsInstalledOnceAndNeverCleared) {
    TableStage stage(10);
    EXPECT_NO_THROW(stage.table->set_adapter(stage.adapter));
    for (std::shared_ptr<LazyTableAdapter> other :
         {std::shared_ptr<LazyTableAdapter>(std::make_shared<SyntheticTableAdapter>(3, 30)),
          std::shared_ptr<LazyTableAdapter>()}) {
        try {
            stage.table->set_adapter(other);
            FAIL() << "a second adapter or null was accepted";
        } catch (const std::invalid_argument& failure) {
            EXPECT_STREQ(failure.what(), "LazyTable Adapter is installed once and cannot be cleared");
        }
    }
}

// Rows that the adapter fails to make.
class NullRowsAdapter final : public LazyTableAdapter {
public:
    std::size_t row_count() override { return 3; }
    const void* row_key(std::size_t row) override { return SyntheticTableAdapter::key_of(row); }
    std::uint32_t row_view_type(std::size_t) override { return 0; }
    std::unique_ptr<TableRowView> create_row_view(std::uint32_t) override { return nullptr; }
    void bind_row(TableRowView&, std::size_t) override {}
    void sort(std::uint64_t, TableSortDirection) override {}
    bool can_load_more_rows(std::size_t) override { return false; }
    void load_more_rows() override {}
    std::optional<std::size_t> index_of_key(const void*) override { return std::nullopt; }
};

TEST(TableTest, ANullRowViewFailsTheLayoutPass) {
    testing::WidgetStage stage(400, 300);
    LazyTable* table = stage.place(std::make_unique<LazyTable>(300), {0, 0, 400, 300});
    table->set_adapter(std::make_shared<NullRowsAdapter>());
    try {
        stage.layout();
        FAIL() << "a null row view was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "LazyTableAdapter returned null TableRowView");
    }
}

TEST(TableTest, DescribesItselfAsATable) {
    TableStage stage(3);
    const Semantics semantics = stage.table->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::table);
    EXPECT_TRUE(semantics.included);
}

}  // namespace
}  // namespace win32_ui::modern
