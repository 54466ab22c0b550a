// The keyboard in lazy tables and trees on the fake host: Up, Down, Page Up, Page Down, Home and
// End across a million rows and a hundred thousand nodes, with the rows loaded on the way, the
// focused row always wholly in view, and its focus ring.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/synthetic_tree_adapter.h"
#include "table_stage.h"
#include "widget_stage.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/tree_item_view.h"

namespace win32_ui::modern {
namespace {

using testing::TableStage;
using ui::graphics::Rect;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;
using vantrel::testing::SyntheticTreeAdapter;

constexpr float body_top = 44;      // DIPs: below the header
constexpr float body_height = 556;  // DIPs: the 600 DIP stage less the header
constexpr const char* key_names[] = {"", "Tab", "Enter", "Space", "Escape", "Left", "Up", "Right", "Down"};

std::string name_of(Key key) {
    switch (key) {
    case Key::page_up: return "PageUp";
    case Key::page_down: return "PageDown";
    case Key::home: return "Home";
    case Key::end: return "End";
    default: return key_names[static_cast<std::uint32_t>(key)];
    }
}

// One key and where it leaves the keyboard: the row it selects or focuses and that row's top,
// in DIPs from the top of the rows' viewport.
struct Step {
    Key key;
    std::size_t row;
    float top;
};

// The steps run one after the other over the same table or tree: each starts where the last
// one left the focus. A page is the 18 rows of 30 DIP wholly inside the 556 DIP viewport.
const std::vector<Step> steps_over_a_million_rows = {
    {Key::home, 0, 0},
    {Key::page_down, 18, 526},  // in at the bottom
    {Key::page_down, 36, 526},
    {Key::down, 37, 526},
    {Key::end, 999999, 526},
    {Key::page_up, 999981, 0},  // in at the top
    {Key::page_up, 999963, 0},
    {Key::up, 999962, 0},
    {Key::down, 999963, 30},  // already in view: nothing scrolls
    {Key::page_down, 999981, 526},
    {Key::page_down, 999999, 526},
    {Key::page_down, 999999, 526},  // at the last row
    {Key::down, 999999, 526},
    {Key::home, 0, 0},
    {Key::up, 0, 0},
    {Key::page_up, 0, 0},
};

TEST(LazyTableKeyboardTest, PagingKeysAndHomeAndEndMoveSelectionAndFocusAcrossAMillionRows) {
    TableStage stage(1000000);
    ASSERT_TRUE(stage.shown_row(0)->request_focus(FocusOrigin::keyboard));
    for (const Step& step : steps_over_a_million_rows) {
        SCOPED_TRACE(name_of(step.key) + " to row " + std::to_string(step.row));
        KeyEvent key = testing::key_down(step.key);
        EXPECT_TRUE(stage.stage.host.dispatch_key(key));
        stage.layout();
        EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(step.row));
        TableRowView* const shown = stage.shown_row(step.row);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(stage.stage.host.focused_view(), shown);
        EXPECT_EQ(shown->bounds(), (Rect{0, body_top + step.top, 786, 30}));
    }
    // Each key bound what a viewport shows, never the rows it crossed.
    EXPECT_LT(stage.adapter->counters().rows_bound, 600u);
}

TEST(LazyTableKeyboardTest, TheBodyHoldingTheFocusMovesTheSelectionLikeARow) {
    TableStage stage(1000);
    stage.table->body().scroll_by(300);
    stage.layout();
    ASSERT_TRUE(stage.table->body().request_focus(FocusOrigin::pointer));
    KeyEvent down = testing::key_down(Key::page_down);
    EXPECT_TRUE(stage.stage.host.dispatch_key(down));
    stage.layout();
    EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(28));  // from row 10, the first in view
    EXPECT_EQ(stage.stage.host.focused_view(), stage.shown_row(28));
}

TEST(LazyTableKeyboardTest, EndReachesTheLastRowLoadedAndLoadsMoreWithTheListsRules) {
    TableStage stage(50);
    stage.adapter->allow_loading(120, 50);
    ASSERT_TRUE(stage.shown_row(0)->request_focus(FocusOrigin::keyboard));
    const std::size_t expected[] = {49, 99, 119, 119};
    for (const std::size_t row : expected) {
        KeyEvent end = testing::key_down(Key::end);
        EXPECT_TRUE(stage.stage.host.dispatch_key(end));
        stage.layout();
        EXPECT_EQ(stage.table->selected_row(), std::optional<std::size_t>(row));
        EXPECT_EQ(stage.stage.host.focused_view(), stage.shown_row(row));
    }
    EXPECT_EQ(stage.adapter->row_count(), 120u);
    EXPECT_EQ(stage.adapter->counters().loads, 2u);
}

