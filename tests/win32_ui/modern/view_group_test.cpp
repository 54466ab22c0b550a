#include "win32_ui/modern/view_group.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/fake_view_host.h"
#include "support/modern/probe_view.h"
#include "win32_ui/modern/overlay_panel.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::Point;
using ui::graphics::Rect;
using vantrel::testing::FakeViewHost;
using vantrel::testing::Journal;
using vantrel::testing::Probe;
using vantrel::testing::ProbeView;

// A group that takes a gesture over on the move it is told to.
class InterceptingGroup : public Probe<ViewGroup> {
public:
    using Probe<ViewGroup>::Probe;
    using ViewGroup::attach_child;
    bool intercept_moves = false;

protected:
    bool intercept_pointer(PointerEvent& event) override {
        return intercept_moves && event.action == PointerAction::move;
    }
};

PointerEvent pointer(PointerAction action, Point position, std::uint32_t id = 1) {
    PointerEvent event;
    event.action = action;
    event.pointer_id = id;
    event.position = event.local_position = position;
    return event;
}

// group {0, 0, 100, 100} holding `under` {0, 0, 60, 60} and `over` {40, 40, 60, 60}, which
// overlap in {40, 40, 20, 20}.
class ViewGroupTest : public ::testing::Test {
protected:
    ViewGroupTest() {
        group.arrange({0, 0, 100, 100}, {});
        under = static_cast<ProbeView*>(group.add_child(std::make_unique<ProbeView>("under", journal)));
        over = static_cast<ProbeView*>(group.add_child(std::make_unique<ProbeView>("over", journal)));
        under->arrange({0, 0, 60, 60}, {});
        over->arrange({40, 40, 60, 60}, {});
    }

    bool send(PointerAction action, Point position, std::uint32_t id = 1) {
        PointerEvent event = pointer(action, position, id);
        return group.dispatch_pointer_event(event);
    }

    Journal journal;
    InterceptingGroup group{"group", journal};
    ProbeView* under = nullptr;
    ProbeView* over = nullptr;
};

TEST_F(ViewGroupTest, AddChildRefusesNullAndAdoptedViews) {
    try {
        group.add_child(nullptr);
        FAIL() << "a null child was added";
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "modern View child must not be null");
    }
    ViewGroup other;
    // A failed attach leaves the view with the caller, so this second owner can let go again.
    std::unique_ptr<View> adopted(other.add_child(std::make_unique<View>()));
    std::string message;
    try {
        group.attach_child(adopted);
    } catch (const std::invalid_argument& failure) {
        message = failure.what();
    }
    EXPECT_EQ(adopted.release(), other.child_at(0));
    EXPECT_EQ(message, "modern View already belongs to a parent");
    EXPECT_EQ(group.child_count(), 2u);
    EXPECT_EQ(group.child_at(2), nullptr);
    EXPECT_EQ(group.child_at(1), over);
}

TEST_F(ViewGroupTest, OverlappingChildrenAreAskedTopMostFirstUntilOneAccepts) {
    struct Case {
        bool over_accepts;
        bool under_accepts;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, true, {"over down"}},
        {false, true, {"over down", "under down"}},
        {false, false, {"over down", "under down", "group down"}},
    };
    for (const Case& test : cases) {
        journal.clear();
        if (!test.over_accepts) {
            over->accept({});
        }
        if (!test.under_accepts) {
            under->accept({});
        }
        send(PointerAction::down, {50, 50});
        EXPECT_EQ(journal.entries(), test.expected);
        send(PointerAction::up, {50, 50});
    }
}

TEST_F(ViewGroupTest, CapturedChildKeepsThePointerUntilItGoesUp) {
    send(PointerAction::down, {10, 10});
    EXPECT_TRUE(group.has_capture(under));
    send(PointerAction::move, {95, 95});  // outside `under`, over `over`
    send(PointerAction::up, {95, 95});
    EXPECT_FALSE(group.has_capture(under));
    send(PointerAction::move, {10, 10});
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"under down", "under move", "under up", "group move"}));
}

