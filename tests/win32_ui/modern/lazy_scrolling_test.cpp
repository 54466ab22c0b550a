// Scrolling lazy tables and trees on the fake host: the vertical bar's thumb from the rows'
// count and the viewport, at 96 and 144 DPI, dragged and clicked; the wheel sideways by the
// user's setting; and a table sorted by changing values that stays where it was scrolled.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/synthetic_tree_adapter.h"
#include "table_stage.h"
#include "widget_stage.h"
#include "win32_ui/modern/lazy_tree_table.h"

namespace win32_ui::modern {
namespace {

using testing::TableStage;
using ui::graphics::CanvasRect;
using ui::graphics::Rect;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;
using vantrel::testing::SyntheticTableAdapter;
using vantrel::testing::SyntheticTreeAdapter;

// 148 rows of 30 DIP under a 44 DIP header in a table 644 DIP high: a viewport of exactly 20
// rows (600 DIP), and a bar beside it with a track of 592 DIP in which the thumb is 80 DIP long
// (20 / 148 of it) and has 512 DIP to travel over 128 rows. Laid out at the DPI given.
class BarStage : public TableStage {
public:
    explicit BarStage(std::uint32_t dpi) : TableStage(148, {800, 644}), dpi_(dpi) { lay_out(); }

    void lay_out() {
        layout::LayoutContext context;
        context.dpi = dpi_;
        stage.host.layout(800, 644, context);
    }

private:
    std::uint32_t dpi_;
};

TEST(LazyTableBarTest, TheThumbShowsWhichRowsAreInViewAtEitherDpi) {
    struct Case {
        const char* name;
        float scrolled;  // DIPs from the top
        Rect thumb;      // in the bar
    };
    const Case cases[] = {
        {"top", 0, {4, 4, 6, 80}},
        {"middle", 64 * 30, {4, 260, 6, 80}},
        {"a row and a half down", 45, {4, 4 + 512 * 1.5f / 128, 6, 80}},
        {"end", 128 * 30, {4, 516, 6, 80}},
        {"past the end", 400 * 30, {4, 516, 6, 80}},
    };
    for (const std::uint32_t dpi : {96u, 144u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " DPI");
            BarStage stage(dpi);
            stage.table->body().scroll_by(c.scrolled);
            stage.lay_out();
            const detail::VerticalScrollBar& bar = stage.table->body().vertical_scroll_bar();
            ASSERT_TRUE(bar.is_shown());
            EXPECT_EQ(bar.bounds(), (Rect{786, 44, 14, 600}));
            EXPECT_EQ(bar.thumb_rect(), c.thumb);
            EXPECT_EQ(stage.shown_rows().front()->bounds().width, 786);
            EXPECT_EQ(stage.table->header().bounds(), (Rect{0, 0, 786, 44}));
        }
    }
}

TEST(LazyTableBarTest, TheThumbIsPaintedScaledAndTheHeadersStripOverTheBar) {
    BarStage stage(144);
    stage.table->body().scroll_by(64 * 30);
    stage.lay_out();
    const auto& canvas = stage.stage.paint({.scale = 1.5f});
    const auto filled = [&canvas](CanvasOp op, CanvasRect rect, ui::graphics::Color color) {
        for (const CanvasCall& call : canvas.calls_of(op)) {
            if (call.rect == rect && call.color == color) {
                return true;
            }
        }
        return false;
    };
    const ui::graphics::Color surface = stage.stage.color(ui::graphics::PaletteColor::surface);
    // Thumb: the bar at (786, 44) DIP, the thumb 4 DIP in and 260 DIP down, 6 x 80 DIP.
    EXPECT_TRUE(filled(CanvasOp::fill_rounded_rect, {790 * 1.5f, 304 * 1.5f, 796 * 1.5f, 384 * 1.5f}, surface));
    EXPECT_TRUE(filled(CanvasOp::fill_rect, {786 * 1.5f, 0, 800 * 1.5f, 44 * 1.5f}, surface));
}

TEST(LazyTableBarTest, DraggingTheThumbAndPressingTheTrackScrollTheRows) {
    BarStage stage(96);
    // A press on the thumb (4 DIP down the track) and a move of 256 DIP: half its travel.
    PointerEvent down = testing::mouse(PointerAction::down, 793, 44 + 10);
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(down));
    EXPECT_TRUE(stage.table->body().vertical_scroll_bar().is_dragging());
    PointerEvent move = testing::mouse(PointerAction::move, 793, 44 + 10 + 256);
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(move));
    PointerEvent up = testing::mouse(PointerAction::up, 793, 44 + 10 + 256);
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(up));
    stage.lay_out();
    EXPECT_EQ(stage.table->body().anchor_index(), 64u);
    EXPECT_EQ(stage.table->body().anchor_offset(), 0);
    // A press near the track's end centres the thumb there: the last rows come into view.
    PointerEvent track = testing::mouse(PointerAction::down, 793, 44 + 595);
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(track));
    PointerEvent release = testing::mouse(PointerAction::up, 793, 44 + 595);
    stage.stage.host.dispatch_pointer(release);
    stage.lay_out();
    EXPECT_TRUE(stage.table->body().is_at_end());
    EXPECT_EQ(stage.table->body().vertical_scroll_bar().thumb_rect().y, 516);
}