TEST(LazyTableKeyboardTest, AKeyboardFocusedRowOrHeaderDrawsItsRingAndAPointerFocusedOneDoesNot) {
    TableStage stage(100);
    for (View* const focused : std::initializer_list<View*>{stage.shown_row(2), &stage.header_cell(1)}) {
        ASSERT_TRUE(focused->request_focus(FocusOrigin::keyboard));
        const Rect box = focused->bounds();
        for (const bool keyboard : {true, false}) {
            SCOPED_TRACE(std::string(focused == stage.shown_row(2) ? "row" : "header") +
                         (keyboard ? " by keyboard" : " by pointer"));
            const auto& canvas = stage.stage.paint({.focused = focused, .focus_visible = keyboard});
            int rings = 0;
            for (const CanvasCall& call : canvas.calls_of(CanvasOp::stroke_rounded_rect)) {
                rings += call.rect == ui::graphics::CanvasRect{box.x + 1, box.y + 1, box.x + box.width - 1,
                                                               box.y + box.height - 1} &&
                                 call.value > 0
                             ? 1
                             : 0;
            }
            EXPECT_EQ(rings, keyboard ? 1 : 0);
        }
    }
}

// The Tab stops after a header: the rows' view itself when it shows no row, and the bar under
// the rows when the columns are wider than the view. Each shows its ring.
TEST(LazyTableKeyboardTest, AnEmptyTablesRowsViewAndTheBarUnderTheRowsShowTheirRing) {
    TableStage stage(0);
    stage.table->set_scroll_bar_policy(ScrollBarPolicy::automatic);
    stage.layout();
    ASSERT_TRUE(stage.table->scroll_bar().is_focusable());
    for (View* const focused : std::initializer_list<View*>{&stage.table->body(), &stage.table->scroll_bar()}) {
        SCOPED_TRACE(focused == &stage.table->body() ? "the rows' view" : "the bar");
        ASSERT_TRUE(focused->request_focus(FocusOrigin::keyboard));
        const Rect box = focused->bounds();
        const auto& canvas = stage.stage.paint({.focused = focused, .focus_visible = true});
        int rings = 0;
        for (const CanvasCall& call : canvas.calls_of(CanvasOp::stroke_rounded_rect)) {
            rings += call.rect == ui::graphics::CanvasRect{box.x + 1, box.y + 1, box.x + box.width - 1,
                                                           box.y + box.height - 1}
                         ? 1
                         : 0;
        }
        EXPECT_EQ(rings, 1);
    }
}

// The synthetic columns need 1,092 DIP at least: in 800 DIP the last ones start past the
// right edge (or the left one, right to left). Left and Right walk the header from cell to
// cell, each brought wholly into view with the rows, and stop at either end.
TEST(LazyTableKeyboardTest, TheArrowsWalkTheHeaderBringingEachCellIntoViewWithTheRows) {
    for (const bool right_to_left : {false, true}) {
        SCOPED_TRACE(right_to_left ? "right to left" : "left to right");
        TableStage stage(100);
        stage.layout(right_to_left);
        ASSERT_GT(stage.table->geometry().content_width, stage.table->geometry().viewport_width + 200);
        const std::size_t columns = stage.table->columns().size();
        const Key onwards = right_to_left ? Key::left : Key::right;
        const Key back = right_to_left ? Key::right : Key::left;
        ASSERT_TRUE(stage.header_cell(0).request_focus(FocusOrigin::keyboard));
        const auto check_in_view = [&](std::size_t column) {
            const Rect header = stage.table->header().bounds();
            const Rect cell = stage.header_cell(column).bounds();
            EXPECT_EQ(stage.stage.host.focused_view(), &stage.header_cell(column));
            EXPECT_GE(cell.x, header.x - 0.01f) << column;
            EXPECT_LE(cell.x + cell.width, header.x + header.width + 0.01f) << column;
            // The rows moved with the header: their cells stand under its titles.
            const View* row_cell = stage.shown_row(0)->child_at(column);
            EXPECT_FLOAT_EQ(row_cell->bounds().x, cell.x) << column;
        };
        for (std::size_t column = 1; column < columns; ++column) {
            KeyEvent key = testing::key_down(onwards);
            EXPECT_TRUE(stage.stage.host.dispatch_key(key));
            stage.layout(right_to_left);
            check_in_view(column);
        }
        EXPECT_GT(stage.table->geometry().horizontal_offset, 0);
        KeyEvent past_the_end = testing::key_down(onwards);
        EXPECT_TRUE(stage.stage.host.dispatch_key(past_the_end));  // the focus stays in the header
        stage.layout(right_to_left);
        check_in_view(columns - 1);
        for (std::size_t column = columns - 1; column-- > 0;) {
            KeyEvent key = testing::key_down(back);
            EXPECT_TRUE(stage.stage.host.dispatch_key(key));
            stage.layout(right_to_left);
            check_in_view(column);
        }
        EXPECT_EQ(stage.table->geometry().horizontal_offset, 0);
    }
}

