// The stack, overlay and compound panels, laid out at 96 and 144 DPI: layout is arithmetic on
// DIPs, so the rectangles are the same at both.
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/sized_view.h"
#include "win32_ui/modern/compound_view.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/stack_panel.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;
using vantrel::testing::SizedView;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t dpis[] = {96, 144};

std::vector<SizedView*> add_children(ViewGroup& group, const std::vector<Size>& sizes) {
    std::vector<SizedView*> added;
    for (const Size size : sizes) {
        added.push_back(static_cast<SizedView*>(group.add_child(std::make_unique<SizedView>(size))));
    }
    return added;
}

std::vector<Rect> bounds_of(const std::vector<SizedView*>& views) {
    std::vector<Rect> bounds;
    for (const SizedView* view : views) {
        bounds.push_back(view->bounds());
    }
    return bounds;
}

TEST(StackPanelTest, VerticalStackShrinksChildrenInProportionButNeverGrowsThem) {
    struct Case {
        float height;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {66, {{0, 0, 100, 10}, {0, 18, 100, 15}, {0, 41, 100, 25}}},
        {200, {{0, 0, 100, 20}, {0, 28, 100, 30}, {0, 66, 100, 50}}},
    };
    for (const std::uint32_t dpi : dpis) {
        for (const Case& test : cases) {
            SCOPED_TRACE(dpi);
            const layout::LayoutContext context{dpi};
            StackPanel stack(Orientation::vertical, 8);
            const std::vector<SizedView*> children = add_children(stack, {{40, 20}, {60, 30}, {10, 50}});
            EXPECT_EQ(stack.measure({0, 0, 100, inf}, context), (Size{60, 116}));
            stack.arrange({0, 0, 100, test.height}, context);
            EXPECT_EQ(bounds_of(children), test.expected);
            for (const SizedView* child : children) {
                EXPECT_EQ(child->constraints.back(), (SizeConstraints{0, 0, 100, inf}));
            }
        }
    }
}

TEST(StackPanelTest, SingleChildGetsAtMostItsDesiredLength) {
    for (const float room : {50.0f, 200.0f}) {
        StackPanel stack(Orientation::vertical, 8);
        const std::vector<SizedView*> children = add_children(stack, {{10, 100}});
        stack.measure({0, 0, 10, inf}, {});
        stack.arrange({0, 0, 10, room}, {});
        EXPECT_EQ(children[0]->bounds().height, std::min(room, 100.0f));
    }
}

TEST(StackPanelTest, CollapsedChildTakesNeitherRoomNorSpacing) {
    for (const std::uint32_t dpi : dpis) {
        const layout::LayoutContext context{dpi};
        StackPanel stack(Orientation::vertical, 8, {5, 5, 5, 5});
        const std::vector<SizedView*> children = add_children(stack, {{10, 20}, {10, 30}, {10, 50}});
        layout::LayoutParams collapsed;
        collapsed.visibility = layout::Visibility::collapsed;
        children[1]->set_layout_params(collapsed);

        EXPECT_EQ(stack.measure({0, 0, 100, inf}, context), (Size{20, 88}));  // 20 + 8 + 50 and the padding
        stack.arrange({0, 0, 100, 88}, context);
        EXPECT_EQ(bounds_of(children), (std::vector<Rect>{{5, 5, 90, 20}, {5, 5, 0, 0}, {5, 33, 90, 50}}));
        EXPECT_EQ(children[1]->measure_calls, 0);
    }
}

TEST(StackPanelTest, HorizontalStackRunsLeftToRightWithTheFullHeight) {
    for (const std::uint32_t dpi : dpis) {
        for (const auto direction : {layout::FlowDirection::left_to_right, layout::FlowDirection::right_to_left}) {
            const layout::LayoutContext context{dpi, nullptr, 0, direction};
            StackPanel stack(Orientation::horizontal, -4);  // a negative spacing counts as 0
            const std::vector<SizedView*> children = add_children(stack, {{30, 10}, {20, 40}});
            EXPECT_EQ(stack.measure({0, 0, inf, 60}, context), (Size{50, 40}));
            EXPECT_EQ(children[0]->constraints.back(), (SizeConstraints{0, 0, inf, 60}));
            stack.arrange({10, 10, 200, 60}, context);
            EXPECT_EQ(bounds_of(children), (std::vector<Rect>{{10, 10, 30, 60}, {40, 10, 20, 60}}));
        }
    }
}

TEST(OverlayPanelTest, MeasuresTheLargestChildAndGivesEveryChildTheWholeRectangle) {
    for (const std::uint32_t dpi : dpis) {
        const layout::LayoutContext context{dpi};
        OverlayPanel overlay({1, 2, 3, 4});
        const std::vector<SizedView*> children = add_children(overlay, {{40, 10}, {10, 40}});
        EXPECT_EQ(overlay.measure({0, 0, 100, 100}, context), (Size{44, 46}));
        overlay.arrange({0, 0, 100, 100}, context);
        EXPECT_EQ(bounds_of(children), (std::vector<Rect>{{1, 2, 96, 94}, {1, 2, 96, 94}}));
    }
}

TEST(CompoundViewTest, ContentTakesTheWholeRectangleAndCanBeReplaced) {
    CompoundView compound(std::make_unique<SizedView>(Size{30, 20}));
    auto* first = static_cast<SizedView*>(compound.content());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(compound.measure({0, 0, 100, 100}, {}), (Size{30, 20}));
    compound.arrange({5, 5, 100, 100}, {});
    EXPECT_EQ(first->bounds(), (Rect{5, 5, 100, 100}));

    compound.set_content(nullptr);
    EXPECT_EQ(compound.content(), nullptr);
    EXPECT_EQ(compound.measure({0, 0, 100, 100}, {}), (Size{0, 0}));

    compound.set_content(std::make_unique<SizedView>(Size{7, 7}));
    EXPECT_EQ(compound.child_count(), 1u);
    EXPECT_EQ(compound.measure({0, 0, 100, 100}, {}), (Size{7, 7}));
}

}  // namespace
}  // namespace win32_ui::modern
