// The tree item on its own: indentation and height, the expander by pointer, keys and
// accessibility in both directions, its drawing, and the dashed line of the guides.
#include "win32_ui/modern/tree_item_view.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/fake_view_host.h"
#include "support/modern/recording_canvas.h"
#include "support/modern/sized_view.h"
#include "widget_stage.h"

namespace win32_ui::modern {
namespace {

using detail::TreeItemView;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;
using vantrel::testing::RecordingCanvas;
using vantrel::testing::SizedView;

// One item 200 DIP wide as the root of a fake host, counting the flips asked of it.
struct ItemStage {
    explicit ItemStage(ui::graphics::Size content = {50, 10}) {
        auto made = std::make_unique<TreeItemView>(std::make_unique<SizedView>(content));
        item = made.get();
        host.set_root(std::move(made));
    }

    void bind(std::uint64_t depth, bool has_children, bool expanded, bool indent_content = true,
              bool right_to_left = false) {
        mirrored = right_to_left;
        item->bind(7, depth, 20, indent_content, has_children, expanded,
                   right_to_left ? layout::FlowDirection::right_to_left : layout::FlowDirection::left_to_right,
                   [this](std::uint64_t node) { flipped.push_back(node); });
        layout::LayoutContext context;
        context.flow_direction =
            right_to_left ? layout::FlowDirection::right_to_left : layout::FlowDirection::left_to_right;
        host.layout(200, 0, context);
    }
    bool press_and_release(float x) {
        PointerEvent down;
        down.action = PointerAction::down;
        down.position = {x, 10};
        const bool handled = host.dispatch_pointer(down);
        PointerEvent up;
        up.action = PointerAction::up;
        up.position = {x, 10};
        host.dispatch_pointer(up);
        return handled;
    }