TEST(LazyTableKeyboardTest, EnterOrSpaceOnAHeaderCellSortsByItsColumnAndLeftSkipsCellsThatDoNotSort) {
    std::vector<TableColumn> columns = {testing::test_column(1, ColumnWidth::fixed(100)),
                                        testing::test_column(99, ColumnWidth::fixed(100)),
                                        testing::test_column(3, ColumnWidth::fixed(100))};
    TableStage stage(10, {800, 600}, 30, std::move(columns));
    ASSERT_TRUE(stage.header_cell(2).request_focus(FocusOrigin::keyboard));
    const struct {
        Key key;
        std::uint64_t column;
        TableSortDirection direction;
    } presses[] = {{Key::enter, 3, TableSortDirection::ascending},
                   {Key::space, 3, TableSortDirection::descending},
                   {Key::left, 3, TableSortDirection::descending},  // over column 99, which does not sort
                   {Key::space, 1, TableSortDirection::ascending}};
    for (const auto& press : presses) {
        KeyEvent key = testing::key_down(press.key);
        EXPECT_TRUE(stage.stage.host.dispatch_key(key));
        EXPECT_EQ(stage.table->sort_column(), std::optional<std::uint64_t>(press.column));
        EXPECT_EQ(stage.table->sort_direction(), press.direction);
    }
    EXPECT_EQ(stage.stage.host.focused_view(), &stage.header_cell(0));
    EXPECT_EQ(stage.table->header().tab_stop_cell(), &stage.header_cell(0));
}

// A tree table over the synthetic adapter of 100 top-level nodes of 999 children each, every
// one expanded, filling an 800 x 600 stage: 100,000 rows of 30 DIP.
class TreeKeyboardStage {
public:
    TreeKeyboardStage()
        : adapter(std::make_shared<SyntheticTreeAdapter>(SyntheticTreeAdapter::Shape{100, 999, 2}, 30)) {
        table = stage.place(std::make_unique<LazyTreeTable>(600), {0, 0, 800, 600});
        table->set_columns(SyntheticTreeAdapter::columns());
        table->set_adapter(adapter);
        for (std::uint64_t index = 0; index < 100; ++index) {
            adapter->reveal_children(adapter->child_id(0, index));
            tree().set_expanded(adapter->child_id(0, index), true);
        }
        stage.layout();
    }

    LazyTreeView& tree() const { return *table->tree_view(); }
    // The node of the row with that number, from the first.
    std::uint64_t node_at(std::size_t row) const {
        const std::uint64_t top = adapter->child_id(0, row / 1000);
        return row % 1000 == 0 ? top : adapter->child_id(top, row % 1000 - 1);
    }

    testing::WidgetStage stage{800, 600};
    std::shared_ptr<SyntheticTreeAdapter> adapter;
    LazyTreeTable* table = nullptr;  // owned by the stage
};

