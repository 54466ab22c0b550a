// The lazy tree on the fake host: the cursor's walk, the layout pass around the anchor node,
// expansion with lazy children, keeping the position across changes, the pool of items,
// scrolling by wheel, keys and touch, the guide lines, and adapters whose links form a cycle.
#include "win32_ui/modern/lazy_tree_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tree_stage.h"
#include "widget_stage.h"
#include "win32_ui/modern/swallowed_exceptions.h"

namespace win32_ui::modern {
namespace {

using testing::invalid_argument_text;
using testing::ListedTreeAdapter;
using testing::TreeStage;
using Nodes = std::vector<std::uint64_t>;

PointerEvent wheel(float notches) {
    PointerEvent event;
    event.action = PointerAction::wheel;
    event.position = {50, 50};
    event.wheel_delta = notches;
    return event;
}

PointerEvent touch(PointerAction action, float x, float y) {
    PointerEvent event;
    event.action = action;
    event.device = PointerDevice::touch;
    event.pointer_id = 7;
    event.position = {x, y};
    return event;
}

// Top-level nodes 1 .. count: leaves whose rows are 24 DIP high.
void add_top_level(ListedTreeAdapter& adapter, std::uint64_t count) {
    for (std::uint64_t node = 1; node <= count; ++node) {
        adapter.add(0, {node});
    }
}

class LazyTreeViewTest : public ::testing::Test, public TreeStage {};

// 1 { 11 { 111, 112 }, 12 { 121 } }, 2, with 1, 11 and 12 expanded.
class TreeCursorTest : public ::testing::Test {
protected:
    TreeCursorTest() {
        adapter.add(0, {1, 2});
        adapter.add(1, {11, 12});
        adapter.add(11, {111, 112});
        adapter.add(12, {121});
    }

    ListedTreeAdapter adapter;
    const TreeNodeSet expanded{1, 11, 12};
};

TEST_F(TreeCursorTest, WalksTheExpandedNodesDepthFirstBothWaysWithTheirGuides) {
    struct Step {
        std::uint64_t node;
        Nodes guides;
    };
    const std::vector<Step> order{{1, {}}, {11, {}}, {111, {1}}, {112, {1}}, {12, {}}, {121, {}}, {2, {}}};
    TreeCursor cursor;
    cursor.seek(adapter, 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].node);
        EXPECT_EQ(cursor.node(), order[i].node);
        EXPECT_EQ(cursor.guide_depths(), order[i].guides);
        TreeCursor sought;
        sought.seek(adapter, order[i].node);
        EXPECT_EQ(sought.path(), cursor.path());
        EXPECT_EQ(sought.next_siblings(), cursor.next_siblings());
        EXPECT_EQ(sought.guide_depths(), cursor.guide_depths());
        EXPECT_EQ(cursor.next(adapter, expanded), i + 1 < order.size());
    }
    EXPECT_EQ(cursor.node(), 2u);
    for (std::size_t i = order.size(); i-- > 0;) {
        SCOPED_TRACE(order[i].node);
        EXPECT_EQ(cursor.node(), order[i].node);
        EXPECT_EQ(cursor.guide_depths(), order[i].guides);
        EXPECT_EQ(cursor.previous(adapter, expanded), i > 0);
    }
    EXPECT_EQ(cursor.path(), (Nodes{1}));
}

TEST_F(TreeCursorTest, ACollapsedNodeIsPassedOverWithItsChildren) {
    TreeCursor cursor;
    cursor.seek(adapter, 1);
    Nodes walked{cursor.node()};
    while (cursor.next(adapter, {1})) {
        walked.push_back(cursor.node());
    }
    EXPECT_EQ(walked, (Nodes{1, 11, 12, 2}));
}