TEST_F(ViewGroupTest, InterceptionCancelsTheCapturedChildOnceAndKeepsThePointer) {
    send(PointerAction::down, {10, 10});
    group.intercept_moves = true;
    journal.clear();
    send(PointerAction::move, {12, 12});
    send(PointerAction::move, {14, 14});
    send(PointerAction::up, {14, 14});
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"under cancel", "group move", "group move", "group up"}));
}

TEST_F(ViewGroupTest, DisallowedInterceptionLastsUntilThePointerGoesUp) {
    ViewGroup outer;
    auto inner_owner = std::make_unique<InterceptingGroup>("inner", journal);
    InterceptingGroup* inner = inner_owner.get();
    outer.add_child(std::move(inner_owner));
    inner->arrange({0, 0, 100, 100}, {});
    auto* child = static_cast<ProbeView*>(inner->add_child(std::make_unique<ProbeView>("child", journal)));
    child->arrange({0, 0, 100, 100}, {});
    inner->intercept_moves = true;

    PointerEvent down = pointer(PointerAction::down, {10, 10});
    outer.dispatch_pointer_event(down);
    child->request_disallow_intercept(true);  // as a child does in its down
    PointerEvent move = pointer(PointerAction::move, {20, 20});
    outer.dispatch_pointer_event(move);
    PointerEvent up = pointer(PointerAction::up, {20, 20});
    outer.dispatch_pointer_event(up);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"child down", "child move", "child up"}));

    // With the gesture over, a new one may be taken over again.
    journal.clear();
    PointerEvent again = pointer(PointerAction::down, {10, 10});
    outer.dispatch_pointer_event(again);
    PointerEvent next = pointer(PointerAction::move, {20, 20});
    outer.dispatch_pointer_event(next);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"child down", "child cancel", "inner move"}));
}

TEST_F(ViewGroupTest, ClearingTheChildrenDuringAGestureForgetsTheCapture) {
    send(PointerAction::down, {10, 10});
    group.clear_children();
    journal.clear();
    send(PointerAction::move, {10, 10});
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"group move"});
    EXPECT_EQ(group.child_count(), 0u);
}

TEST_F(ViewGroupTest, ClippingGroupIsHitOnlyInsideItsBounds) {
    group.arrange({0, 0, 50, 50}, {});
    under->arrange({0, 0, 60, 60}, {});
    over->arrange({40, 40, 60, 60}, {});
    HitTestResult result;
    ASSERT_TRUE(group.hit_test({70, 70}, result));  // through `over`, outside the group
    EXPECT_EQ(result.view, over);
    EXPECT_EQ(result.path, (std::vector<View*>{&group, over}));

    group.set_clip_to_bounds(true);
    HitTestResult clipped;
    EXPECT_FALSE(group.hit_test({70, 70}, clipped));
    EXPECT_TRUE(group.hit_test({45, 45}, clipped));
    EXPECT_EQ(clipped.view, over);
}

TEST_F(ViewGroupTest, GroupFallsBackToItsOwnTestWhereNoChildIsHit) {
    HitTestResult result;
    ASSERT_TRUE(group.hit_test({90, 10}, result));
    EXPECT_EQ(result.view, &group);
    group.set_clickable(false);
    HitTestResult none;
    EXPECT_FALSE(group.hit_test({90, 10}, none));
}

TEST(ViewGroupHostTest, ChildrenJoinAndLeaveTheHostWithTheirSubtree) {
    FakeViewHost host;
    host.set_root(std::make_unique<OverlayPanel>());
    host.layout(100, 100);
    host.clear_calls();
    auto branch = std::make_unique<OverlayPanel>();
    View* leaf = branch->add_child(std::make_unique<View>());
    View* added = host.root()->add_child(std::move(branch));

    EXPECT_EQ(added->host(), &host);
    EXPECT_EQ(leaf->host(), &host);
    EXPECT_EQ(leaf->parent(), added);
    EXPECT_EQ(leaf->layout_parent(), added);
    EXPECT_EQ(host.calls().invalidate_layout, 1);
    EXPECT_EQ(host.calls().semantics_changed, 1);
    EXPECT_FALSE(host.root()->is_measure_valid());
}

}  // namespace
}  // namespace win32_ui::modern