TEST(LazyTableBarTest, TheBarFollowsItsPolicyAndGivesTheRowsBackWhenHidden) {
    struct Case {
        const char* name;
        std::size_t rows;
        ScrollBarPolicy policy;
        bool shown;
    };
    const Case cases[] = {
        {"automatic, rows that fit", 10, ScrollBarPolicy::automatic, false},
        {"automatic, rows that do not fit", 100, ScrollBarPolicy::automatic, true},
        {"never", 100, ScrollBarPolicy::never, false},
        {"always, rows that fit", 10, ScrollBarPolicy::always, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableStage stage(c.rows);
        stage.table->set_vertical_scroll_bar_policy(c.policy);
        stage.layout();
        EXPECT_EQ(stage.table->body().vertical_scroll_bar().is_shown(), c.shown);
        const float width = c.shown ? 786 : 800;
        EXPECT_EQ(stage.shown_rows().front()->bounds().width, width);
        EXPECT_EQ(stage.table->geometry().viewport_width, width);
        EXPECT_EQ(stage.table->header().bounds().width, width);
    }
}

TEST(LazyTableBarTest, InRightToLeftFlowTheBarIsOnTheLeftAndTheRowsAndHeaderBesideIt) {
    TableStage stage(100);
    stage.layout(true);
    EXPECT_EQ(stage.table->body().vertical_scroll_bar().bounds(), (Rect{0, 44, 14, 556}));
    EXPECT_EQ(stage.table->header().bounds(), (Rect{14, 0, 786, 44}));
    EXPECT_EQ(stage.shown_row(0)->bounds().x, 14);
    // The first column at the right end of 1200 DIP of columns, 414 DIP of them out of view.
    EXPECT_EQ(stage.shown_row(0)->child_at(0)->bounds().x, 14 + 940 - 414);
    EXPECT_EQ(stage.header_cell(0).bounds().x, 14 + 940 - 414);
}

// An 800 x 600 DIP tree table, rows of 30 DIP, over a hundred top-level nodes of 999 children
// each, none expanded yet.
struct LargeTreeStage {
    LargeTreeStage() {
        table->set_columns(SyntheticTreeAdapter::columns());
        table->set_adapter(adapter);
    }

    testing::WidgetStage stage{800, 600};
    std::shared_ptr<SyntheticTreeAdapter> adapter =
        std::make_shared<SyntheticTreeAdapter>(SyntheticTreeAdapter::Shape{100, 999, 2}, 30);
    LazyTreeTable* table = stage.place(std::make_unique<LazyTreeTable>(600), {0, 0, 800, 600});
    LazyTreeView& tree = *table->tree_view();
};

TEST(LazyTreeBarTest, TheTreeCountsItsRowsOnceAndFollowsExpansionAndScrolling) {
    LargeTreeStage large;
    testing::WidgetStage& stage = large.stage;
    SyntheticTreeAdapter* const adapter = large.adapter.get();
    LazyTreeView& tree = large.tree;
    stage.layout();
    EXPECT_EQ(tree.row_count(), std::optional<std::size_t>(100));
    EXPECT_NEAR(tree.vertical_scroll_bar().thumb_rect().height, 548 * (556 / 30.0f) / 100, 0.01);

    for (std::uint64_t index = 0; index < 100; ++index) {
        adapter->reveal_children(adapter->child_id(0, index));
        tree.set_expanded(adapter->child_id(0, index), true);
    }
    stage.layout();
    EXPECT_EQ(tree.row_count(), std::optional<std::size_t>(100000));
    EXPECT_TRUE(tree.vertical_scroll_bar().is_shown());
    EXPECT_EQ(tree.vertical_scroll_bar().thumb_rect(), (Rect{4, 4, 6, 28}));

    const struct {
        const char* name;
        std::function<void()> change;
        std::size_t rows;
        std::size_t anchor;
    } steps[] = {
        {"fifty thousand rows down", [&] { tree.scroll_by(50000 * 30); }, 100000, 50000},
        {"a node above collapsed", [&] { tree.set_expanded(adapter->child_id(0, 0), false); }, 99001, 49001},
        {"a node below collapsed", [&] { tree.set_expanded(adapter->child_id(0, 99), false); }, 98002, 49001},
        {"the node above expanded again", [&] { tree.set_expanded(adapter->child_id(0, 0), true); }, 99001, 50000},
        {"back up a thousand rows", [&] { tree.scroll_by(-1000 * 30); }, 99001, 49000},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        stage.layout();
        EXPECT_EQ(tree.row_count(), std::optional<std::size_t>(step.rows));
        EXPECT_EQ(tree.anchor_row(), std::optional<std::size_t>(step.anchor));
    }
    // The thumb: 28 DIP in a track of 548 DIP, at 49000 of the 99001 - 556 / 30 rows it travels.
    const float travel = 548 - 28;
    EXPECT_NEAR(tree.vertical_scroll_bar().thumb_rect().y, 4 + travel * 49000 / (99001 - 556.0f / 30), 0.01);

    // Dragging the thumb back to the top of the track.
    const Rect bar = tree.vertical_scroll_bar().bounds();
    const float thumb_y = bar.y + tree.vertical_scroll_bar().thumb_rect().y + 10;
    PointerEvent down = testing::mouse(PointerAction::down, bar.x + 7, thumb_y);
    EXPECT_TRUE(stage.host.dispatch_pointer(down));
    PointerEvent move = testing::mouse(PointerAction::move, bar.x + 7, thumb_y - 1000);
    EXPECT_TRUE(stage.host.dispatch_pointer(move));
    PointerEvent up = testing::mouse(PointerAction::up, bar.x + 7, thumb_y - 1000);
    stage.host.dispatch_pointer(up);
    stage.layout();
    EXPECT_EQ(tree.anchor(), adapter->child_id(0, 0));
    EXPECT_EQ(tree.anchor_row(), std::optional<std::size_t>(0));
}

// The node at the row of the expanded tree, walked from the first row.
std::uint64_t node_at_row(LazyTreeAdapter& adapter, const LazyTreeView& tree, std::size_t row) {
    const std::vector<std::uint64_t> expanded = tree.expanded_nodes();
    const TreeNodeSet expanded_set(expanded.begin(), expanded.end());
    TreeCursor walker;
    walker.seek(adapter, *adapter.first_child(0));
    for (std::size_t at = 0; at < row && walker.next(adapter, expanded_set); ++at) {
    }
    return walker.node();
}

TEST(LazyTreeBarTest, EachMoveOfTheThumbWalksAFewDozenRowsHoweverFarItGoesAndLandsOnItsRow) {
    LargeTreeStage large;
    testing::WidgetStage& stage = large.stage;
    SyntheticTreeAdapter* const adapter = large.adapter.get();
    LazyTreeView& tree = large.tree;
    for (std::uint64_t index = 0; index < 100; ++index) {
        adapter->reveal_children(adapter->child_id(0, index));
        tree.set_expanded(adapter->child_id(0, index), true);
    }
    stage.layout();
    // Top-level nodes collapsed and expanded five rows below the top of the view, so that the
    // rows below them move by 999 while the counts follow without a new count.
    const auto scroll_to_row = [&](std::size_t row) {
        tree.vertical_scroll_bar().set_offset(static_cast<float>(row));
        stage.layout();
        ASSERT_EQ(tree.anchor_row(), std::optional<std::size_t>(row));
    };
    const auto flip_in_view = [&](std::uint64_t index, bool expanded) {
        const std::uint64_t node = adapter->child_id(0, index);
        std::size_t row = 0;
        for (std::uint64_t before = 0; before < index; ++before) {
            row += tree.is_expanded(adapter->child_id(0, before)) ? 1000 : 1;
        }
        scroll_to_row(row - 5);
        tree.set_expanded(node, expanded);
        stage.layout();
    };
    for (const std::uint64_t index : {3, 40, 41, 77}) {
        flip_in_view(index, false);
    }
    flip_in_view(77, true);
    scroll_to_row(0);
    ASSERT_EQ(tree.row_count(), std::optional<std::size_t>(100000 - 3 * 999));
    ASSERT_EQ(tree.anchor_row(), std::optional<std::size_t>(0));

    // Down the track in twenty moves, each over some five thousand rows, and up in one.
    const detail::VerticalScrollBar& bar = tree.vertical_scroll_bar();
    const float x = bar.bounds().x + 7;
    const float grip = bar.bounds().y + bar.thumb_rect().y + 10;
    PointerEvent down = testing::mouse(PointerAction::down, x, grip);
    ASSERT_TRUE(stage.host.dispatch_pointer(down));
    const float travel = bar.bounds().height - bar.thumb_rect().height;
    std::vector<float> moves;
    for (int move = 1; move <= 20; ++move) {
        moves.push_back(grip + travel * static_cast<float>(move) / 20);
    }
    moves.push_back(grip);
    std::size_t previous_row = 0;
    for (const float y : moves) {
        SCOPED_TRACE(y);
        const std::size_t steps_before = adapter->counters().steps;
        PointerEvent move = testing::mouse(PointerAction::move, x, y);
        EXPECT_TRUE(stage.host.dispatch_pointer(move));
        stage.layout();
        const std::size_t steps = adapter->counters().steps - steps_before;
        const std::size_t row = tree.anchor_row().value_or(0);
        EXPECT_LT(steps, 400u) << "from row " << previous_row << " to " << row;
        EXPECT_EQ(tree.anchor(), node_at_row(*adapter, tree, row));
        previous_row = row;
    }
    EXPECT_EQ(tree.anchor(), adapter->child_id(0, 0));
    PointerEvent up = testing::mouse(PointerAction::up, x, grip);
    stage.host.dispatch_pointer(up);
}

TEST(LazyTableWheelTest, AHorizontalNotchScrollsTheColumnsByTheUsersCharactersTowardsItsTilt) {
    struct Case {
        const char* name;
        float start;  // DIPs scrolled before
        std::uint32_t characters;
        float notches;  // positive: tilted to the right
        float offset;   // DIPs scrolled after
    };
    const Case cases[] = {
        {"right, three characters", 0, 3, 1, 48},
        {"right, five characters", 0, 5, 1, 80},
        {"two notches right", 0, 3, 2, 96},
        {"left from 100", 100, 3, -1, 52},
        {"left at the start", 0, 3, -1, 0},
        {"right at the end", 414, 3, 1, 414},  // 1200 DIP of columns in 786 DIP beside the bar
        {"no characters", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableStage stage(100);
        stage.table->set_horizontal_offset(c.start);
        stage.layout();
        PointerEvent tilt = testing::mouse(PointerAction::wheel, 400, 200);
        tilt.horizontal_wheel_delta = c.notches;
        tilt.wheel_scroll.characters = c.characters;
        EXPECT_TRUE(stage.stage.host.dispatch_pointer(tilt));
        stage.layout();
        EXPECT_EQ(stage.table->geometry().horizontal_offset, c.offset);
        EXPECT_EQ(stage.header_cell(1).bounds().x, 260 - c.offset);
        EXPECT_EQ(stage.shown_row(2)->child_at(1)->bounds().x, 260 - c.offset);
    }
}

TEST(LazyTableWheelTest, AnUprightNotchFollowsTheUsersLines) {
    for (const std::uint32_t lines : {1u, 3u, 7u}) {
        TableStage stage(1000);
        stage.stage.host.clock().set_animations_enabled(false);
        PointerEvent notch = testing::mouse(PointerAction::wheel, 400, 200);
        notch.wheel_delta = -1;
        notch.wheel_scroll.lines = lines;
        EXPECT_TRUE(stage.stage.host.dispatch_pointer(notch));
        stage.layout();
        EXPECT_EQ(stage.table->body().anchor_index() * 30 + stage.table->body().anchor_offset(), 16.0f * lines);
    }
}

// A table sorted by a column whose values change reorders its rows at every change; here the
// adapter's reversal stands for one such reordering. The rows flow through the view, which
// stays where it was, its thumb too.
TEST(LazyTableSortTest, AReorderingKeepsTheViewAndItsThumbWhereTheyWere) {
    struct Case {
        const char* name;
        float scrolled;        // DIPs from the top before the reordering
        std::size_t first_id;  // the identity of the row on top afterwards
        std::size_t anchor;    // the anchor's index afterwards
    };
    const Case cases[] = {
        {"at the top: the new first rows show", 0, 999, 0},
        {"scrolled away: the rows that come to that place show", 100 * 30, 899, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableStage stage(1000);
        stage.table->body().scroll_by(c.scrolled);
        stage.layout();
        const Rect thumb = stage.table->body().vertical_scroll_bar().thumb_rect();
        for (int change = 0; change < 2; ++change) {
            stage.adapter->reverse();
            stage.layout();
            stage.adapter->reverse();
            stage.layout();
        }
        stage.adapter->reverse();
        stage.layout();
        EXPECT_EQ(stage.table->body().anchor_index(), c.anchor);
        EXPECT_EQ(stage.table->body().vertical_scroll_bar().thumb_rect(), thumb);
        const TableRowView* top = stage.shown_row(c.anchor);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->row_key(), SyntheticTableAdapter::key_of(c.first_id));
    }
}

}  // namespace
}  // namespace win32_ui::modern