TEST(TreeCursorCycleTest, ALastChildCycleAmongExpandedNodesStopsTheWalksBackwards) {
    TreeStage stage;
    ListedTreeAdapter& adapter = *stage.adapter;
    adapter.add(0, {1, 3});
    adapter.add(1, {11});
    adapter.add(11, {111});
    adapter.children[111].push_back(11);  // 111's last child is its own parent
    stage.install();
    for (const std::uint64_t node : {1, 11, 111}) {
        stage.tree->set_expanded(node, true);
    }
    TreeCursor cursor;
    cursor.seek(adapter, 3);
    const TreeNodeSet expanded{1, 11, 111};
    EXPECT_EQ(invalid_argument_text([&] { cursor.previous(adapter, expanded); }), "LazyTreeAdapter links form a cycle");
    EXPECT_EQ(invalid_argument_text([&] { stage.tree->previous_node(3); }), "LazyTreeAdapter links form a cycle");
}

TEST(TreeCursorCycleTest, AWalkSpansAtMost65536Levels) {
    ListedTreeAdapter chain;  // node n at depth n - 1
    chain.add(0, {1});
    for (std::uint64_t node = 2; node <= max_tree_levels + 1; ++node) {
        chain.add(node - 1, {node});
    }
    TreeCursor cursor;
    cursor.seek(chain, max_tree_levels);
    EXPECT_EQ(cursor.depth(), max_tree_levels - 1);
    EXPECT_EQ(invalid_argument_text([&] { cursor.next(chain, {max_tree_levels}); }),
              "LazyTreeAdapter links form a cycle");
    EXPECT_EQ(cursor.node(), max_tree_levels);
    EXPECT_EQ(invalid_argument_text([&] { cursor.seek(chain, max_tree_levels + 1); }),
              "LazyTreeAdapter links form a cycle");
    EXPECT_EQ(tree_ancestors(chain, max_tree_levels).size(), max_tree_levels - 1);
}

TEST_F(LazyTreeViewTest, WithoutTopLevelNodesTheRootIsAskedForChildrenOncePerDataChange) {
    adapter->loadable.insert(0);
    install();
    layout();
    EXPECT_EQ(tree->anchor(), 0u);
    EXPECT_TRUE(tree->rows().empty());
    EXPECT_TRUE(tree->is_at_end());
    EXPECT_EQ(adapter->loads, (Nodes{0}));
    EXPECT_FALSE(tree->scroll_by(10));
    tree->invalidate_item_layouts();
    layout();
    EXPECT_EQ(adapter->loads, (Nodes{0}));
    tree->notify_data_changed(true);
    layout();
    EXPECT_EQ(adapter->loads, (Nodes{0, 0}));
}

TEST_F(LazyTreeViewTest, ScrollingIsRefusedAtTheFirstNodeAndOnceTheLastRowEndsInTheViewport) {
    add_top_level(*adapter, 10);
    install();
    layout();
    EXPECT_EQ(shown(), (Nodes{1, 2, 3, 4, 5, 6, 7, 8, 9}));  // 100 DIP and 96 below
    EXPECT_FALSE(tree->is_at_end());
    EXPECT_FALSE(tree->scroll_by(-10));
    EXPECT_FALSE(tree->scroll_by(NAN));
    ASSERT_TRUE(tree->scroll_by(1000));
    layout();
    EXPECT_EQ(tree->anchor(), 6u);
    EXPECT_EQ(tree->anchor_offset(), 20);
    EXPECT_TRUE(tree->is_at_end());
    const VisibleTreeRow& last = tree->rows().back();
    EXPECT_EQ(last.y + last.height, 100);
    EXPECT_FALSE(tree->scroll_by(10));
    EXPECT_TRUE(tree->scroll_by(-30));
    layout();
    EXPECT_EQ(tree->anchor(), 5u);
    EXPECT_EQ(tree->anchor_offset(), 14);
    EXPECT_FALSE(tree->is_at_end());
}

TEST_F(LazyTreeViewTest, CollapsingAnAncestorOfTheAnchorAnchorsThereAndAShortTreeIsPulledBackToItsTop) {
    add_top_level(*adapter, 4);
    adapter->add(4, {41, 42, 43, 44, 45, 46, 47, 48, 49, 50});
    install();
    tree->set_expanded(4, true);
    ASSERT_TRUE(tree->scroll_by(1000));
    layout();
    ASSERT_EQ(tree->anchor(), 46u);
    tree->set_expanded(4, false);
    EXPECT_EQ(tree->anchor(), 4u);
    EXPECT_EQ(tree->anchor_offset(), 0);
    layout();
    EXPECT_EQ(tree->anchor(), 1u);
    EXPECT_EQ(shown(), (Nodes{1, 2, 3, 4}));
    EXPECT_EQ(tops(), (std::vector<float>{0, 24, 48, 72}));
    EXPECT_TRUE(tree->is_at_end());
    EXPECT_EQ(tree->expanded_nodes(), Nodes{});
}

