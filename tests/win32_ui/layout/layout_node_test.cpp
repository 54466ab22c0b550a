#include "win32_ui/layout/layout_node.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::layout {
namespace {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;
using ui::graphics::Thickness;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A leaf with a fixed content size that records what the hooks received.
class TestNode : public LayoutNode {
public:
    explicit TestNode(Size content = {50, 20}) : content_(content) {}

    int measure_calls = 0;
    SizeConstraints inner_constraints;
    std::vector<Rect> arranged_content;

protected:
    Size measure_override(const SizeConstraints& constraints, const LayoutContext&) override {
        ++measure_calls;
        inner_constraints = constraints;
        return content_;
    }
    void arrange_override(const Rect& content, const LayoutContext&) override { arranged_content.push_back(content); }

private:
    Size content_;
};

// A node that stacks its children vertically, enough to show the cache along a tree.
class StackNode : public TestNode {
public:
    TestNode& add(Size content) {
        children_.push_back(std::make_unique<TestNode>(content));
        children_.back()->set_layout_parent(this);
        invalidate_measure();
        return *children_.back();
    }

protected:
    Size measure_override(const SizeConstraints& constraints, const LayoutContext& context) override {
        TestNode::measure_override(constraints, context);
        Size total;
        for (const auto& child : children_) {
            const Size desired = child->measure({0, 0, constraints.max_width, inf}, context);
            total.width = std::max(total.width, desired.width);
            total.height += desired.height;
        }
        return total;
    }

private:
    std::vector<std::unique_ptr<TestNode>> children_;
};

LayoutParams with_alignment(Alignment horizontal, Alignment vertical = Alignment::stretch) {
    LayoutParams params;
    params.horizontal_alignment = horizontal;
    params.vertical_alignment = vertical;
    return params;
}

TEST(LayoutNodeTest, DefaultParametersTakeTheContentSizeAndStretchIntoTheSlot) {
    TestNode node;
    const LayoutContext context;
    EXPECT_EQ(node.measure({0, 0, 300, 200}, context), (Size{50, 20}));
    node.arrange({10, 10, 300, 200}, context);
    EXPECT_EQ(node.bounds(), (Rect{10, 10, 300, 200}));
    EXPECT_EQ(node.content_bounds(), (Rect{10, 10, 300, 200}));
    EXPECT_EQ(node.arranged_content, (std::vector<Rect>{{10, 10, 300, 200}}));
}

TEST(LayoutNodeTest, HorizontalAlignmentMirrorsUnderRightToLeft) {
    const struct {
        Alignment alignment;
        FlowDirection direction;
        Rect bounds;
    } cases[] = {
        {Alignment::start, FlowDirection::left_to_right, {10, 5, 50, 20}},
        {Alignment::start, FlowDirection::right_to_left, {260, 5, 50, 20}},
        {Alignment::end, FlowDirection::left_to_right, {260, 5, 50, 20}},
        {Alignment::end, FlowDirection::right_to_left, {10, 5, 50, 20}},
        {Alignment::center, FlowDirection::left_to_right, {135, 5, 50, 20}},
        {Alignment::center, FlowDirection::right_to_left, {135, 5, 50, 20}},
        {Alignment::stretch, FlowDirection::left_to_right, {10, 5, 300, 20}},
        {Alignment::stretch, FlowDirection::right_to_left, {10, 5, 300, 20}},
        {static_cast<Alignment>(7), FlowDirection::left_to_right, {10, 5, 50, 20}},
        {Alignment::start, static_cast<FlowDirection>(2), {10, 5, 50, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << static_cast<int>(c.alignment) << ", direction "
                                        << static_cast<int>(c.direction));
        TestNode node;
        node.set_layout_params(with_alignment(c.alignment, Alignment::start));
        LayoutContext context;
        context.flow_direction = c.direction;
        node.measure({0, 0, 300, 100}, context);
        node.arrange({10, 5, 300, 100}, context);
        EXPECT_EQ(node.bounds(), c.bounds);
        EXPECT_EQ(node.flow_direction(), c.direction);
    }
}

TEST(LayoutNodeTest, VerticalAlignmentIsNeverMirrored) {
    const struct {
        Alignment alignment;
        float y;
        float height;
    } cases[] = {
        {Alignment::start, 5, 20}, {Alignment::center, 45, 20}, {Alignment::end, 85, 20}, {Alignment::stretch, 5, 100}};
    for (const auto direction : {FlowDirection::left_to_right, FlowDirection::right_to_left}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.alignment));
            TestNode node;
            node.set_layout_params(with_alignment(Alignment::start, c.alignment));
            LayoutContext context;
            context.flow_direction = direction;
            node.measure({0, 0, 300, 100}, context);
            node.arrange({10, 5, 300, 100}, context);
            EXPECT_EQ(node.bounds().y, c.y);
            EXPECT_EQ(node.bounds().height, c.height);
        }
    }
}

