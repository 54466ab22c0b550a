// The table's header and rows: header cell measure, grips and drags, sorting by pointer, keys
// and accessibility, selection and activation from rows, and what header and rows paint.
#include "win32_ui/modern/table_row_view.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_stage.h"
#include "win32_ui/modern/text.h"

namespace win32_ui::modern {
namespace {

using detail::TableHeaderCell;
using testing::TableStage;
using testing::test_column;
using ui::graphics::CanvasRect;
using ui::graphics::PaletteColor;
using ui::graphics::Point;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;
using vantrel::testing::SyntheticTableAdapter;

// Two columns of 100 DIP in a table of 400 by 300 without the rows' bar: the header ends at 44,
// rows are 30 high.
TableStage two_columns(std::size_t rows = 100) {
    return TableStage(rows, {400, 300}, 30,
                      {test_column(1, ColumnWidth::fixed(100)), test_column(2, ColumnWidth::fixed(100))},
                      ScrollBarPolicy::never);
}

// Measures every title as 50 by 16 DIP.
class FixedMeasurer final : public layout::TextMeasurer {
public:
    std::optional<ui::graphics::Size> measure(std::wstring_view, std::uint32_t) override {
        return ui::graphics::Size{50, 16};
    }
};

float row_middle(std::size_t index) {
    return 44 + 30 * static_cast<float>(index) + 15;
}

TEST(TableHeaderTest, ACellMeasuresItsTitleAndTheArrowPlusItsPadding) {
    TableColumn sortable = test_column(1, ColumnWidth::fixed(10));
    TableColumn plain = test_column(99, ColumnWidth::fixed(10));
    const ui::graphics::SizeConstraints loose{0, 0, INFINITY, INFINITY};
    FixedMeasurer measurer;
    layout::LayoutContext measured;
    measured.text_measurer = &measurer;
    struct Case {
        const TableColumn* column;
        const layout::LayoutContext context;
        ui::graphics::Size expected;
    };
    for (const Case& c : {Case{&sortable, {}, {88, 44}}, Case{&plain, {}, {88, 44}},
                          Case{&sortable, measured, {92, 44}}, Case{&plain, measured, {74, 44}}}) {
        TableHeaderCell cell(*c.column, {}, {}, TextStyle::strong);
        EXPECT_EQ(cell.measure(loose, c.context), c.expected) << c.column->id;
    }
}

TEST(TableHeaderTest, TheGripIsTheTrailingSixDipOfACell) {
    TableStage stage = two_columns();
    const TableHeaderCell& cell = stage.header_cell(0);
    struct Case {
        bool right_to_left;
        float x;  // local
        CursorKind expected;
    };
    const Case cases[] = {
        {false, 93.9f, CursorKind::hand},
        {false, 94, CursorKind::column_resize},
        {false, 99.9f, CursorKind::column_resize},
        {false, 100, CursorKind::hand},
        {true, 0, CursorKind::column_resize},
        {true, 6, CursorKind::column_resize},
        {true, 6.1f, CursorKind::hand},
        {true, 50, CursorKind::hand},
    };
    for (const Case& c : cases) {
        stage.layout(c.right_to_left);
        const float left = cell.bounds().x;
        EXPECT_EQ(cell.cursor_at({left + c.x, 20}), c.expected) << (c.right_to_left ? "rtl " : "ltr ") << c.x;
    }
    stage.layout(true);
    EXPECT_EQ(cell.bounds().x, 300);
}

TEST(TableHeaderTest, DraggingTheGripResizesTheColumnMirroredRightToLeft) {
    for (const bool right_to_left : {false, true}) {
        SCOPED_TRACE(right_to_left ? "right to left" : "left to right");
        TableStage stage = two_columns();
        stage.layout(right_to_left);
        const float left = stage.header_cell(0).bounds().x;
        const float grip = right_to_left ? left + 6 : left + 97;
        PointerEvent down = testing::mouse(PointerAction::down, grip, 20);
        ASSERT_TRUE(stage.stage.host.dispatch_pointer(down));
        EXPECT_TRUE(stage.header_cell(0).is_resizing());
        const float travel = right_to_left ? -30.0f : 30.0f;
        PointerEvent move = testing::mouse(PointerAction::move, grip + travel, 25);
        EXPECT_TRUE(stage.stage.host.dispatch_pointer(move));
        PointerEvent up = testing::mouse(PointerAction::up, grip + travel, 25);
        EXPECT_TRUE(stage.stage.host.dispatch_pointer(up));
        EXPECT_FALSE(stage.header_cell(0).is_resizing());
        stage.layout(right_to_left);
        EXPECT_EQ(stage.table->geometry().columns[0].width, 130);
        EXPECT_FALSE(stage.table->sort_column());
    }
}

TEST(TableHeaderTest, AClickOrKeyOrInvokeOnASortableCellSorts) {
    TableStage stage = two_columns();
    stage.click({50, 20}, {50, 200});  // released outside the cell
    EXPECT_EQ(stage.adapter->counters().sorts, 0u);
    stage.click({50, 20}, {60, 30});
    EXPECT_EQ(stage.adapter->last_sort_column, std::optional<std::uint64_t>(1));
    EXPECT_EQ(stage.adapter->last_sort_direction, TableSortDirection::ascending);
    EXPECT_EQ(stage.stage.host.focused_view(), &stage.header_cell(0));
    KeyEvent enter = testing::key_down(Key::enter);
    EXPECT_TRUE(stage.stage.host.dispatch_key(enter));
    EXPECT_EQ(stage.adapter->last_sort_direction, TableSortDirection::descending);
    EXPECT_TRUE(stage.header_cell(1).invoke_semantics_action(testing::request_of(semantics_action::invoke)));
    EXPECT_EQ(stage.adapter->last_sort_column, std::optional<std::uint64_t>(2));
    EXPECT_EQ(stage.adapter->counters().sorts, 3u);
}

TEST(TableHeaderTest, ACellIsAnnouncedAsAColumnHeaderWithItsSortDirection) {
    TableStage stage = two_columns();
    stage.table->sort_by_column(2);
    stage.table->sort_by_column(2);
    const Semantics sorted = stage.header_cell(1).semantics();
    EXPECT_EQ(sorted.role, SemanticsRole::table_column_header);
    EXPECT_EQ(sorted.name, L"Column 2");
    EXPECT_EQ(sorted.help_text, L"descending");
    EXPECT_TRUE(sorted.focusable);
    EXPECT_TRUE(sorted.has_action(semantics_action::invoke));
    EXPECT_TRUE(stage.header_cell(0).semantics().help_text.empty());
}

TEST(TableHeaderTest, PaintsTheSurfaceARuleAndTheSortArrowAtTheTrailingEnd) {
    TableStage stage = two_columns();
    for (const bool right_to_left : {false, true}) {
        for (const TableSortDirection direction : {TableSortDirection::ascending, TableSortDirection::descending}) {
            SCOPED_TRACE(std::string(right_to_left ? "rtl " : "ltr ") +
                         (direction == TableSortDirection::ascending ? "ascending" : "descending"));
            stage.table->sort_by_column(1);
            if (stage.table->sort_direction() != direction) {
                stage.table->sort_by_column(1);
            }
            stage.layout(right_to_left);
            const auto& canvas = stage.stage.paint({.right_to_left = right_to_left});
            const std::vector<CanvasCall> fills = canvas.calls_of(CanvasOp::fill_rect);
            ASSERT_FALSE(fills.empty());
            EXPECT_EQ(fills[0].rect, (CanvasRect{0, 0, 400, 44}));
            EXPECT_EQ(fills[0].color, stage.stage.color(PaletteColor::surface));
            ASSERT_GE(fills.size(), 2u);
            EXPECT_EQ(fills[1].rect, (CanvasRect{0, 43, 400, 44}));
            EXPECT_EQ(fills[1].color, stage.stage.color(PaletteColor::border));

            const std::vector<CanvasCall> arrows = canvas.calls_of(CanvasOp::fill_triangle);
            ASSERT_EQ(arrows.size(), 1u);
            EXPECT_EQ(arrows[0].color, stage.stage.color(PaletteColor::text_secondary));
            // The content of cell 0 runs from 12 to 88 (312 to 388 right to left).
            const float cx = right_to_left ? 312 + 7 : 88 - 7;
            const float tip = direction == TableSortDirection::ascending ? -3.5f : 3.5f;
            const float base = -tip * 0.55f;
            EXPECT_EQ(arrows[0].points,
                      (std::vector<Point>{{cx, 22 + tip}, {cx + 3.5f, 22 + base}, {cx - 3.5f, 22 + base}}));
            const std::vector<CanvasCall> texts = canvas.calls_of(CanvasOp::draw_text);
            const CanvasRect title = right_to_left ? CanvasRect{328, 0, 388, 44} : CanvasRect{12, 0, 72, 44};
            EXPECT_EQ(texts[0].text, L"Column 1");
            EXPECT_EQ(texts[0].rect, title);
            EXPECT_EQ(texts[0].color, stage.stage.color(PaletteColor::text));
        }
    }
}

TEST(TableHeaderTest, TitlesAlignByTheirColumnsAlignment) {
    struct Case {
        layout::Alignment alignment;
        ui::graphics::HorizontalAlignment drawn;
    };
    const Case cases[] = {
        {layout::Alignment::stretch, ui::graphics::HorizontalAlignment::leading},
        {layout::Alignment::start, ui::graphics::HorizontalAlignment::leading},
        {layout::Alignment::center, ui::graphics::HorizontalAlignment::centre},
        {layout::Alignment::end, ui::graphics::HorizontalAlignment::trailing},
    };
    for (const Case& c : cases) {
        TableColumn aligned = test_column(1, ColumnWidth::fixed(100));
        aligned.alignment = c.alignment;
        TableStage stage(3, {400, 300}, 30, {aligned});
        const std::vector<CanvasCall> texts = stage.stage.paint().calls_of(CanvasOp::draw_text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].text_style.horizontal_alignment, c.drawn) << static_cast<int>(c.alignment);
        EXPECT_EQ(texts[0].text_style.vertical_alignment, ui::graphics::VerticalAlignment::centre);
        EXPECT_TRUE(texts[0].text_style.end_ellipsis);
    }
}

TEST(TableRowTest, RowsPaintTheirStateAndARuleAlongTheBottom) {
    TableStage stage = two_columns();
    stage.table->set_selection(1);
    stage.layout();
    const auto& canvas = stage.stage.paint({.hovered = stage.shown_row(2)});
    const auto background_at = [&canvas](float top) -> std::optional<ui::graphics::Color> {
        for (const CanvasCall& call : canvas.calls_of(CanvasOp::fill_rect)) {
            if (call.rect == CanvasRect{0, top, 400, top + 30}) {
                return call.color;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(background_at(44), stage.stage.color(PaletteColor::window));
    EXPECT_EQ(background_at(74), stage.stage.color(PaletteColor::accent_subtle));
    EXPECT_EQ(background_at(104), stage.stage.color(PaletteColor::surface_hover));
    int rules = 0;
    for (const CanvasCall& fill : canvas.calls_of(CanvasOp::fill_rect)) {
        rules += fill.rect.bottom - fill.rect.top == 1 && fill.color == stage.stage.color(PaletteColor::border) ? 1 : 0;
    }
    EXPECT_GE(rules, 9);  // the header and the eight and a bit rows of the viewport
    const std::vector<CanvasCall> texts = canvas.calls_of(CanvasOp::draw_text);
    EXPECT_NE(
        std::find_if(
            texts.begin(), texts.end(),
            [](const CanvasCall& text) {
                return text.text == SyntheticTableAdapter::cell_text(1, 1) && text.rect == CanvasRect{112, 80, 188, 98};
            }),
        texts.end());
}

TEST(TableRowTest, AReleaseOnTheRowSelectsItButNotOneOffTheRowOrOnAChangedKey) {
    TableStage stage = two_columns();
    stage.click({50, row_middle(3)}, {50, row_middle(5)});
    EXPECT_FALSE(stage.table->selected_row());
    EXPECT_EQ(stage.stage.host.focused_view(), stage.shown_row(3));

    PointerEvent down = testing::mouse(PointerAction::down, 50, row_middle(3));
    stage.stage.host.dispatch_pointer(down);
    stage.adapter->sort(1, TableSortDirection::descending);  // the data changes under the pointer
    PointerEvent up = testing::mouse(PointerAction::up, 50, row_middle(3));
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(up));
    EXPECT_FALSE(stage.table->selected_row());

    stage.layout();  // the rows show the new order
    const TableRowView* under = stage.shown_rows()[0];
    for (const TableRowView* row : stage.shown_rows()) {
        if (row->bounds().y <= row_middle(3) && row_middle(3) < row->bounds().y + row->bounds().height) {
            under = row;
        }
    }
    stage.click({50, row_middle(3)}, {60, row_middle(3)});
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(under->row_index()));
    EXPECT_EQ(stage.table->selected_key(),
              std::optional<const void*>(SyntheticTableAdapter::key_of(stage.adapter->id_at(under->row_index()))));
}

TEST(TableRowTest, EnterActivatesEvenASelectedRowAndSpaceSelects) {
    TableStage stage = two_columns();
    std::vector<std::size_t> activated;
    stage.table->on_row_activated([&activated](std::size_t row, const void*) { activated.push_back(row); });
    ASSERT_TRUE(stage.shown_row(4)->request_focus(FocusOrigin::keyboard));
    KeyEvent space = testing::key_down(Key::space);
    EXPECT_TRUE(stage.stage.host.dispatch_key(space));
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(4));
    EXPECT_TRUE(activated.empty());
    for (int press = 0; press < 2; ++press) {
        KeyEvent enter = testing::key_down(Key::enter);
        EXPECT_TRUE(stage.stage.host.dispatch_key(enter));
    }
    EXPECT_EQ(activated, (std::vector<std::size_t>{4, 4}));
    // Left and Right have no use on a row, but passed on they would move the focus off it.
    for (const Key sideways : {Key::left, Key::right}) {
        KeyEvent key = testing::key_down(sideways);
        EXPECT_TRUE(stage.shown_row(4)->on_key(key));
    }
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(4));
    EXPECT_EQ(activated.size(), 2u);
    KeyEvent other = testing::key_down(Key::escape);
    EXPECT_FALSE(stage.shown_row(4)->on_key(other));
}