TEST_F(LazyTreeViewTest, KeepingThePositionMovesTheAnchorToItsOutermostCollapsedAncestor) {
    adapter->add(0, {1, 2});
    adapter->add(1, {11, 12});
    adapter->add(11, {111, 112, 113, 114, 115, 116, 117, 118, 119, 120});
    install();
    tree->set_expanded(1, true);
    tree->set_expanded(11, true);
    tree->scroll_by(130);
    layout();
    ASSERT_EQ(tree->anchor(), 114u);
    ASSERT_EQ(tree->anchor_offset(), 10);

    adapter->add(2, {21});
    adapter->move(114, 21);
    tree->notify_data_changed(true);
    EXPECT_EQ(tree->anchor(), 2u);
    EXPECT_EQ(tree->anchor_offset(), 0);

    adapter->move(114, 11);
    tree->set_expanded(2, true);
    tree->scroll_by(-40);
    layout();
    const std::uint64_t anchor = tree->anchor();
    tree->notify_data_changed(true);  // nothing collapsed above it
    EXPECT_EQ(tree->anchor(), anchor);
    tree->notify_data_changed(false);
    EXPECT_EQ(tree->anchor(), 1u);
}

// Processes come and go under the tree: when the node on top of the view goes, the rows below
// it move up into its place (the rows above stay when none below is left), and a wheel's
// scroll under way runs on through the change.
TEST_F(LazyTreeViewTest, KeepingThePositionWhenTheAnchorsNodeGoesKeepsTheRowsAroundIt) {
    add_top_level(*adapter, 20);
    install();
    layout();
    const auto remove = [this](std::initializer_list<std::uint64_t> nodes) {
        for (const std::uint64_t node : nodes) {
            std::erase(adapter->children[0], node);
            adapter->parents.erase(node);
        }
        tree->notify_data_changed(true);
        layout();
    };
    tree->scroll_by(24 * 12 + 10);
    layout();
    ASSERT_EQ(tree->anchor(), 13u);
    ASSERT_EQ(tree->anchor_offset(), 10);
    remove({13, 14});
    EXPECT_EQ(tree->anchor(), 15u);
    EXPECT_EQ(tree->anchor_offset(), 0);
    const Nodes around = shown();
    const auto top = std::find(around.begin(), around.end(), 15u);
    ASSERT_NE(top, around.begin());
    EXPECT_EQ(*std::prev(top), 12u);  // prefetched above

    remove({15, 16, 17, 18, 19, 20});
    EXPECT_TRUE(tree->is_at_end());
    EXPECT_EQ(shown().back(), 12u);

    const auto now = std::chrono::steady_clock::now();
    tree->scroll_by(-1000);
    layout();
    PointerEvent down = wheel(-1);
    ASSERT_TRUE(host.dispatch_pointer(down));
    host.clock().tick(now + std::chrono::milliseconds(50));
    layout();
    remove({12});  // below the view
    host.clock().tick(now + std::chrono::milliseconds(400));
    layout();
    EXPECT_EQ(tree->anchor(), 3u);  // 48 DIP below the top: two rows of 24
    EXPECT_NEAR(tree->anchor_offset(), 0, 1e-3);
}

TEST_F(LazyTreeViewTest, ChildrenAreAskedForOncePerExpansion) {
    adapter->add(0, {1, 2});
    adapter->add(1, {11, 12});
    adapter->loadable.insert(1);
    install();
    layout();
    EXPECT_EQ(adapter->loads, Nodes{});
    EXPECT_EQ(shown(), (Nodes{1, 2}));
    tree->set_expanded(1, true);
    layout();
    EXPECT_EQ(adapter->loads, (Nodes{1}));
    EXPECT_EQ(shown(), (Nodes{1, 11, 12, 2}));
    tree->invalidate_item_layouts();
    layout();
    EXPECT_EQ(adapter->loads, (Nodes{1}));
    tree->set_expanded(1, false);
    tree->set_expanded(1, true);
    layout();
    EXPECT_EQ(adapter->loads, (Nodes{1, 1}));
}