TEST(LazyTreeKeyboardTest, PagingKeysAndHomeAndEndMoveTheFocusAcrossAHundredThousandRows) {
    TreeKeyboardStage stage;
    const std::vector<Step> steps = {
        {Key::home, 0, 0},
        {Key::page_down, 18, 526},
        {Key::page_down, 36, 526},
        {Key::down, 37, 526},
        {Key::end, 99999, 526},
        {Key::page_up, 99981, 0},
        {Key::page_up, 99963, 0},
        {Key::up, 99962, 0},
        {Key::down, 99963, 30},
        {Key::page_down, 99981, 526},
        {Key::page_down, 99999, 526},
        {Key::down, 99999, 526},
        {Key::home, 0, 0},
        {Key::up, 0, 0},
    };
    ASSERT_TRUE(stage.tree().shown_item(stage.node_at(0))->request_focus(FocusOrigin::keyboard));
    for (const Step& step : steps) {
        SCOPED_TRACE(name_of(step.key) + " to row " + std::to_string(step.row));
        KeyEvent key = testing::key_down(step.key);
        EXPECT_TRUE(stage.stage.host.dispatch_key(key));
        stage.stage.layout();
        detail::TreeItemView* const shown = stage.tree().shown_item(stage.node_at(step.row));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(stage.stage.host.focused_view(), shown);
        EXPECT_EQ(shown->bounds(), (Rect{0, body_top + step.top, 786, 30}));
        // The bar's count follows the anchor through every jump.
        const auto rows_above = static_cast<std::size_t>(std::ceil(step.top / 30));
        EXPECT_EQ(stage.tree().anchor_row(), std::optional<std::size_t>(step.row - rows_above));
    }
}

TEST(LazyTreeKeyboardTest, UpAndDownKeepTheFocusedRowWhollyInViewWhateverHoldsTheFocus) {
    TreeKeyboardStage stage;
    stage.tree().scroll_by(45);  // the first row half out of view
    stage.stage.layout();
    ASSERT_TRUE(stage.tree().request_focus(FocusOrigin::pointer));
    for (int press = 0; press < 40; ++press) {
        KeyEvent down = testing::key_down(Key::down);
        EXPECT_TRUE(stage.stage.host.dispatch_key(down));
        stage.stage.layout();
        const View* focused = stage.stage.host.focused_view();
        ASSERT_NE(focused, nullptr);
        EXPECT_GE(focused->bounds().y, body_top) << press;
        EXPECT_LE(focused->bounds().y + focused->bounds().height, body_top + body_height) << press;
    }
    // From the tree itself the keys start at its first row wholly in view (row 2 at 45 DIP
    // down): forty Downs reach row 42.
    EXPECT_EQ(stage.stage.host.focused_view(), stage.tree().shown_item(stage.node_at(42)));
    for (int press = 0; press < 40; ++press) {
        KeyEvent up = testing::key_down(Key::up);
        EXPECT_TRUE(stage.stage.host.dispatch_key(up));
        stage.stage.layout();
        EXPECT_GE(stage.stage.host.focused_view()->bounds().y, body_top) << press;
    }
    EXPECT_EQ(stage.stage.host.focused_view(), stage.tree().shown_item(stage.node_at(2)));
}

TEST(LazyTreeKeyboardTest, EnterActivatesTheFocusedRowsNodeOnceWhileSpaceStillExpandsAndCollapses) {
    TreeKeyboardStage stage;
    std::vector<std::uint64_t> activated;
    std::vector<std::uint64_t> chosen;
    stage.tree().on_node_activated([&activated](std::uint64_t node) { activated.push_back(node); });
    stage.tree().on_current_node_changed([&chosen](std::uint64_t node) { chosen.push_back(node); });
    const std::uint64_t first = stage.node_at(0);
    const std::uint64_t second = stage.node_at(1);
    ASSERT_TRUE(stage.tree().shown_item(first)->request_focus(FocusOrigin::keyboard));
    const auto press = [&](Key key, bool held = false) {
        KeyEvent event = testing::key_down(key);
        event.was_down = held;
        const bool handled = stage.stage.host.dispatch_key(event);
        stage.stage.layout();
        return handled;
    };
    EXPECT_TRUE(press(Key::enter));
    EXPECT_TRUE(press(Key::enter, true));  // held: once only
    EXPECT_TRUE(stage.tree().is_expanded(first)) << "Enter activates instead of collapsing";
    EXPECT_TRUE(press(Key::down));
    EXPECT_TRUE(press(Key::enter));
    EXPECT_EQ(activated, (std::vector<std::uint64_t>{first, second}));
    EXPECT_EQ(chosen, (std::vector<std::uint64_t>{first, second}));
    EXPECT_EQ(stage.tree().current_node(), second);

    EXPECT_TRUE(press(Key::up));
    EXPECT_TRUE(press(Key::space));
    EXPECT_FALSE(stage.tree().is_expanded(first)) << "Space still collapses";
    stage.tree().on_node_activated({});
    EXPECT_TRUE(press(Key::enter));
    EXPECT_TRUE(stage.tree().is_expanded(first)) << "without activation Enter expands";
    EXPECT_EQ(activated.size(), 2u);
}

}  // namespace
}  // namespace win32_ui::modern
