// The view root: the routing rules every host follows (the shared conformance suite), and its
// own invalidation, layout pass, deferred root replacement, default actions and pointer rules.
#include "win32_ui/platform/view_root.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/probe_view.h"
#include "support/modern/view_host_conformance.h"
#include "win32_ui/animation/animation_clock.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/recording_ports.h"

namespace vantrel::testing {

template <>
struct ViewHostDriver<win32_ui::modern::ViewRoot> {
    using ViewRoot = win32_ui::modern::ViewRoot;
    static void set_root(ViewRoot& host, std::unique_ptr<win32_ui::modern::ViewGroup> root) {
        host.set_root(std::move(root));
    }
    static void layout(ViewRoot& host, float width, float height) { host.layout({width, height}, {}); }
    static bool pointer(ViewRoot& host, win32_ui::modern::PointerEvent& event) {
        event.local_position = event.position;
        return host.dispatch_pointer(event, {});
    }
    static bool key(ViewRoot& host, win32_ui::modern::KeyEvent& event) {
        event.target = host.focus_manager().focused();
        return host.dispatch_key(event, {});
    }
    static std::vector<win32_ui::modern::View*> hover_path(const ViewRoot& host, std::uint32_t id) {
        return host.hover_path(id);
    }
    static win32_ui::modern::View* pressed_view(const ViewRoot& host, std::uint32_t id) {
        return host.pressed_view(id);
    }
    static win32_ui::modern::View* focused_view(const ViewRoot& host) { return host.focus_manager().focused(); }
    static bool focus_visible(const ViewRoot& host) { return host.focus_manager().focus_visible(); }
    static void take_frame(ViewRoot& host) { host.mark_painted(host.invalidation_serial()); }
    static std::optional<win32_ui::ui::graphics::Rect> dirty_rect(const ViewRoot& host) {
        return host.dirty_region().rect();
    }
    static bool whole_dirty(const ViewRoot& host) { return host.dirty_region().is_whole(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Root, ViewHostConformanceTest, win32_ui::modern::ViewRoot);

}  // namespace vantrel::testing

namespace win32_ui::modern {
namespace {

using platform::testing::RecordingFrameScheduler;
using platform::testing::RecordingInputAdapter;
using ui::graphics::Rect;
using vantrel::testing::Journal;
using vantrel::testing::Probe;
using vantrel::testing::ProbeView;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<ProbeView> probe(const std::string& name, Journal& journal, float height) {
    auto view = std::make_unique<ProbeView>(name, journal);
    layout::LayoutParams params;
    params.fixed_height = height;
    view->set_layout_params(params);
    return view;
}

// A root "page" (a vertical stack) of probes "a" and "b", 40 high each, laid out 200 wide and
// 100 high, with a recording scheduler and adapter.
class ViewRootTest : public ::testing::Test {
protected:
    ViewRootTest() {
        root.set_frame_scheduler(&scheduler);
        root.set_input_adapter(&adapter);
        auto page = std::make_unique<Probe<StackPanel>>("page", journal, Orientation::vertical, 0.0f);
        a = page->add_child(probe("a", journal, 40));
        b = page->add_child(probe("b", journal, 40));
        this->page = page.get();
        root.set_root(std::move(page));
        root.layout({200, 100}, {});
        scheduler.invalidations.clear();
        journal.clear();
    }

    PointerEvent pointer(PointerAction action, float y, std::uint32_t id = 1,
                         PointerDevice device = PointerDevice::mouse) {
        PointerEvent event;
        event.action = action;
        event.device = device;
        event.pointer_id = id;
        event.position = {10, y};
        event.local_position = event.position;
        return event;
    }

    bool send(PointerAction action, float y, std::uint32_t id = 1, PointerDevice device = PointerDevice::mouse) {
        PointerEvent event = pointer(action, y, id, device);
        return root.dispatch_pointer(event, {});
    }