TEST_F(LazyTreeViewTest, RowsAreAtLeast24DipHigh) {
    add_top_level(*adapter, 3);
    adapter->heights = {{1, 10.0f}, {2, NAN}, {3, 30.0f}};
    install();
    layout();
    std::vector<float> heights;
    for (const VisibleTreeRow& row : tree->rows()) {
        heights.push_back(row.height);
    }
    EXPECT_EQ(heights, (std::vector<float>{24, 24, 30}));
    EXPECT_EQ(tops(), (std::vector<float>{0, 24, 48}));
    // A depth-0 row needs (0 + 2) x 20 + 200 DIP: the rows are wider than the viewport.
    EXPECT_EQ(item_of(2).bounds(), (ui::graphics::Rect{0, 24, 240, 24}));
}

TEST_F(LazyTreeViewTest, ARowAtDepthThreeWidensTheRowsTo300Dip) {
    adapter->add(0, {1});
    adapter->add(1, {2});
    adapter->add(2, {3});
    adapter->add(3, {4});
    install();
    for (const std::uint64_t node : {1, 2, 3}) {
        tree->set_expanded(node, true);
    }
    layout();
    EXPECT_EQ(tree->depth_extent(), 300);  // (3 + 2) x 20 + 200
    layout();
    EXPECT_EQ(tree->row_width(), 300);
    EXPECT_EQ(item_of(4).bounds().width, 300);
    EXPECT_EQ(item_of(4).content()->bounds().x, 88);
    EXPECT_EQ(tree->expanded_nodes(), (Nodes{1, 2, 3}));
}

TEST_F(LazyTreeViewTest, AChangedNodeIsBoundAgainOnlyWhileItIsShown) {
    add_top_level(*adapter, 100);
    install();
    layout();
    const int bound = adapter->bound;
    adapter->heights[2] = 40;
    tree->notify_node_changed(2);
    layout();
    EXPECT_EQ(adapter->bound, bound + 1);
    EXPECT_EQ(item_of(2).bounds().height, 40);
    host.clear_calls();
    tree->notify_node_changed(90);
    EXPECT_EQ(host.calls().invalidate_layout, 0);
}

TEST_F(LazyTreeViewTest, ScrollingBindsOnlyTheNodesThatComeIntoViewAndMakesNoMoreItems) {
    add_top_level(*adapter, 1000);
    install();
    layout();
    for (int frame = 0; frame < 5; ++frame) {
        tree->scroll_by(48);
        layout();
    }
    const int created = adapter->created;
    for (const float step : {48.0f, -48.0f}) {
        for (int frame = 0; frame < 50; ++frame) {
            const int bound = adapter->bound;
            tree->scroll_by(step);
            layout();
            ASSERT_EQ(adapter->bound - bound, 2) << step << " frame " << frame;
        }
    }
    EXPECT_EQ(adapter->created, created);
    EXPECT_EQ(created, 13);  // 100 DIP of viewport and 96 above and below it, in 24 DIP rows
}

TEST_F(LazyTreeViewTest, AFocusedItemIsNeverHandedToAnotherNode) {
    add_top_level(*adapter, 100);
    install();
    layout();
    detail::TreeItemView& held = item_of(2);
    ASSERT_TRUE(held.request_focus(FocusOrigin::keyboard));
    for (int frame = 0; frame < 20; ++frame) {
        tree->scroll_by(48);
        layout();
    }
    EXPECT_EQ(held.node(), 2u);
    // It stays in the tree at no size, so that the focus stays on its node.
    EXPECT_EQ(held.layout_params().visibility, layout::Visibility::visible);
    EXPECT_EQ(held.bounds().width * held.bounds().height, 0);
    EXPECT_EQ(static_cast<testing::NodeView*>(held.content())->node, 2u);
}

