#include "win32_ui/modern/view.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/fake_view_host.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Transform;
using vantrel::testing::FakeViewHost;
namespace drawable_state = ui::graphics::drawable_state;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

SemanticsActionRequest request_of(SemanticsActions action) {
    SemanticsActionRequest request;
    request.action = action;
    return request;
}

// One view in a hosted overlay of 200 × 100, placed at {10, 20, 100, 50} by its margins.
class ViewTest : public ::testing::Test {
protected:
    ViewTest() {
        auto root = std::make_unique<OverlayPanel>();
        view = root->add_child(std::make_unique<View>());
        layout::LayoutParams params;
        params.margin = {10, 20, 90, 30};
        view->set_layout_params(params);
        host.set_root(std::move(root));
        host.layout(200, 100);
        host.clear_calls();
        host.take_frame();
    }

    FakeViewHost host;
    View* view = nullptr;
};

TEST_F(ViewTest, IdsFollowConstructionOrder) {
    const View first;
    const View second;
    EXPECT_EQ(second.id(), first.id() + 1);
    EXPECT_EQ(view->bounds(), (Rect{10, 20, 100, 50}));
}

TEST_F(ViewTest, StateSettersTellTheHostExactlyWhatChangedAndNothingWhenUnchanged) {
    struct Case {
        const char* name;
        void (*set)(View&, bool);
        bool initial;
        int repaints;
        int semantics;
    };
    const Case cases[] = {
        {"enabled", [](View& v, bool on) { v.set_enabled(on); }, true, 1, 1},
        {"pressed", [](View& v, bool on) { v.set_pressed(on); }, false, 1, 0},
        {"checked", [](View& v, bool on) { v.set_checked(on); }, false, 1, 1},
        {"selected", [](View& v, bool on) { v.set_selected(on); }, false, 1, 1},
        {"focused", [](View& v, bool on) { v.set_focus_visible(on); }, false, 1, 1},
        {"focusable", [](View& v, bool on) { v.set_focusable(on); }, false, 0, 1},
        {"clickable", [](View& v, bool on) { v.set_clickable(on); }, false, 0, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host.clear_calls();
        test.set(*view, test.initial);
        EXPECT_EQ(host.calls().total(), 0);

        test.set(*view, !test.initial);
        EXPECT_EQ(static_cast<int>(host.calls().invalidated_rects.size()), test.repaints);
        EXPECT_EQ(host.calls().semantics_changed, test.semantics);
        if (test.repaints > 0) {
            EXPECT_EQ(host.calls().invalidated_rects.front(), (Rect{6, 16, 108, 58}));  // 4 DIPs of slack
        }
        test.set(*view, test.initial);
    }
}

TEST_F(ViewTest, DrawableStateHoldsEveryFlag) {
    EXPECT_EQ(view->drawable_state(), drawable_state::enabled);
    view->set_pressed(true);
    view->set_checked(true);
    view->set_selected(true);
    view->set_focus_visible(true);
    PointerEvent enter;
    enter.action = PointerAction::enter;
    view->dispatch_pointer_event(enter);
    EXPECT_EQ(view->drawable_state(), 63u);
}

TEST_F(ViewTest, DisablingAPressedViewReleasesItAndSnapsTheProgressWithoutAnimation) {
    view->set_interaction_animations(true);
    view->set_checked(true);
    view->set_pressed(true);
    ASSERT_TRUE(host.clock().is_animating());

    view->set_enabled(false);

    EXPECT_FALSE(view->is_pressed());
    EXPECT_EQ(view->drawable_state() & (drawable_state::enabled | drawable_state::pressed), 0u);
    EXPECT_FALSE(host.clock().is_animating());
    EXPECT_EQ(view->interaction_progress(drawable_state::pressed), 0.0f);
    EXPECT_EQ(view->interaction_progress(drawable_state::checked), 1.0f);
}

TEST_F(ViewTest, PressedProgressJumpsWithoutAnimationsAndEasesOutOver70Milliseconds) {
    view->set_pressed(true);
    EXPECT_EQ(view->interaction_progress(drawable_state::pressed), 1.0f);
    view->set_pressed(false);

    view->set_interaction_animations(true);
    const auto before = std::chrono::steady_clock::now();
    view->set_pressed(true);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(view->interaction_progress(drawable_state::pressed), 0.0f);

    // Half way through, ease-out (1 − (1 − t)²) has covered three quarters.
    host.clock().tick(before + std::chrono::milliseconds(35));
    EXPECT_LE(view->interaction_progress(drawable_state::pressed), 0.75f);
    host.clock().tick(after + std::chrono::milliseconds(35));
    EXPECT_GE(view->interaction_progress(drawable_state::pressed), 0.75f);
    EXPECT_LT(view->interaction_progress(drawable_state::pressed), 1.0f);
    EXPECT_EQ(view->interaction_progress(drawable_state::hovered), 0.0f);

    host.clock().tick(after + std::chrono::milliseconds(70));
    EXPECT_EQ(view->interaction_progress(drawable_state::pressed), 1.0f);
    EXPECT_FALSE(host.clock().is_animating());
    EXPECT_FALSE(host.calls().invalidated_rects.empty());  // every step repaints the view
}

TEST_F(ViewTest, HitTestCoversTheTopLeftEdgesButNotTheRightAndBottomOnes) {
    view->set_clickable(true);
    struct Case {
        Point position;
        bool hit;
    };
    const Case cases[] = {
        {{10, 20}, true},  {{109.99f, 69.99f}, true}, {{110, 40}, false},
        {{50, 70}, false}, {{9.99f, 40}, false},      {{nan, 40}, false},
    };
    for (const Case& test : cases) {
        HitTestResult result;
        EXPECT_EQ(view->hit_test(test.position, result), test.hit) << test.position.x << ", " << test.position.y;
        if (test.hit) {
            EXPECT_EQ(result.view, view);
            EXPECT_EQ(result.path, std::vector<View*>{view});
        }
    }
}

TEST_F(ViewTest, HitTestNeedsAVisibleEnabledClickableViewWhateverItsOpacity) {
    struct Case {
        const char* name;
        void (*prepare)(View&);
        bool hit;
    };
    const Case cases[] = {
        {"clickable", [](View&) {}, true},
        {"opacity 0", [](View& v) { v.set_opacity(0); }, true},
        {"not clickable", [](View& v) { v.set_clickable(false); }, false},
        {"disabled", [](View& v) { v.set_enabled(false); }, false},
        {"hidden",
         [](View& v) {
             layout::LayoutParams params = v.layout_params();
             params.visibility = layout::Visibility::hidden;
             v.set_layout_params(params);
         },
         false},
        {"NaN transform (the identity)",
         [](View& v) {
             v.set_transform({nan, 0, 0, 1, 0, 0});
         },
         true},
        {"scale 0", [](View& v) { v.set_transform(Transform::scale(0, 0)); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        View probe;
        probe.arrange({10, 20, 100, 50}, {});
        probe.set_clickable(true);
        test.prepare(probe);
        HitTestResult result;
        EXPECT_EQ(probe.hit_test({50, 40}, result), test.hit);
        EXPECT_EQ(probe.cursor_at({50, 40}),
                  probe.is_enabled() && probe.is_clickable() ? CursorKind::hand : CursorKind::arrow);
    }
}

TEST_F(ViewTest, ToLocalUndoesTheRenderTransformAboutItsPivot) {
    view->set_transform(Transform::scale(2, 2));  // about the centre (60, 45)
    EXPECT_EQ(view->to_local({60, 45}), (Point{50, 25}));
    EXPECT_EQ(view->to_local({80, 55}), (Point{60, 30}));
    EXPECT_EQ(view->bounds_in_root(), (Rect{-40, -5, 200, 100}));

    view->set_transform_origin({0, 0});
    EXPECT_EQ(view->to_local({30, 30}), (Point{10, 5}));

    view->set_transform(Transform::scale(0, 1));
    EXPECT_EQ(view->to_local({60, 45}), (Point{inf, inf}));
}

TEST_F(ViewTest, TransformIsStoredFiniteAndRepaintsOldAndNewVisualBounds) {
    view->set_transform({1, 0, 0, 1, inf, 0});
    EXPECT_EQ(view->transform(), Transform::identity());
    EXPECT_EQ(host.calls().total(), 0);

    view->set_transform(Transform::translation(10, 0));
    EXPECT_EQ(host.calls().invalidated_rects, (std::vector<Rect>{{6, 16, 108, 58}, {16, 16, 108, 58}}));
    host.clear_calls();
    view->set_transform(Transform::translation(10, 0));
    EXPECT_EQ(host.calls().total(), 0);
}

TEST_F(ViewTest, VisualBoundsOfAGroupHoldItsVisibleChildrenUnlessItClips) {
    ViewGroup group;
    group.arrange({0, 0, 10, 10}, {});
    View* inside = group.add_child(std::make_unique<View>());
    inside->arrange({2, 2, 4, 4}, {});
    View* outside = group.add_child(std::make_unique<View>());
    outside->arrange({50, 0, 10, 10}, {});
    View* hidden = group.add_child(std::make_unique<View>());
    layout::LayoutParams params;
    params.visibility = layout::Visibility::hidden;
    hidden->set_layout_params(params);
    hidden->arrange({0, 100, 10, 10}, {});

    EXPECT_EQ(group.visual_bounds_in_root(), (Rect{-4, -4, 68, 18}));
    group.set_clip_to_bounds(true);
    EXPECT_EQ(group.visual_bounds_in_root(), (Rect{-4, -4, 18, 18}));
}

TEST_F(ViewTest, HoverLastsUntilEveryPointerLeft) {
    const auto send = [this](PointerAction action, std::uint32_t id) {
        PointerEvent event;
        event.action = action;
        event.pointer_id = id;
        view->dispatch_pointer_event(event);
    };
    send(PointerAction::enter, 1);
    send(PointerAction::enter, 2);
    send(PointerAction::leave, 1);
    EXPECT_TRUE(view->is_hovered());
    EXPECT_EQ(view->interaction_progress(drawable_state::hovered), 1.0f);
    send(PointerAction::leave, 2);
    EXPECT_FALSE(view->is_hovered());
    EXPECT_EQ(view->interaction_progress(drawable_state::hovered), 0.0f);
}

TEST_F(ViewTest, PointerDispatchSetsLocalPositionAndTargetOnlyWhileHandling) {
    view->set_clickable(true);
    PointerEvent down;
    down.action = PointerAction::down;
    down.position = down.local_position = {15, 30};
    EXPECT_TRUE(view->dispatch_pointer_event(down));
    EXPECT_TRUE(down.handled);
    EXPECT_EQ(down.target, view);
    EXPECT_EQ(down.current, nullptr);
    EXPECT_EQ(down.local_position, (Point{15, 30}));

    PointerEvent wheel;
    wheel.action = PointerAction::wheel;
    EXPECT_FALSE(view->dispatch_pointer_event(wheel));  // clickable views leave the wheel alone
    EXPECT_EQ(wheel.target, nullptr);
}

TEST_F(ViewTest, EventHandlersRunForTheirKindAtTheTargetPhaseOnly) {
    std::vector<std::string> ran;
    view->add_event_handler(EventKind::invoked, [&ran](Event&) { ran.push_back("invoked"); });
    view->add_event_handler(EventKind::invoked, [&ran](Event& event) {
        ran.push_back("second");
        event.handled = true;
    });
    view->add_event_handler(EventKind::invoked, [&ran](Event&) { ran.push_back("third"); });

    Event event;
    event.kind = EventKind::toggled;
    event.phase = RoutingPhase::at_target;
    view->invoke_event_handlers(event);
    event.kind = EventKind::invoked;
    for (const RoutingPhase phase : {RoutingPhase::tunnel, RoutingPhase::bubble, RoutingPhase::at_target}) {
        event.phase = phase;
        view->invoke_event_handlers(event);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"invoked", "second"}));
}

TEST_F(ViewTest, HandlerMayAddHandlersWithoutDisturbingTheRunningDispatch) {
    int runs = 0;
    view->add_event_handler(EventKind::invoked, [&](Event&) {
        ++runs;
        view->add_event_handler(EventKind::invoked, [&runs](Event&) { ++runs; });
    });
    Event event;
    event.phase = RoutingPhase::at_target;
    view->invoke_event_handlers(event);
    EXPECT_EQ(runs, 1);
}

TEST_F(ViewTest, RaisedEventKeepsASenderAlreadySetAndNeedsAHost) {
    View other;
    Event event;
    event.sender = &other;
    std::vector<View*> senders;
    view->add_event_handler(EventKind::invoked, [&senders](Event& e) { senders.push_back(e.sender); });
    other.add_event_handler(EventKind::invoked, [&senders](Event& e) { senders.push_back(e.sender); });

    view->raise_event(event);  // routed from the sender it names
    EXPECT_EQ(senders, std::vector<View*>{&other});

    Event unhosted;
    other.raise_event(unhosted);
    EXPECT_EQ(unhosted.sender, nullptr);
    EXPECT_EQ(senders.size(), 1u);
}

TEST_F(ViewTest, ContextRequestNeedsAnEnabledViewWithAHandler) {
    view->set_focusable(true);
    int calls = 0;
    PointerEvent request;
    request.action = PointerAction::context;

    EXPECT_FALSE(view->dispatch_context_request(request));  // no handler
    view->set_context_handler([&calls](PointerEvent&) { return ++calls > 0; });
    view->set_enabled(false);
    EXPECT_FALSE(view->dispatch_context_request(request));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(host.focused_view(), nullptr);

    view->set_enabled(true);
    EXPECT_TRUE(view->dispatch_context_request(request));
    EXPECT_EQ(request.target, view);
    EXPECT_EQ(host.focused_view(), view);
}

TEST_F(ViewTest, ContextHandlerMayReplaceItselfWhileItRuns) {
    auto owned_text = std::make_shared<std::string>("first");
    view->set_context_handler([this, owned_text](PointerEvent&) {
        view->set_context_handler([](PointerEvent&) { return false; });
        return *owned_text == "first";  // the running handler's captures are still there
    });
    owned_text.reset();
    PointerEvent request;
    EXPECT_TRUE(view->dispatch_context_request(request));
    EXPECT_FALSE(view->dispatch_context_request(request));
}

TEST_F(ViewTest, SemanticsStartFromTheFlagsAndTakeTheOverrides) {
    Semantics plain = view->semantics();
    EXPECT_EQ(plain.role, SemanticsRole::view);
    EXPECT_TRUE(plain.enabled);
    EXPECT_FALSE(plain.included);
    EXPECT_EQ(plain.actions, 0u);
    EXPECT_FALSE(view->invoke_semantics_action(request_of(semantics_action::focus)));

    view->set_focusable(true);
    view->set_accessible_name(L"Name");
    view->set_accessible_description(L"Help");
    view->set_semantics_included(true);
    const Semantics described = view->semantics();
    EXPECT_TRUE(described.has_action(semantics_action::focus));
    EXPECT_EQ(described.name, L"Name");
    EXPECT_EQ(described.help_text, L"Help");
    EXPECT_TRUE(described.included);

    EXPECT_FALSE(view->invoke_semantics_action(request_of(semantics_action::invoke)));
    EXPECT_TRUE(view->invoke_semantics_action(request_of(semantics_action::focus)));
    EXPECT_EQ(host.focused_view(), view);
    EXPECT_FALSE(host.focus_visible());  // programmatic focus shows no ring
}

TEST_F(ViewTest, StyleOverridesComeFromTheNearestScopeUpTheParents) {
    auto scope = std::make_shared<ui::graphics::StyleScope>();
    scope->set_color(7, {1, 2, 3}).set_metric(8, 2.5f);
    EXPECT_FALSE(view->find_color_override(7).has_value());
    host.root()->set_style_scope(scope);
    EXPECT_EQ(view->find_color_override(7), (ui::graphics::Color{1, 2, 3}));
    EXPECT_EQ(view->find_metric_override(8), 2.5f);
    EXPECT_FALSE(view->find_metric_override(9).has_value());
}

// Records which views a host was told about.
class DetachRecordingHost final : public ViewHost {
public:
    std::vector<const View*> detached;
    ui::animation::AnimationClock clock;

    void invalidate_rect(const Rect&) override {}
    void invalidate() override {}
    void invalidate_layout() override {}
    void semantics_changed() override {}
    void dispatch_event(Event&) override {}
    ui::animation::AnimationClock* animation_clock() override { return &clock; }
    bool request_focus(View*, FocusOrigin) override { return false; }
    void view_detached(const View& view) override { detached.push_back(&view); }
};

TEST(ViewDetachTest, LeavingAHostReportsEveryViewOfTheSubtreeAndForgetsHoverFocusAndAnimations) {
    DetachRecordingHost old_host;
    DetachRecordingHost new_host;
    ViewGroup group;
    View* child = group.add_child(std::make_unique<View>());
    group.attach_host(&old_host);
    child->set_interaction_animations(true);
    child->set_focus_visible(true);
    PointerEvent enter;
    enter.action = PointerAction::enter;
    child->dispatch_pointer_event(enter);
    ASSERT_TRUE(old_host.clock.is_animating());

    group.attach_host(&new_host);

    EXPECT_EQ(old_host.detached, (std::vector<const View*>{&group, child}));
    EXPECT_TRUE(new_host.detached.empty());
    EXPECT_EQ(child->host(), &new_host);
    EXPECT_FALSE(child->is_hovered());
    EXPECT_FALSE(child->is_focused());
    EXPECT_EQ(child->interaction_progress(drawable_state::hovered), 0.0f);
    EXPECT_FALSE(old_host.clock.is_animating());
}

TEST(ViewDetachTest, DestroyingAHostedViewReportsItAndRemovesItsAnimations) {
    DetachRecordingHost host;
    auto view = std::make_unique<View>();
    view->attach_host(&host);
    view->set_interaction_animations(true);
    view->set_checked(true);
    ASSERT_TRUE(host.clock.is_animating());
    const View* address = view.get();

    view.reset();

    EXPECT_EQ(host.detached, std::vector<const View*>{address});
    EXPECT_FALSE(host.clock.is_animating());
}

}  // namespace
}  // namespace win32_ui::modern