    Journal journal;  // outlives the root and its views
    RecordingFrameScheduler scheduler;
    RecordingInputAdapter adapter;
    ViewRoot root;
    Probe<StackPanel>* page = nullptr;
    View* a = nullptr;
    View* b = nullptr;
};

TEST_F(ViewRootTest, InvalidationsFeedTheDirtyRegionAndTheScheduler) {
    root.mark_painted(root.invalidation_serial());
    ASSERT_FALSE(root.needs_paint());

    root.invalidate_rect({10, 10, 0, 5});
    EXPECT_FALSE(root.needs_paint());
    EXPECT_TRUE(scheduler.invalidations.empty());

    root.invalidate_rect({10, 10, 20, 5});
    root.invalidate_rect({0, 30, 5, 5});
    EXPECT_TRUE(root.needs_paint());
    EXPECT_EQ(root.dirty_region().rect(), (Rect{0, 10, 30, 25}));
    EXPECT_EQ(scheduler.invalidations,
              (std::vector{platform::InvalidationKind::paint, platform::InvalidationKind::paint}));

    for (const Rect rect : {Rect{nan, 0, 1, 1}, Rect{0, 0, inf, 1}}) {
        root.mark_painted(root.invalidation_serial());
        root.invalidate_rect(rect);
        EXPECT_TRUE(root.dirty_region().is_whole());
        EXPECT_FALSE(root.dirty_region().rect().has_value());
    }

    scheduler.invalidations.clear();
    root.invalidate_layout();
    EXPECT_TRUE(root.needs_layout());
    EXPECT_EQ(scheduler.invalidations, std::vector{platform::InvalidationKind::layout});
}

TEST_F(ViewRootTest, AnInvalidationDuringTheFrameKeepsTheRootDirty) {
    root.mark_painted(root.invalidation_serial());
    const std::uint64_t serial = root.invalidation_serial();
    root.invalidate_rect({0, 0, 5, 5});  // arrives while the frame that read `serial` is drawn
    root.mark_painted(serial);
    EXPECT_TRUE(root.needs_paint());
    EXPECT_EQ(root.dirty_region().rect(), (Rect{0, 0, 5, 5}));

    root.mark_painted(root.invalidation_serial());
    EXPECT_FALSE(root.needs_paint());
    EXPECT_FALSE(root.dirty_region().rect().has_value());
    EXPECT_FALSE(root.dirty_region().is_whole());
}

TEST_F(ViewRootTest, LayoutPassArrangesAtLeastTheViewportAndWithoutRootReportsNoContent) {
    struct Case {
        float viewport_height;
        float content_height;
    };
    for (const Case test : {Case{100, 100}, Case{60, 80}}) {
        const RootLayout laid_out = root.layout({200, test.viewport_height}, {});
        EXPECT_EQ(laid_out.content_height, test.content_height);
        EXPECT_EQ(laid_out.content_width, 200);
        EXPECT_EQ(page->bounds(), (Rect{0, 0, 200, test.content_height}));
        EXPECT_TRUE(root.dirty_region().is_whole());
    }

    ViewRoot empty;
    ASSERT_TRUE(empty.needs_layout());
    const RootLayout laid_out = empty.layout({-5, 70}, {});
    EXPECT_FALSE(empty.needs_layout());
    EXPECT_EQ(laid_out.viewport_width, 0);
    EXPECT_EQ(laid_out.viewport_height, 70);
    EXPECT_EQ(laid_out.content_width, 0);
    EXPECT_EQ(laid_out.content_height, 0);
}

// A handler replaces the root twice while its event is routed: nothing is swapped or destroyed
// until the outermost routing returns; then the first waiting root (replaced by the second)
// goes, and the second replaces the old tree.
TEST_F(ViewRootTest, RootSetInsideAHandlerIsSwappedAfterTheOuterDispatch) {
    std::vector<View*> changed_to;
    root.on_root_changed([&changed_to](View* now) { changed_to.push_back(now); });
    View* second = nullptr;
    a->add_event_handler(EventKind::invoked, [&](Event&) {
        root.set_root(std::make_unique<ProbeView>("first", journal));
        auto replacement = std::make_unique<ProbeView>("second", journal);
        second = replacement.get();
        root.set_root(std::move(replacement));
        journal.add("handler done");
        EXPECT_EQ(root.root(), page);
    });
    page->add_event_handler(EventKind::invoked, RoutingPhase::bubble, [&](Event&) { journal.add("page bubble"); });

    Event event;
    a->raise_event(event);

    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"handler done", "page bubble", "first destroyed",
                                                           "page destroyed", "a destroyed", "b destroyed"}));
    EXPECT_EQ(root.root(), second);
    EXPECT_EQ(changed_to, std::vector<View*>{second});
    EXPECT_EQ(second->host(), &root);
    EXPECT_TRUE(root.needs_layout());
}

TEST_F(ViewRootTest, DefaultActionRunsEvenAfterATunnelHandlerUnlessSuppressed) {
    int defaults = 0;
    root.on_default_event([&defaults](Event&) { ++defaults; });
    page->add_event_handler(EventKind::invoked, RoutingPhase::tunnel, [](Event& event) { event.handled = true; });
    std::vector<bool> observed;
    root.on_event([&observed](Event& event) { observed.push_back(event.handled); });

    Event handled;
    a->raise_event(handled);
    EXPECT_EQ(defaults, 1);

    Event suppressed;
    suppressed.suppress_default = true;
    a->raise_event(suppressed);
    EXPECT_EQ(defaults, 1);

    int own = 0;
    Event with_action;
    with_action.sender = a;
    root.dispatch_event(with_action, [&own](Event&) { ++own; });
    EXPECT_EQ(own, 1);
    EXPECT_EQ(defaults, 1);  // the call's own action replaces the root's

    Event without_sender;
    root.dispatch_event(without_sender, {});
    EXPECT_EQ(defaults, 2);
    EXPECT_EQ(observed, (std::vector{true, true, true, false}));
}

TEST_F(ViewRootTest, KeyPreviewComesFirstAndAStoppedKeySkipsTheTargetAndTheFallback) {
    ASSERT_TRUE(root.focus_manager().set_focus(a, FocusOrigin::keyboard));
    int fallbacks = 0;
    const auto fallback = [&fallbacks](KeyEvent&) { ++fallbacks; };
    root.on_key_preview([this](KeyEvent& event) {
        journal.add("preview");
        if (event.key == Key::escape) {
            event.handled = true;
            event.stop = true;
        }
    });

    KeyEvent enter;
    enter.key = Key::enter;
    enter.target = a;
    EXPECT_FALSE(root.dispatch_key(enter, fallback));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"preview", "a on_key"}));
    EXPECT_EQ(fallbacks, 1);

    journal.clear();
    KeyEvent escape;
    escape.key = Key::escape;
    escape.target = a;
    EXPECT_TRUE(root.dispatch_key(escape, fallback));
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"preview"});
    EXPECT_EQ(fallbacks, 1);

    KeyEvent untargeted;  // nothing focused: the fallback alone
    EXPECT_FALSE(root.dispatch_key(untargeted, fallback));
    EXPECT_EQ(fallbacks, 2);
}