TEST_F(LazyTreeViewTest, UpAndDownKeysScroll48DipAndTheWheelIsRefusedAtEitherEnd) {
    add_top_level(*adapter, 10);
    install();
    layout();
    PointerEvent up_notch = wheel(1);
    EXPECT_FALSE(host.dispatch_pointer(up_notch));
    KeyEvent down = testing::key_down(Key::down);
    EXPECT_TRUE(tree->on_key(down));
    layout();
    EXPECT_EQ(tree->anchor(), 3u);
    EXPECT_EQ(tree->anchor_offset(), 0);
    KeyEvent up = testing::key_down(Key::up);
    EXPECT_TRUE(tree->on_key(up));
    layout();
    EXPECT_EQ(tree->anchor(), 1u);
    EXPECT_EQ(tree->anchor_offset(), 0);
    KeyEvent again = testing::key_down(Key::up);
    EXPECT_FALSE(tree->on_key(again));
    KeyEvent other = testing::key_down(Key::left);
    EXPECT_FALSE(tree->on_key(other));

    host.clock().set_animations_enabled(false);
    PointerEvent down_notch = wheel(-1);
    EXPECT_TRUE(host.dispatch_pointer(down_notch));
    layout();
    EXPECT_EQ(tree->anchor(), 3u);
    tree->scroll_by(1000);
    layout();
    ASSERT_TRUE(tree->is_at_end());
    PointerEvent past_the_end = wheel(-1);
    EXPECT_FALSE(host.dispatch_pointer(past_the_end));
}

TEST_F(LazyTreeViewTest, ATouchDragFollowsTheFingerAndTakesAnExpanderPressOverPast8Dip) {
    add_top_level(*adapter, 50);
    adapter->add(2, {21});
    install();
    layout();
    PointerEvent down = touch(PointerAction::down, 20, 36);  // on node 2's expander
    ASSERT_TRUE(host.dispatch_pointer(down));
    PointerEvent small = touch(PointerAction::move, 20, 30);
    EXPECT_TRUE(host.dispatch_pointer(small));
    layout();
    EXPECT_EQ(tree->anchor_offset(), 0);
    PointerEvent far = touch(PointerAction::move, 20, 26);
    EXPECT_TRUE(host.dispatch_pointer(far));
    layout();
    EXPECT_EQ(tree->anchor(), 1u);
    EXPECT_EQ(tree->anchor_offset(), 10);
    PointerEvent further = touch(PointerAction::move, 20, 6);
    host.dispatch_pointer(further);
    PointerEvent up = touch(PointerAction::up, 20, 6);
    EXPECT_TRUE(host.dispatch_pointer(up));
    layout();
    EXPECT_EQ(tree->anchor(), 2u);
    EXPECT_EQ(tree->anchor_offset(), 6);
    EXPECT_EQ(tree->expanded_nodes(), Nodes{});  // the press that became a drag flips nothing

    PointerEvent on_row = touch(PointerAction::down, 150, 50);  // a leaf: the tree follows at once
    ASSERT_TRUE(host.dispatch_pointer(on_row));
    PointerEvent moved = touch(PointerAction::move, 150, 45);
    host.dispatch_pointer(moved);
    layout();
    EXPECT_EQ(tree->anchor(), 2u);
    EXPECT_EQ(tree->anchor_offset(), 11);
}

TEST_F(LazyTreeViewTest, AnExpanderClickFlipsItsNodeAndTheItemShowsItAtOnce) {
    adapter->add(0, {1, 2});
    adapter->add(1, {11});
    install();
    layout();
    const auto click = [this](float x, float y) {
        for (const PointerAction action : {PointerAction::down, PointerAction::up}) {
            PointerEvent event;
            event.action = action;
            event.position = {x, y};
            host.dispatch_pointer(event);
        }
    };
    click(20, 12);  // node 1's expander
    EXPECT_TRUE(item_of(1).is_expanded());
    EXPECT_EQ(tree->expanded_nodes(), (Nodes{1}));
    layout();
    EXPECT_EQ(shown(), (Nodes{1, 11, 2}));
    ASSERT_EQ(host.focused_view(), &item_of(1));
    KeyEvent left = testing::key_down(Key::left);
    EXPECT_TRUE(host.dispatch_key(left));
    KeyEvent again = testing::key_down(Key::left);
    EXPECT_TRUE(host.dispatch_key(again));        // the item's key, though it has nothing to flip
    EXPECT_TRUE(tree->expanded_nodes().empty());  // already collapsed, before any pass
    layout();
    EXPECT_EQ(shown(), (Nodes{1, 2}));
}