TEST(LayoutNodeTest, FixedSizesAndLimitsLetTheMaximumWin) {
    const struct {
        const char* name;
        std::optional<float> fixed_width;
        float min_width;
        float max_width;
        float measured_width;
        float arranged_width;
    } cases[] = {
        {"fixed above the maximum", 500, 0, 100, 100, 100},
        {"fixed below the minimum", 10, 40, inf, 40, 40},
        {"maximum below the minimum", std::nullopt, 80, 30, 80, 80},
        {"content above the maximum", std::nullopt, 0, 30, 30, 30},
        {"negative minimum", std::nullopt, -40, inf, 50, 50},
        {"fixed beyond the slot", 400, 0, inf, 300, 300},
        {"fixed with a minimum beyond the slot", 100, 400, inf, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNode node;
        LayoutParams params = with_alignment(Alignment::start);
        params.fixed_width = c.fixed_width;
        params.min_width = c.min_width;
        params.max_width = c.max_width;
        node.set_layout_params(params);
        const LayoutContext context;
        EXPECT_EQ(node.measure({0, 0, 300, 200}, context).width, c.measured_width);
        node.arrange({0, 0, 300, 200}, context);
        EXPECT_EQ(node.bounds().width, c.arranged_width);
    }
}

TEST(LayoutNodeTest, MarginsAndPaddingSurroundTheContent) {
    TestNode node;
    LayoutParams params = with_alignment(Alignment::start, Alignment::start);
    params.margin = {1, 2, 3, 4};
    params.padding = {10, 20, 30, 40};
    node.set_layout_params(params);
    const LayoutContext context;

    EXPECT_EQ(node.measure({0, 0, 300, 200}, context), (Size{50 + 40 + 4, 20 + 60 + 6}));
    EXPECT_EQ(node.inner_constraints.max_width, 300 - 4 - 40);
    EXPECT_EQ(node.inner_constraints.max_height, 200 - 6 - 60);

    node.arrange({100, 100, 300, 200}, context);
    EXPECT_EQ(node.bounds(), (Rect{101, 102, 90, 80}));
    EXPECT_EQ(node.content_bounds(), (Rect{111, 122, 50, 20}));
}

TEST(LayoutNodeTest, NegativeSpacingCountsAsZeroAndUnboundedStaysUnbounded) {
    TestNode node;
    LayoutParams params;
    params.margin = {-5, -5, -5, -5};
    params.padding = {-1, -1, -1, -1};
    node.set_layout_params(params);
    const LayoutContext context;
    EXPECT_EQ(node.measure({0, 0, inf, inf}, context), (Size{50, 20}));
    EXPECT_EQ(node.inner_constraints.max_width, inf);
    EXPECT_EQ(node.inner_constraints.max_height, inf);
    node.arrange({10, 10, 80, 40}, context);
    EXPECT_EQ(node.bounds(), (Rect{10, 10, 80, 40}));
    EXPECT_EQ(node.content_bounds(), node.bounds());
}

TEST(LayoutNodeTest, CollapsedNodeTakesNoSpaceAndIsNotMeasured) {
    TestNode node;
    LayoutParams params;
    params.visibility = Visibility::collapsed;
    params.margin = {5, 5, 5, 5};
    node.set_layout_params(params);
    const LayoutContext context;
    EXPECT_EQ(node.measure({10, 10, 300, 200}, context), (Size{0, 0}));
    EXPECT_EQ(node.measure_calls, 0);
    EXPECT_TRUE(node.is_measure_valid());
    node.arrange({30, 40, 300, 200}, context);
    EXPECT_EQ(node.bounds(), (Rect{30, 40, 0, 0}));
    EXPECT_EQ(node.arranged_content, (std::vector<Rect>{{30, 40, 0, 0}}));
}

TEST(LayoutNodeTest, HiddenNodeIsLaidOutNormally) {
    TestNode node;
    LayoutParams params;
    params.visibility = Visibility::hidden;
    node.set_layout_params(params);
    EXPECT_EQ(node.measure({0, 0, 300, 200}, LayoutContext{}), (Size{50, 20}));
}

TEST(LayoutNodeTest, MeasureCacheHitsOnlyForTheSameConstraintsAndContext) {
    int palette_stand_in = 0;
    const auto* other_palette = reinterpret_cast<const ui::graphics::Palette*>(&palette_stand_in);
    const struct {
        const char* name;
        SizeConstraints second;
        void (*change)(LayoutContext&, const ui::graphics::Palette*);
        int calls;
    } cases[] = {
        {"unchanged", {0, 0, 300, 200}, [](LayoutContext&, const ui::graphics::Palette*) {}, 1},
        {"constraints", {0, 0, 301, 200}, [](LayoutContext&, const ui::graphics::Palette*) {}, 2},
        {"same after normalising", {-3, 0, 300, 200}, [](LayoutContext&, const ui::graphics::Palette*) {}, 1},
        {"dpi", {0, 0, 300, 200}, [](LayoutContext& c, const ui::graphics::Palette*) { c.dpi = 144; }, 2},
        {"localisation revision",
         {0, 0, 300, 200},
         [](LayoutContext& c, const ui::graphics::Palette*) { c.localization_revision = 2; },
         2},
        {"palette", {0, 0, 300, 200}, [](LayoutContext& c, const ui::graphics::Palette* p) { c.palette = p; }, 2},
        {"flow direction",
         {0, 0, 300, 200},
         [](LayoutContext& c, const ui::graphics::Palette*) { c.flow_direction = FlowDirection::right_to_left; },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNode node;
        LayoutContext context;
        node.measure({0, 0, 300, 200}, context);
        c.change(context, other_palette);
        node.measure(c.second, context);
        EXPECT_EQ(node.measure_calls, c.calls);
    }
}

TEST(LayoutNodeTest, TextMeasurerIsPartOfTheCacheKey) {
    class NoMeasurer : public TextMeasurer {
        std::optional<Size> measure(std::wstring_view, std::uint32_t) override { return std::nullopt; }
    } measurer;
    TestNode node;
    LayoutContext context;
    node.measure({0, 0, 300, 200}, context);
    context.text_measurer = &measurer;
    node.measure({0, 0, 300, 200}, context);
    EXPECT_EQ(node.measure_calls, 2);
}

TEST(LayoutNodeTest, ConstraintsWithNaNNeverHitTheCache) {
    TestNode node;
    const LayoutContext context;
    node.measure({nan, 0, 300, 200}, context);
    node.measure({nan, 0, 300, 200}, context);
    EXPECT_EQ(node.measure_calls, 2);
    // A NaN maximum normalises to its minimum, so it is no longer NaN when compared.
    node.measure({0, 0, 300, nan}, context);
    node.measure({0, 0, 300, nan}, context);
    EXPECT_EQ(node.measure_calls, 3);
}

TEST(LayoutNodeTest, ChangedParametersRemeasureOnlyTheInvalidatedPath) {
    StackNode root;
    TestNode& changed = root.add({40, 10});
    TestNode& untouched = root.add({60, 10});
    const LayoutContext context;
    EXPECT_EQ(root.measure({0, 0, 300, 200}, context), (Size{60, 20}));

    LayoutParams params;
    params.fixed_height = 30;
    changed.set_layout_params(params);
    EXPECT_FALSE(changed.is_measure_valid());
    EXPECT_FALSE(root.is_measure_valid());
    EXPECT_TRUE(untouched.is_measure_valid());

    EXPECT_EQ(root.measure({0, 0, 300, 200}, context), (Size{60, 40}));
    EXPECT_EQ(root.measure_calls, 2);
    EXPECT_EQ(changed.measure_calls, 2);
    EXPECT_EQ(untouched.measure_calls, 1);
}

TEST(LayoutNodeTest, InvalidationStopsAtTheFirstNodeAlreadyInvalid) {
    StackNode top;
    const LayoutContext context;
    top.measure({0, 0, 300, 200}, context);
    StackNode middle;
    middle.set_layout_parent(&top);
    TestNode& leaf = middle.add({10, 10});
    leaf.measure({0, 0, 300, 200}, context);
    ASSERT_FALSE(middle.is_measure_valid());

    // The middle node was never measured, so it is invalid already: the walk stops there.
    leaf.invalidate_measure();
    EXPECT_FALSE(leaf.is_measure_valid());
    EXPECT_TRUE(top.is_measure_valid());
}

TEST(LayoutNodeTest, ParametersReplacedOnAnInvalidNodeLeaveTheParentAlone) {
    StackNode root;
    TestNode& child = root.add({10, 10});
    root.measure({0, 0, 300, 200}, LayoutContext{});
    child.invalidate_measure();
    root.measure({0, 0, 300, 200}, LayoutContext{});
    ASSERT_TRUE(root.is_measure_valid());

    TestNode orphan;
    orphan.set_layout_parent(&root);
    orphan.set_layout_params(LayoutParams{});
    EXPECT_TRUE(root.is_measure_valid());
}

}  // namespace
}  // namespace win32_ui::layout