TEST_F(ViewRootTest, PressCapturesThroughTheAdapterAndTheUpReleases) {
    EXPECT_TRUE(send(PointerAction::down, 10));
    EXPECT_EQ(root.pressed_view(1), a);
    EXPECT_TRUE(root.has_captured(1));
    EXPECT_EQ(adapter.captures, std::vector<std::uint32_t>{1});

    EXPECT_TRUE(send(PointerAction::up, 10));
    EXPECT_FALSE(root.is_pressed(1));
    EXPECT_EQ(adapter.releases, std::vector<std::uint32_t>{1});

    // A capture the adapter refuses is never released.
    adapter.grants_capture = false;
    send(PointerAction::down, 50);
    send(PointerAction::up, 50);
    EXPECT_EQ(adapter.releases, std::vector<std::uint32_t>{1});
}

TEST_F(ViewRootTest, UnpressedMoveGoesToTheInnermostHoveredViewAndPressedMovesToThePressedOne) {
    send(PointerAction::move, 10);
    EXPECT_EQ(journal.ending_with({" move"}), std::vector<std::string>{"a move"});
    EXPECT_EQ(root.hovered_view(1), a);

    journal.clear();
    send(PointerAction::down, 10);
    send(PointerAction::move, 50);
    EXPECT_EQ(journal.ending_with({" move"}), std::vector<std::string>{"a move"});
    EXPECT_EQ(root.hovered_view(1), b);
}