// The dashes drawn in the border colour along x, as (top, bottom) pairs from the top down.
std::vector<std::pair<float, float>> vertical_dashes(const vantrel::testing::RecordingCanvas& canvas,
                                                     ui::graphics::Color border, float x) {
    std::vector<std::pair<float, float>> dashes;
    for (const vantrel::testing::CanvasCall& call : canvas.calls_of(vantrel::testing::CanvasOp::draw_line)) {
        if (call.color == border && call.rect.left == x && call.rect.right == x) {
            dashes.emplace_back(call.rect.top, call.rect.bottom);
        }
    }
    std::sort(dashes.begin(), dashes.end());
    return dashes;
}

TEST(LazyTreeGuideTest, AMiddleChildsConnectorRunsThroughItsRowAndTheLastChildsEndsInAnL) {
    testing::WidgetStage stage(200, 100);
    auto adapter = std::make_shared<ListedTreeAdapter>();
    adapter->add(0, {1, 2});
    adapter->add(1, {11, 12});
    LazyTreeView* const tree = stage.place(std::make_unique<LazyTreeView>(100), {0, 0, 200, 100});
    tree->set_adapter(adapter);
    tree->set_expanded(1, true);
    stage.layout();
    const vantrel::testing::RecordingCanvas& canvas = stage.paint();
    const ui::graphics::Color border = stage.color(ui::graphics::PaletteColor::border);

    // Rows: 1 at 0-24, 11 at 24-48, 12 at 48-72, 2 at 72-96. Column x = 20 holds node 1's line
    // from below its expander (16), 11's connector through its row and 12's down to its middle
    // (60), the dots continuing one pattern from the top of the tree.
    using Dashes = std::vector<std::pair<float, float>>;
    Dashes expected{{18, 19}, {21, 22}};
    for (float y = 24; y < 60; y += 3) {
        expected.emplace_back(y, y + 1);
    }
    EXPECT_EQ(vertical_dashes(canvas, border, 20), expected);
    EXPECT_TRUE(vertical_dashes(canvas, border, 0).empty());  // top-level nodes have no connector
    // The leaves' arms run from the column to 4 DIP past their own expander column (44), in
    // dots from the column: the last one at 41-42.
    for (const float middle : {36.0f, 60.0f}) {
        float left = 200;
        float right = 0;
        for (const vantrel::testing::CanvasCall& call : canvas.calls_of(vantrel::testing::CanvasOp::draw_line)) {
            if (call.color == border && call.rect.top == middle && call.rect.bottom == middle) {
                left = std::min(left, call.rect.left);
                right = std::max(right, call.rect.right);
            }
        }
        EXPECT_EQ(left, 20) << middle;
        EXPECT_EQ(right, 42) << middle;
    }

    // Under the rows in a plain tree: before the expander signs the items draw.
    const std::vector<vantrel::testing::CanvasOp> ops = canvas.ops();
    std::size_t first_dash = ops.size();
    std::size_t first_sign = ops.size();
    const std::vector<vantrel::testing::CanvasCall>& calls = canvas.calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op != vantrel::testing::CanvasOp::draw_line) {
            continue;
        }
        std::size_t& first = calls[i].color == border ? first_dash : first_sign;
        first = std::min(first, i);
    }
    EXPECT_LT(first_dash, first_sign);
}

