// The fake view host: the routing rules every host follows (the shared conformance suite), and
// its invalidation and layout pass.
#include "support/modern/fake_view_host.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/probe_view.h"
#include "support/modern/view_host_conformance.h"
#include "win32_ui/modern/stack_panel.h"

namespace vantrel::testing {

template <>
struct ViewHostDriver<FakeViewHost> {
    static void set_root(FakeViewHost& host, std::unique_ptr<win32_ui::modern::ViewGroup> root) {
        host.set_root(std::move(root));
    }
    static void layout(FakeViewHost& host, float width, float height) { host.layout(width, height); }
    static bool pointer(FakeViewHost& host, win32_ui::modern::PointerEvent& event) {
        return host.dispatch_pointer(event);
    }
    static bool key(FakeViewHost& host, win32_ui::modern::KeyEvent& event) { return host.dispatch_key(event); }
    static std::vector<win32_ui::modern::View*> hover_path(const FakeViewHost& host, std::uint32_t id) {
        return host.hover_path(id);
    }
    static win32_ui::modern::View* pressed_view(const FakeViewHost& host, std::uint32_t id) {
        return host.pressed_view(id);
    }
    static win32_ui::modern::View* focused_view(const FakeViewHost& host) { return host.focused_view(); }
    static bool focus_visible(const FakeViewHost& host) { return host.focus_visible(); }
    static void take_frame(FakeViewHost& host) { host.take_frame(); }
    static std::optional<win32_ui::ui::graphics::Rect> dirty_rect(const FakeViewHost& host) {
        return host.dirty_rect();
    }
    static bool whole_dirty(const FakeViewHost& host) { return host.whole_dirty(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ViewHostConformanceTest, FakeViewHost);

namespace {

using win32_ui::modern::Event;
using win32_ui::modern::FocusOrigin;
using win32_ui::modern::KeyEvent;
using win32_ui::modern::Orientation;
using win32_ui::modern::StackPanel;
using win32_ui::modern::View;
using win32_ui::ui::graphics::Rect;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(FakeViewHostTest, InvalidationUnitesRectanglesIgnoresEmptyOnesAndWidensNonFiniteOnes) {
    FakeViewHost host;
    host.take_frame();

    host.invalidate_rect({10, 10, 0, 5});
    EXPECT_FALSE(host.frame_requested());
    EXPECT_FALSE(host.dirty_rect().has_value());

    host.invalidate_rect({10, 10, 20, 5});
    host.invalidate_rect({0, 30, 5, 5});
    EXPECT_TRUE(host.frame_requested());
    EXPECT_EQ(host.dirty_rect(), (Rect{0, 10, 30, 25}));

    for (const Rect rect : {Rect{nan, 0, 1, 1}, Rect{0, 0, inf, 1}}) {
        host.take_frame();
        host.invalidate_rect(rect);
        EXPECT_TRUE(host.whole_dirty());
        EXPECT_FALSE(host.dirty_rect().has_value());
        EXPECT_TRUE(host.frame_requested());
    }
}

TEST(FakeViewHostTest, LayoutPassGivesTheRootTheWidthAndAtLeastTheClientHeight) {
    struct Case {
        float client_height;
        float content_height;
        Rect expected;
    };
    for (const Case& test : {Case{300, 120, {0, 0, 200, 300}}, Case{100, 120, {0, 0, 200, 120}}}) {
        FakeViewHost host;
        auto root = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        auto child = std::make_unique<View>();
        win32_ui::layout::LayoutParams params;
        params.fixed_height = test.content_height;
        child->set_layout_params(params);
        root->add_child(std::move(child));
        host.set_root(std::move(root));

        EXPECT_TRUE(host.layout_dirty());
        host.layout(200, test.client_height);
        EXPECT_FALSE(host.layout_dirty());
        EXPECT_EQ(host.root()->bounds(), test.expected);
    }
}

TEST(FakeViewHostTest, AnimationClockAsksForFrames) {
    FakeViewHost host;
    host.take_frame();
    host.clock().animate_float_for(
        nullptr, 0, 0, 1, {}, [](float) {}, {}, win32_ui::ui::animation::TimePoint{});
    EXPECT_TRUE(host.frame_requested());
}

// The host's own command handler and keys come between the target and the bubble phase, and
// only for what the views left unhandled.
TEST(FakeViewHostTest, HostHandlesWhatTheTargetLeftBeforeTheBubblePhase) {
    using win32_ui::modern::EventKind;
    using win32_ui::modern::RoutingPhase;
    Journal journal;
    FakeViewHost host;
    auto root = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
    View* child = root->add_child(std::make_unique<ProbeView>("child", journal));
    root->add_event_handler(EventKind::invoked, RoutingPhase::bubble, [&journal](Event&) { journal.add("bubble"); });
    root->add_key_handler(RoutingPhase::bubble, [&journal](KeyEvent&) { journal.add("key bubble"); });
    host.set_root(std::move(root));
    ASSERT_TRUE(host.request_focus(child, FocusOrigin::keyboard));
    bool host_handles = false;
    host.on_command([&](Event& event) {
        journal.add("host command");
        event.handled = host_handles;
    });
    host.on_host_key([&](KeyEvent&) {
        journal.add("host key");
        return host_handles;
    });

    Event event;
    child->raise_event(event);
    KeyEvent key;
    EXPECT_FALSE(host.dispatch_key(key));
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"host command", "bubble", "child on_key", "host key", "key bubble"}));

    journal.clear();
    host_handles = true;
    Event handled;
    child->raise_event(handled);
    KeyEvent handled_key;
    EXPECT_TRUE(host.dispatch_key(handled_key));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"host command", "child on_key", "host key"}));
}

}  // namespace
}  // namespace vantrel::testing