    vantrel::testing::FakeViewHost host;
    TreeItemView* item = nullptr;  // owned by the host
    bool mirrored = false;
    std::vector<std::uint64_t> flipped;
};

TEST(TreeItemViewTest, IndentsItsContentPastTheExpanderAndIsAtLeast24DipHigh) {
    ItemStage stage;
    stage.bind(3, true, false);
    EXPECT_EQ(stage.item->bounds(), (ui::graphics::Rect{0, 0, 200, 24}));
    EXPECT_EQ(stage.item->content()->bounds(), (ui::graphics::Rect{88, 0, 112, 24}));
    EXPECT_EQ(stage.item->expander_centre(), 80);

    stage.bind(3, true, false, true, true);  // right to left: the indentation on the right
    EXPECT_EQ(stage.item->content()->bounds(), (ui::graphics::Rect{0, 0, 112, 24}));

    stage.bind(3, true, false, false);  // a tree table's rows indent themselves
    EXPECT_EQ(stage.item->content()->bounds(), (ui::graphics::Rect{0, 0, 200, 24}));

    ItemStage unmeasurable({50, NAN});
    unmeasurable.bind(0, false, false);
    EXPECT_EQ(unmeasurable.item->bounds().height, 24);
    ItemStage tall({50, 40});
    tall.bind(0, false, false);
    EXPECT_EQ(tall.item->bounds().height, 40);
}

TEST(TreeItemViewTest, APressWithin9DipOfTheExpanderFlipsTheNodeOnRelease) {
    struct Case {
        const char* name;
        bool right_to_left;
        float x;
        bool handled;
    };
    const Case cases[] = {
        {"on the centre", false, 80, true},        {"9 DIP after it", false, 89, true},
        {"9.5 DIP after it", false, 89.5f, false}, {"9 DIP before it", false, 71, true},
        {"mirrored centre", true, 120, true},      {"9.5 DIP inside, mirrored", true, 110.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemStage stage;
        stage.bind(3, true, false, true, c.right_to_left);
        EXPECT_EQ(stage.press_and_release(c.x), c.handled);
        EXPECT_EQ(stage.flipped, c.handled ? std::vector<std::uint64_t>{7} : std::vector<std::uint64_t>{});
        EXPECT_EQ(stage.host.focused_view() == stage.item, c.handled);
    }
}

TEST(TreeItemViewTest, AReleaseAwayFromTheExpanderFlipsNothing) {
    ItemStage stage;
    stage.bind(0, true, false);
    PointerEvent down;
    down.action = PointerAction::down;
    down.position = {20, 10};
    ASSERT_TRUE(stage.host.dispatch_pointer(down));
    PointerEvent up;
    up.action = PointerAction::up;
    up.position = {60, 10};
    EXPECT_TRUE(stage.host.dispatch_pointer(up));
    EXPECT_TRUE(stage.flipped.empty());
}

TEST(TreeItemViewTest, LeavesOfAPlainTreeAreNotHitTestableThemselves) {
    ItemStage stage;
    stage.bind(1, false, false);
    EXPECT_FALSE(stage.item->is_hit_testable());
    EXPECT_FALSE(stage.press_and_release(40));
    stage.bind(1, true, false);
    EXPECT_TRUE(stage.item->is_hit_testable());
    stage.bind(1, false, false, false);
    EXPECT_TRUE(stage.item->is_hit_testable());
}

// Left and Right are the item's keys even when they flip nothing: passed on, they would move
// the focus off the tree.
TEST(TreeItemViewTest, ArrowKeysExpandAndCollapseByDirectionAndEnterAndSpaceFlip) {
    struct Case {
        const char* name;
        bool right_to_left;
        bool expanded;
        Key key;
        bool flips;
        bool handled;
    };
    const Case cases[] = {
        {"Right on a collapsed node", false, false, Key::right, true, true},
        {"Right on an expanded node", false, true, Key::right, false, true},
        {"Left on an expanded node", false, true, Key::left, true, true},
        {"Left on a collapsed node", false, false, Key::left, false, true},
        {"mirrored Left on a collapsed node", true, false, Key::left, true, true},
        {"mirrored Left on an expanded node", true, true, Key::left, false, true},
        {"mirrored Right on an expanded node", true, true, Key::right, true, true},
        {"Enter", false, true, Key::enter, true, true},
        {"Space", true, false, Key::space, true, true},
        {"Down", false, false, Key::down, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemStage stage;
        stage.bind(0, true, c.expanded, true, c.right_to_left);
        KeyEvent event = testing::key_down(c.key);
        EXPECT_EQ(stage.item->on_key(event), c.handled);
        EXPECT_EQ(stage.flipped.size(), c.flips ? 1u : 0u);
    }
    ItemStage leaf;
    leaf.bind(0, false, false);
    for (const Key key : {Key::left, Key::right}) {
        KeyEvent sideways = testing::key_down(key);
        EXPECT_TRUE(leaf.item->on_key(sideways));
        KeyEvent with_ctrl = testing::key_down(key, key_modifier::ctrl);
        EXPECT_FALSE(leaf.item->on_key(with_ctrl));
    }
    KeyEvent enter = testing::key_down(Key::enter);
    EXPECT_FALSE(leaf.item->on_key(enter));
    EXPECT_TRUE(leaf.flipped.empty());
}

TEST(TreeItemViewTest, ExpandsAndCollapsesForAccessibility) {
    ItemStage stage;
    stage.bind(0, true, true);
    const Semantics semantics = stage.item->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::tree_item);
    EXPECT_TRUE(semantics.included);
    EXPECT_TRUE(semantics.focusable);
    EXPECT_TRUE(semantics.hides_children);
    EXPECT_EQ(semantics.expanded, std::optional<bool>(true));
    EXPECT_TRUE(semantics.has_action(semantics_action::expand));
    EXPECT_TRUE(semantics.has_action(semantics_action::collapse));
    EXPECT_TRUE(stage.item->invoke_semantics_action(testing::request_of(semantics_action::expand)));
    EXPECT_TRUE(stage.flipped.empty());  // already expanded
    EXPECT_TRUE(stage.item->invoke_semantics_action(testing::request_of(semantics_action::collapse)));
    EXPECT_EQ(stage.flipped, std::vector<std::uint64_t>{7});
    EXPECT_FALSE(stage.item->invoke_semantics_action(testing::request_of(semantics_action::invoke)));
}

TEST(TreeItemViewTest, AKeyboardContextRequestOnTheItemReachesItsContentsHandler) {
    ItemStage stage;
    stage.bind(0, false, false);
    int asked = 0;
    stage.item->content()->set_context_handler([&asked](PointerEvent&) {
        ++asked;
        return true;
    });
    PointerEvent request;
    request.action = PointerAction::context;
    request.device = PointerDevice::keyboard;
    EXPECT_TRUE(stage.item->dispatch_context_request(request));
    EXPECT_EQ(asked, 1);
    stage.item->content()->set_context_handler({});
    EXPECT_FALSE(stage.item->dispatch_context_request(request));
}

// The item's draw_line calls in the secondary text colour.
std::vector<CanvasCall> arms_of(const RecordingCanvas& canvas, ui::graphics::Color color) {
    std::vector<CanvasCall> arms;
    for (const CanvasCall& call : canvas.calls_of(CanvasOp::draw_line)) {
        if (call.color == color) {
            arms.push_back(call);
        }
    }
    return arms;
}

TEST(TreeItemViewTest, DrawsAPlusWhenCollapsedAMinusWhenExpandedAndItsFocusRing) {
    for (const bool right_to_left : {false, true}) {
        SCOPED_TRACE(right_to_left ? "right to left" : "left to right");
        testing::WidgetStage stage(200, 24);
        TreeItemView* const item = stage.place(
            std::make_unique<TreeItemView>(std::make_unique<SizedView>(ui::graphics::Size{50, 10})), {0, 0, 200, 24});
        const auto bind = [&](bool expanded) {
            item->bind(3, 2, 20, true, true, expanded,
                       right_to_left ? layout::FlowDirection::right_to_left : layout::FlowDirection::left_to_right,
                       [](std::uint64_t) {});
        };
        const float x = right_to_left ? 140 : 60;  // (2 + 1) x 20 from the leading edge
        bind(false);
        const ui::graphics::Color secondary = stage.color(ui::graphics::PaletteColor::text_secondary);
        std::vector<CanvasCall> arms = arms_of(stage.paint(), secondary);
        ASSERT_EQ(arms.size(), 2u);
        EXPECT_EQ(arms[0].rect, (ui::graphics::CanvasRect{x - 4, 12, x + 4, 12}));
        EXPECT_EQ(arms[1].rect, (ui::graphics::CanvasRect{x, 8, x, 16}));
        EXPECT_EQ(arms[0].value, 1.5f);
        bind(true);
        arms = arms_of(stage.paint(), secondary);
        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].rect, (ui::graphics::CanvasRect{x - 4, 12, x + 4, 12}));

        testing::PaintOptions focused;
        focused.focused = item;
        focused.focus_visible = true;
        const std::vector<CanvasCall> rings = stage.paint(focused).calls_of(CanvasOp::stroke_rounded_rect);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0].rect, (ui::graphics::CanvasRect{1, 1, 199, 23}));
        EXPECT_TRUE(stage.paint().calls_of(CanvasOp::stroke_rounded_rect).empty());
    }
}