TEST(TableRowTest, WithNothingSelectedDownSelectsTheRowAfterTheFirstVisibleOne) {
    TableStage stage = two_columns();
    stage.table->body().scroll_by(300);
    stage.layout();
    ASSERT_EQ(stage.table->body().anchor_index(), 10u);
    // Focused by the program: a row the keyboard brings the focus to would be selected.
    ASSERT_TRUE(stage.shown_row(12)->request_focus(FocusOrigin::programmatic));
    KeyEvent down = testing::key_down(Key::down);
    EXPECT_TRUE(stage.stage.host.dispatch_key(down));
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(11));
    EXPECT_EQ(stage.stage.host.focused_view(), stage.shown_row(11));
    KeyEvent up = testing::key_down(Key::up);
    EXPECT_TRUE(stage.stage.host.dispatch_key(up));
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(10));
    EXPECT_EQ(stage.stage.host.focused_view(), stage.shown_row(10));
}

TEST(TableRowTest, DownOnTheLastRowAndUpOnTheFirstAreHandledAndChangeNothing) {
    TableStage stage = two_columns(3);
    stage.table->set_selection(2);
    ASSERT_TRUE(stage.shown_row(2)->request_focus(FocusOrigin::keyboard));
    KeyEvent down = testing::key_down(Key::down);
    EXPECT_TRUE(stage.stage.host.dispatch_key(down));
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(2));
    stage.table->set_selection(0);
    KeyEvent up = testing::key_down(Key::up);
    EXPECT_TRUE(stage.stage.host.dispatch_key(up));
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(0));
}