TEST_F(ViewRootTest, TouchMoveWithoutPressDoesNothing) {
    EXPECT_FALSE(send(PointerAction::move, 10, 7, PointerDevice::touch));
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_EQ(root.hovered_view(7), nullptr);
}

TEST_F(ViewRootTest, WheelOverEmptySpaceIsNotDeliveredButTheCompletionRuns) {
    page->set_clickable(false);
    int completions = 0;
    PointerEvent wheel = pointer(PointerAction::wheel, 90);  // below b: only the page, not hit
    EXPECT_FALSE(root.dispatch_pointer(wheel, [&completions](PointerEvent&) { ++completions; }));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_EQ(wheel.target, nullptr);
}

TEST_F(ViewRootTest, WithoutRootNothingIsRoutedAndTheCompletionDoesNotRun) {
    ViewRoot empty;
    int completions = 0;
    PointerEvent event = pointer(PointerAction::down, 10);
    EXPECT_FALSE(empty.dispatch_pointer(event, [&completions](PointerEvent&) { ++completions; }));
    EXPECT_EQ(completions, 0);
}

TEST_F(ViewRootTest, SemanticsChangesAdvanceTheGenerationAndTheSnapshotIsRebuiltLazily) {
    a->set_semantics_included(true);
    std::vector<std::uint64_t> generations;
    root.on_semantics_changed([&generations](std::uint64_t generation) { generations.push_back(generation); });
    const std::uint64_t before = root.semantics_generation();
    EXPECT_EQ(root.semantics_snapshot().generation(), before);

    a->set_accessible_name(L"first");
    EXPECT_EQ(generations, std::vector<std::uint64_t>{before + 1});
    const SemanticsSnapshot& snapshot = root.semantics_snapshot();
    EXPECT_EQ(snapshot.generation(), before + 1);
    ASSERT_NE(snapshot.find(a->id()), nullptr);
    EXPECT_EQ(snapshot.find(a->id())->semantics.name, L"first");
}

TEST_F(ViewRootTest, TheClockAsksForFramesThroughTheScheduler) {
    ui::animation::AnimationClock& clock = *root.animation_clock();
    clock.animate_float_for(
        nullptr, 0, 0, 1, {}, [](float) {}, {}, ui::animation::TimePoint{});
    EXPECT_EQ(scheduler.frame_requests, 1);

    RecordingFrameScheduler later;
    root.set_frame_scheduler(&later);  // bound while animating: a frame at once
    EXPECT_EQ(later.frame_requests, 1);
    EXPECT_TRUE(root.tick_animations(ui::animation::TimePoint{} + std::chrono::milliseconds(10)));
    EXPECT_FALSE(root.tick_animations(ui::animation::TimePoint{} + std::chrono::seconds(10)));
}

TEST_F(ViewRootTest, ReplacingTheRootReleasesCapturesAndClearsTheFocusWithProgrammaticOrigin) {
    std::vector<FocusOrigin> origins;
    root.focus_manager().on_focus_changed([&origins](View*, View* now, FocusOrigin origin) {
        if (now == nullptr) {
            origins.push_back(origin);
        }
    });
    ASSERT_TRUE(root.focus_manager().set_focus(b, FocusOrigin::keyboard));
    send(PointerAction::down, 10);

    root.set_root(nullptr);
    EXPECT_EQ(root.root(), nullptr);
    EXPECT_EQ(adapter.releases, std::vector<std::uint32_t>{1});
    EXPECT_EQ(origins, std::vector{FocusOrigin::programmatic});
    EXPECT_EQ(root.focus_manager().focused(), nullptr);
}

}  // namespace
}  // namespace win32_ui::modern