TEST(LazyTreeCycleTest, ParentLinksFormingACycleFailEveryWalkUntilMendedAndTheTreeKeepsItsState) {
    vantrel::testing::FakeViewHost host;
    auto adapter = std::make_shared<ListedTreeAdapter>();
    adapter->add(0, {1, 2});
    adapter->add(1, {11, 12});
    auto owned = std::make_unique<LazyTreeView>(100);
    LazyTreeView* const tree = owned.get();
    host.set_root(std::move(owned));
    tree->set_adapter(adapter);
    tree->set_expanded(1, true);
    host.layout(200, 100);
    ASSERT_EQ(tree->rows().size(), 4u);

    adapter->parents[1] = 12;  // 1 -> 12 -> 1
    const std::string cycle = "LazyTreeAdapter links form a cycle";
    EXPECT_EQ(invalid_argument_text([&] { tree->set_expanded(1, false); }), cycle);
    EXPECT_EQ(tree->expanded_nodes(), (Nodes{1}));
    EXPECT_EQ(invalid_argument_text([&] { tree->notify_data_changed(true); }), cycle);
    EXPECT_EQ(invalid_argument_text([&] { host.layout(200, 100); }), cycle);
    EXPECT_EQ(tree->adapter(), adapter.get());

    adapter->parents[1] = 0;
    tree->notify_data_changed(true);
    host.layout(200, 100);
    EXPECT_EQ(tree->rows().size(), 4u);
    EXPECT_EQ(tree->anchor(), 1u);
    EXPECT_EQ(tree->expanded_nodes(), (Nodes{1}));
}

TEST_F(LazyTreeViewTest, TheRowCountsCountTheAdapterFailuresTheySwallow) {
    add_top_level(*adapter, 30);
    adapter->add(2, {201, 202, 203});
    // Beyond the rows the first pass lays out, and among the children of node 2.
    adapter->failing = {25, 202};
    install();
    const std::uint64_t before = swallowed_exception_count();
    layout();
    EXPECT_EQ(swallowed_exception_count(), before + 1) << "the count of the rows";
    EXPECT_EQ(tree->row_count(), std::optional<std::size_t>(24)) << "the rows walked stand for the count";

    tree->set_expanded(2, true);
    EXPECT_EQ(swallowed_exception_count(), before + 2) << "the count of the rows under node 2";
    EXPECT_EQ(tree->row_count(), std::nullopt) << "counted afresh at the next pass";
}

TEST_F(LazyTreeViewTest, RefusesANullViewASecondAdapterAndClearing) {
    add_top_level(*adapter, 2);
    adapter->null_views = true;
    install();
    EXPECT_EQ(invalid_argument_text([&] { layout(); }), "LazyTreeAdapter returned null View");
    EXPECT_NO_THROW(tree->set_adapter(adapter));
    EXPECT_EQ(invalid_argument_text([&] { tree->set_adapter(std::make_shared<ListedTreeAdapter>()); }),
              "replace LazyTreeView to change Adapter");
    EXPECT_EQ(invalid_argument_text([&] { tree->set_adapter(nullptr); }), "LazyTreeView Adapter cannot be cleared");
    EXPECT_EQ(tree->adapter(), adapter.get());
}

TEST_F(LazyTreeViewTest, DescribesItselfAsATreeOfItems) {
    adapter->add(0, {1, 2});
    adapter->add(1, {11});
    install();
    layout();
    const Semantics semantics = tree->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::tree);
    EXPECT_TRUE(semantics.included);
    EXPECT_TRUE(semantics.focusable);
    const Semantics item = item_of(1).semantics();
    EXPECT_EQ(item.role, SemanticsRole::tree_item);
    EXPECT_EQ(item.name, L"node 1");
    EXPECT_EQ(item.expanded, std::optional<bool>(false));
    EXPECT_TRUE(item.hides_children);
    EXPECT_TRUE(item_of(1).invoke_semantics_action(testing::request_of(semantics_action::expand)));
    EXPECT_EQ(tree->expanded_nodes(), (Nodes{1}));
    EXPECT_TRUE(item_of(1).invoke_semantics_action(testing::request_of(semantics_action::expand)));
    EXPECT_EQ(tree->expanded_nodes(), (Nodes{1}));
    EXPECT_FALSE(item_of(2).semantics().expanded.has_value());
    EXPECT_FALSE(item_of(2).invoke_semantics_action(testing::request_of(semantics_action::expand)));
}

}  // namespace
}  // namespace win32_ui::modern