TEST(TableRowTest, ARowNeverBoundHandlesItsKeysWithoutDoingAnything) {
    TableRowView row(30);
    for (const Key key : {Key::enter, Key::space, Key::up, Key::down}) {
        KeyEvent event = testing::key_down(key);
        EXPECT_TRUE(row.on_key(event));
    }
    EXPECT_FALSE(row.invoke_semantics_action(testing::request_of(semantics_action::select)));
}

TEST(TableRowTest, AddCellWrapsTheContentInAPaddedCellAndRefusesNull) {
    TableRowView row(30);
    View* content = row.add_cell(std::make_unique<Text>(L"x"));
    EXPECT_EQ(row.cell_content(0), content);
    EXPECT_EQ(row.cell_content(1), nullptr);
    EXPECT_EQ(row.child_at(0)->padding(), (ui::graphics::Thickness{12, 6, 12, 6}));
    EXPECT_EQ(row.child_at(0)->semantics().role, SemanticsRole::table_cell);
    try {
        row.add_cell(nullptr);
        FAIL() << "null content was accepted";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "table cell content cannot be null");
    }
    EXPECT_EQ(row.child_count(), 1u);
}

TEST(TableRowTest, ARowIsAnnouncedAsASelectableTableRow) {
    TableStage stage = two_columns();
    stage.table->set_selection(2);
    stage.layout();
    const Semantics semantics = stage.shown_row(2)->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::table_row);
    EXPECT_TRUE(semantics.included);
    EXPECT_TRUE(semantics.selected);
    EXPECT_TRUE(semantics.has_action(semantics_action::select));
    EXPECT_TRUE(stage.shown_row(5)->invoke_semantics_action(testing::request_of(semantics_action::select)));
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(5));
}

}  // namespace
}  // namespace win32_ui::modern