TEST(DashedLineTest, PutsDashesEveryPeriodFromThePhaseAndLeavesShortPiecesOut) {
    struct Case {
        const char* name;
        float dash;
        float period;
        float phase;
        std::vector<std::pair<float, float>> pieces;
    };
    const Case cases[] = {
        {"phase 0", 1, 3, 0, {{0, 1}, {3, 4}, {6, 7}, {9, 10}}},
        {"phase 2.5", 1, 3, 2.5f, {{0.5f, 1.5f}, {3.5f, 4.5f}, {6.5f, 7.5f}, {9.5f, 10}}},
        {"a negative phase", 1, 3, -1, {{1, 2}, {4, 5}, {7, 8}}},
        {"a piece under a quarter is left out", 1, 3, 0.8f, {{2.2f, 3.2f}, {5.2f, 6.2f}, {8.2f, 9.2f}}},
        {"no gap", 3, 3, 0, {}},
        {"no dash", 0, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCanvas canvas;
        detail::draw_dashed_line(canvas, {0, 5}, {10, 5}, {1, 2, 3}, c.dash, c.period, c.phase);
        std::vector<std::pair<float, float>> drawn;
        for (const CanvasCall& call : canvas.calls_of(CanvasOp::draw_line)) {
            EXPECT_EQ(call.value, c.dash);
            EXPECT_EQ(call.rect.top, 5);
            drawn.emplace_back(call.rect.left, call.rect.right);
        }
        const std::vector<std::pair<float, float>>& expected = c.pieces;
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i].first, expected[i].first, 1e-5);
            EXPECT_NEAR(drawn[i].second, expected[i].second, 1e-5);
        }
    }
    RecordingCanvas canvas;
    detail::draw_dashed_line(canvas, {4, 0}, {4, 0}, {1, 2, 3}, 1, 3, 0);
    EXPECT_TRUE(canvas.calls().empty());
}

}  // namespace
}  // namespace win32_ui::modern
