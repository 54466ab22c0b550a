// The rules every host of a view tree follows, as a typed test suite: command and key phases,
// hover changes, press capture, wheel and context requests, focus requests, forgetting the
// views that leave the tree (also in the middle of a routing), and what a layout pass repaints.
//
// A host type H is tested by specialising ViewHostDriver<H> (the operations below) and, in one
// test source, INSTANTIATE_TYPED_TEST_SUITE_P(Name, ViewHostConformanceTest, H).
// Where the hosts differ on purpose (the host's own command handler and default action), the
// suite asserts nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/probe_view.h"
#include "win32_ui/modern/compound_view.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/view_group.h"

namespace vantrel::testing {

// Specialised for each host under test:
//   static void set_root(H&, std::unique_ptr<ViewGroup>);
//   static void layout(H&, float width, float height);      // a layout pass at 96 DPI
//   static bool pointer(H&, PointerEvent&);                  // the host's pointer routing
//   static bool key(H&, KeyEvent&);                          // routed from the focused view
//   static std::vector<View*> hover_path(const H&, std::uint32_t pointer_id);  // root first
//   static View* pressed_view(const H&, std::uint32_t pointer_id);
//   static View* focused_view(const H&);
//   static bool focus_visible(const H&);
//   static void take_frame(H&);                              // as painting a frame does
//   static std::optional<Rect> dirty_rect(const H&);         // what the next frame repaints
//   static bool whole_dirty(const H&);                       // the next frame repaints everything
// Command events and focus requests go through the ViewHost interface itself.
template <typename Host>
struct ViewHostDriver;

// The tree of every case, laid out 200 × 120: root (a compound view) holds page (a vertical
// stack), which holds a, b and c, each 40 high (y 0, 40, 80). All are clickable and focusable.
template <typename Host>
class ViewHostConformanceTest : public ::testing::Test {
public:
    using Driver = ViewHostDriver<Host>;
    using Compound = Probe<win32_ui::modern::CompoundView>;
    using Page = Probe<win32_ui::modern::StackPanel>;

    ViewHostConformanceTest() {
        auto root = std::make_unique<Compound>("root", journal);
        this->root = root.get();
        page = static_cast<Page*>(root->add_child(make_page()));
        a = page->child_at(0);
        b = page->child_at(1);
        c = page->child_at(2);
        Driver::set_root(host, std::move(root));
        Driver::layout(host, 200, 120);
    }

    std::unique_ptr<Page> make_page() {
        auto made = std::make_unique<Page>("page", journal, win32_ui::modern::Orientation::vertical, 0.0f);
        for (const char* name : {"a", "b", "c"}) {
            auto child = std::make_unique<ProbeView>(name, journal);
            win32_ui::layout::LayoutParams params;
            params.fixed_height = 40;
            child->set_layout_params(params);
            made->add_child(std::move(child));
        }
        return made;
    }

    bool pointer(win32_ui::modern::PointerAction action, float y, std::uint32_t id = 1,
                 win32_ui::modern::PointerDevice device = win32_ui::modern::PointerDevice::mouse) {
        win32_ui::modern::PointerEvent event;
        event.action = action;
        event.device = device;
        event.pointer_id = id;
        event.position = {10, y};
        return Driver::pointer(host, event);
    }

    bool pointer(win32_ui::modern::PointerEvent& event) { return Driver::pointer(host, event); }

    bool key() {
        win32_ui::modern::KeyEvent event;
        event.key = win32_ui::modern::Key::enter;
        return Driver::key(host, event);
    }

    std::vector<win32_ui::modern::View*> hover_path(std::uint32_t id) const { return Driver::hover_path(host, id); }
    win32_ui::modern::View* pressed_view(std::uint32_t id) const { return Driver::pressed_view(host, id); }
    win32_ui::modern::View* focused_view() const { return Driver::focused_view(host); }
    bool focus_visible() const { return Driver::focus_visible(host); }

    // Puts a fresh page of a, b and c into the root and lays the tree out again.
    void rebuild_page() {
        root->set_content(make_page());
        page = static_cast<Page*>(root->content());
        a = page->child_at(0);
        b = page->child_at(1);
        c = page->child_at(2);
        Driver::layout(host, 200, 120);
    }

    // Journal entries of routing only (not of destruction).
    std::vector<std::string> routed() const {
        std::vector<std::string> entries;
        for (const std::string& entry : journal.entries()) {
            if (!entry.ends_with(" destroyed")) {
                entries.push_back(entry);
            }
        }
        return entries;
    }

    // Tags a handler's entry with the view it ran on and the phase.
    win32_ui::modern::View::EventHandler event_probe(std::string tag) {
        return [this, tag](win32_ui::modern::Event& event) {
            journal.add(tag + (event.current != nullptr ? "" : " (no current view)"));
        };
    }
    win32_ui::modern::View::KeyHandler key_probe(std::string tag) {
        return [this, tag](win32_ui::modern::KeyEvent&) { journal.add(tag); };
    }

    Journal journal;  // outlives the host and its views
    Host host;
    Compound* root = nullptr;
    Page* page = nullptr;
    win32_ui::modern::View* a = nullptr;
    win32_ui::modern::View* b = nullptr;
    win32_ui::modern::View* c = nullptr;
};

TYPED_TEST_SUITE_P(ViewHostConformanceTest);

TYPED_TEST_P(ViewHostConformanceTest, CommandEventTunnelsFromRootThenTargetThenBubbles) {
    using win32_ui::modern::EventKind;
    using win32_ui::modern::RoutingPhase;
    for (win32_ui::modern::View* view : {static_cast<win32_ui::modern::View*>(this->root),
                                         static_cast<win32_ui::modern::View*>(this->page), this->a}) {
        const std::string name = view == this->a ? "a" : view == this->page ? "page" : "root";
        view->add_event_handler(EventKind::invoked, RoutingPhase::tunnel, this->event_probe(name + " tunnel"));
        view->add_event_handler(EventKind::invoked, this->event_probe(name + " target"));
        view->add_event_handler(EventKind::invoked, RoutingPhase::bubble, this->event_probe(name + " bubble"));
    }
    this->a->add_event_handler(EventKind::toggled, this->event_probe("a toggled"));

    win32_ui::modern::Event event;
    this->a->raise_event(event);

    EXPECT_EQ(this->journal.entries(), (std::vector<std::string>{"root tunnel", "page tunnel", "a tunnel", "a target",
                                                                 "page bubble", "root bubble"}));
    EXPECT_EQ(event.sender, this->a);
    EXPECT_EQ(event.current, nullptr);
}

TYPED_TEST_P(ViewHostConformanceTest, CommandEventHandledInTunnelStopsTheLaterPhases) {
    using win32_ui::modern::EventKind;
    using win32_ui::modern::RoutingPhase;
    this->page->add_event_handler(EventKind::invoked, RoutingPhase::tunnel, [this](win32_ui::modern::Event& event) {
        this->journal.add("page tunnel");
        event.handled = true;
    });
    this->page->add_event_handler(EventKind::invoked, RoutingPhase::tunnel, this->event_probe("page second"));
    this->a->add_event_handler(EventKind::invoked, this->event_probe("a target"));
    this->root->add_event_handler(EventKind::invoked, RoutingPhase::bubble, this->event_probe("root bubble"));

    win32_ui::modern::Event event;
    this->a->raise_event(event);

    EXPECT_EQ(this->journal.entries(), std::vector<std::string>{"page tunnel"});
    EXPECT_TRUE(event.handled);
}

TYPED_TEST_P(ViewHostConformanceTest, KeyTunnelsToFocusedViewThenOnKeyThenBubbles) {
    using win32_ui::modern::RoutingPhase;
    ASSERT_TRUE(this->host.request_focus(this->a, win32_ui::modern::FocusOrigin::keyboard));
    this->root->add_key_handler(this->key_probe("root tunnel"));
    this->page->add_key_handler(this->key_probe("page tunnel"));
    this->a->add_key_handler(RoutingPhase::at_target, this->key_probe("a target"));
    this->page->add_key_handler(RoutingPhase::bubble, this->key_probe("page bubble"));
    this->root->add_key_handler(RoutingPhase::bubble, this->key_probe("root bubble"));
    this->b->add_key_handler(this->key_probe("b tunnel"));

    EXPECT_FALSE(this->key());
    EXPECT_EQ(this->journal.entries(), (std::vector<std::string>{"root tunnel", "page tunnel", "a target", "a on_key",
                                                                 "page bubble", "root bubble"}));

    // A focused view that handles the key keeps it from the bubble handlers (a dialog's Enter).
    this->journal.clear();
    static_cast<ProbeView*>(this->a)->handle_keys(true);
    EXPECT_TRUE(this->key());
    EXPECT_EQ(this->journal.entries(),
              (std::vector<std::string>{"root tunnel", "page tunnel", "a target", "a on_key"}));
}

TYPED_TEST_P(ViewHostConformanceTest, KeyHandlerThatHandlesStopsTheRemainingHandlers) {
    ASSERT_TRUE(this->host.request_focus(this->a, win32_ui::modern::FocusOrigin::keyboard));
    this->page->add_key_handler([this](win32_ui::modern::KeyEvent& event) {
        this->journal.add("page first");
        event.handled = true;
    });
    this->page->add_key_handler(this->key_probe("page second"));

    EXPECT_TRUE(this->key());
    EXPECT_EQ(this->journal.entries(), std::vector<std::string>{"page first"});
}

TYPED_TEST_P(ViewHostConformanceTest, HoverChangesSendLeaveInnermostFirstAndEnterOutermostFirst) {
    using win32_ui::modern::PointerAction;
    this->pointer(PointerAction::move, 10);
    EXPECT_EQ(this->journal.ending_with({" enter", " leave"}),
              (std::vector<std::string>{"root enter", "page enter", "a enter"}));
    EXPECT_EQ(this->hover_path(1), (std::vector<win32_ui::modern::View*>{this->root, this->page, this->a}));
    EXPECT_TRUE(this->a->is_hovered());

    this->journal.clear();
    this->pointer(PointerAction::move, 50);  // from a to its sibling b: the ancestors hear nothing
    EXPECT_EQ(this->journal.ending_with({" enter", " leave"}), (std::vector<std::string>{"a leave", "b enter"}));
    EXPECT_FALSE(this->a->is_hovered());

    this->journal.clear();
    this->pointer(PointerAction::leave, 50);  // the pointer leaves the window
    EXPECT_EQ(this->journal.ending_with({" enter", " leave"}),
              (std::vector<std::string>{"b leave", "page leave", "root leave"}));
    EXPECT_TRUE(this->hover_path(1).empty());
}

TYPED_TEST_P(ViewHostConformanceTest, TouchHasNoHover) {
    using win32_ui::modern::PointerAction;
    this->pointer(PointerAction::move, 10, 2, win32_ui::modern::PointerDevice::touch);
    EXPECT_TRUE(this->journal.ending_with({" enter", " leave"}).empty());
    EXPECT_TRUE(this->hover_path(2).empty());
}

TYPED_TEST_P(ViewHostConformanceTest, PressStaysWithTheViewThatTookTheDown) {
    using win32_ui::modern::PointerAction;
    EXPECT_TRUE(this->pointer(PointerAction::down, 10));
    EXPECT_EQ(this->pressed_view(1), this->a);
    this->journal.clear();

    EXPECT_TRUE(this->pointer(PointerAction::move, 100));  // over c now
    EXPECT_TRUE(this->pointer(PointerAction::up, 100));
    EXPECT_EQ(this->journal.ending_with({" move", " up"}), (std::vector<std::string>{"a move", "a up"}));
    EXPECT_EQ(this->pressed_view(1), nullptr);
}

TYPED_TEST_P(ViewHostConformanceTest, WheelGoesFromTheInnermostViewOutwardUntilHandled) {
    using win32_ui::modern::PointerAction;
    this->page->accept({PointerAction::wheel});
    win32_ui::modern::PointerEvent wheel;
    wheel.action = PointerAction::wheel;
    wheel.position = {10, 50};
    wheel.wheel_delta = -1;

    EXPECT_TRUE(this->pointer(wheel));
    EXPECT_EQ(this->journal.ending_with({" wheel"}), (std::vector<std::string>{"b wheel", "page wheel"}));
    EXPECT_EQ(wheel.target, this->b);  // preset to the innermost view
}

TYPED_TEST_P(ViewHostConformanceTest, ContextRequestFromPointerAndKeyboard) {
    using win32_ui::modern::PointerAction;
    using win32_ui::modern::PointerDevice;
    this->page->set_focusable(false);
    this->page->set_context_handler([this](win32_ui::modern::PointerEvent&) {
        this->journal.add("page context");
        return true;
    });
    this->b->set_context_handler([this](win32_ui::modern::PointerEvent&) {
        this->journal.add("b context");
        return false;
    });

    win32_ui::modern::PointerEvent request;
    request.action = PointerAction::context;
    request.position = {10, 50};
    EXPECT_TRUE(this->pointer(request));
    EXPECT_EQ(this->journal.entries(), (std::vector<std::string>{"b context", "page context"}));
    EXPECT_EQ(request.target, this->page);
    // b is focusable and has a handler: the request focused it, from the pointer.
    EXPECT_EQ(this->focused_view(), this->b);
    EXPECT_FALSE(this->focus_visible());

    this->journal.clear();
    ASSERT_TRUE(this->host.request_focus(this->c, win32_ui::modern::FocusOrigin::keyboard));
    win32_ui::modern::PointerEvent from_keyboard;
    from_keyboard.action = PointerAction::context;
    from_keyboard.device = PointerDevice::keyboard;
    from_keyboard.target = this->c;
    EXPECT_TRUE(this->pointer(from_keyboard));
    EXPECT_EQ(this->journal.entries(), std::vector<std::string>{"page context"});
}

TYPED_TEST_P(ViewHostConformanceTest, FocusRequestsFollowTheFocusVisibleRule) {
    using win32_ui::modern::FocusOrigin;
    ProbeView outsider("outsider", this->journal);
    EXPECT_FALSE(this->host.request_focus(&outsider, FocusOrigin::keyboard));
    EXPECT_FALSE(this->host.request_focus(nullptr, FocusOrigin::keyboard));
    this->c->set_enabled(false);
    EXPECT_FALSE(this->host.request_focus(this->c, FocusOrigin::keyboard));

    EXPECT_TRUE(this->host.request_focus(this->a, FocusOrigin::pointer));
    EXPECT_TRUE(this->a->is_focused());
    EXPECT_FALSE(this->focus_visible());

    EXPECT_TRUE(this->host.request_focus(this->b, FocusOrigin::keyboard));
    EXPECT_FALSE(this->a->is_focused());
    EXPECT_TRUE(this->b->is_focused());
    EXPECT_TRUE(this->focus_visible());
    EXPECT_EQ(this->focused_view(), this->b);
}

// The hovered view (mouse), the view pressed by a second pointer (touch, holding its capture)
// and the focused view leave the tree in one call; afterwards the host holds none of them and
// the next move, up and key reach live views only.
TYPED_TEST_P(ViewHostConformanceTest, ForgetsHoveredPressedAndFocusedViewsThatLeaveTheTree) {
    using win32_ui::modern::PointerAction;
    using win32_ui::modern::PointerDevice;
    struct Removal {
        const char* name;
        void (*remove)(TestFixture&);
    };
    const Removal removals[] = {
        {"clear_children", [](TestFixture& test) { test.page->clear_children(); }},
        {"set_content", [](TestFixture& test) { test.root->set_content(nullptr); }},
    };
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.name);
        this->rebuild_page();
        this->pointer(PointerAction::move, 10);                           // hovers a
        this->pointer(PointerAction::down, 50, 2, PointerDevice::touch);  // presses b
        ASSERT_TRUE(this->host.request_focus(this->c, win32_ui::modern::FocusOrigin::keyboard));
        ASSERT_EQ(this->pressed_view(2), this->b);
        const std::vector<win32_ui::modern::View*> departing{this->a, this->b, this->c};

        this->journal.clear();
        removal.remove(*this);
        const std::vector<std::string> destroyed = this->journal.ending_with({" destroyed"});
        for (const char* entry : {"a destroyed", "b destroyed", "c destroyed"}) {
            EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), entry), 1) << entry;
        }
        for (win32_ui::modern::View* view : this->hover_path(1)) {
            EXPECT_EQ(std::count(departing.begin(), departing.end(), view), 0);
        }
        EXPECT_EQ(this->pressed_view(2), nullptr);
        EXPECT_EQ(this->focused_view(), nullptr);

        this->journal.clear();
        this->pointer(PointerAction::move, 12);
        this->pointer(PointerAction::up, 50, 2, PointerDevice::touch);
        this->key();
        for (const std::string& entry : this->journal.entries()) {
            EXPECT_TRUE(entry.starts_with("root ") || entry.starts_with("page ")) << entry;
        }
    }
}

// A button's handler rebuilds the page that holds the button while the pointer's up is being
// routed: the rest of that routing skips the departed views, and they go once it returns.
TYPED_TEST_P(ViewHostConformanceTest, HandlerMayRebuildItsOwnPageDuringRouting) {
    using win32_ui::modern::EventKind;
    using win32_ui::modern::PointerAction;
    using win32_ui::modern::RoutingPhase;
    static_cast<ProbeView*>(this->a)->raise_on_up();
    this->a->add_event_handler(EventKind::invoked, [this](win32_ui::modern::Event&) {
        this->journal.add("a rebuilds the page");
        this->root->set_content(this->make_page());
    });
    this->page->add_event_handler(EventKind::invoked, RoutingPhase::bubble, this->event_probe("page bubble"));
    this->root->add_event_handler(EventKind::invoked, RoutingPhase::bubble, this->event_probe("root bubble"));

    this->pointer(PointerAction::move, 10);
    ASSERT_TRUE(this->pointer(PointerAction::down, 10));
    this->journal.clear();
    EXPECT_TRUE(this->pointer(PointerAction::up, 10));

    const std::vector<std::string> entries = this->journal.entries();
    const auto position = [&entries](const std::string& entry) {
        return static_cast<std::size_t>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
    };
    ASSERT_LT(position("a rebuilds the page"), entries.size());
    EXPECT_LT(position("root bubble"), entries.size());
    EXPECT_EQ(position("page bubble"), entries.size()) << "a departed page was reached";
    // The old page and its views went only after the routing: nothing was destroyed under it.
    EXPECT_LT(position("root bubble"), position("a destroyed"));
    EXPECT_EQ(this->pressed_view(1), nullptr);
    for (win32_ui::modern::View* view : this->hover_path(1)) {
        EXPECT_EQ(view, this->root);
    }
}

TYPED_TEST_P(ViewHostConformanceTest, ReplacingTheRootForgetsHoverAndFocus) {
    using win32_ui::modern::PointerAction;
    this->pointer(PointerAction::move, 10);
    ASSERT_TRUE(this->host.request_focus(this->b, win32_ui::modern::FocusOrigin::keyboard));

    TestFixture::Driver::set_root(this->host,
                                  std::make_unique<typename TestFixture::Compound>("new root", this->journal));

    EXPECT_TRUE(this->hover_path(1).empty());
    EXPECT_EQ(this->focused_view(), nullptr);
    EXPECT_FALSE(this->key());
}

// Only what a pass moves or resizes, and the views that asked for one, are repainted (with the
// 4 DIPs of slack every repaint covers): a new value in a row of a long list repaints that row.
TYPED_TEST_P(ViewHostConformanceTest, ALayoutPassRepaintsWhatItMovesAndWhatAskedForIt) {
    using Driver = typename TestFixture::Driver;
    using win32_ui::ui::graphics::Rect;
    Driver::take_frame(this->host);
    Driver::layout(this->host, 200, 120);
    EXPECT_FALSE(Driver::whole_dirty(this->host)) << "a pass that changed nothing";
    EXPECT_EQ(Driver::dirty_rect(this->host), std::nullopt) << "a pass that changed nothing";

    win32_ui::layout::LayoutParams params = this->b->layout_params();
    params.fixed_height = 30;  // b shrinks, c moves up, a stays
    this->b->set_layout_params(params);
    Driver::layout(this->host, 200, 120);
    EXPECT_FALSE(Driver::whole_dirty(this->host));
    EXPECT_EQ(Driver::dirty_rect(this->host), (Rect{-4, 36, 208, 88}));

    Driver::take_frame(this->host);
    this->a->invalidate_layout();  // new content in the same place
    Driver::layout(this->host, 200, 120);
    EXPECT_FALSE(Driver::whole_dirty(this->host));
    EXPECT_EQ(Driver::dirty_rect(this->host), (Rect{-4, -4, 208, 48}));

    Driver::take_frame(this->host);
    Driver::set_root(this->host, std::make_unique<typename TestFixture::Compound>("new root", this->journal));
    EXPECT_TRUE(Driver::whole_dirty(this->host));
}

REGISTER_TYPED_TEST_SUITE_P(ViewHostConformanceTest, CommandEventTunnelsFromRootThenTargetThenBubbles,
                            CommandEventHandledInTunnelStopsTheLaterPhases, KeyTunnelsToFocusedViewThenOnKeyThenBubbles,
                            KeyHandlerThatHandlesStopsTheRemainingHandlers,
                            HoverChangesSendLeaveInnermostFirstAndEnterOutermostFirst, TouchHasNoHover,
                            PressStaysWithTheViewThatTookTheDown, WheelGoesFromTheInnermostViewOutwardUntilHandled,
                            ContextRequestFromPointerAndKeyboard, FocusRequestsFollowTheFocusVisibleRule,
                            ForgetsHoveredPressedAndFocusedViewsThatLeaveTheTree,
                            HandlerMayRebuildItsOwnPageDuringRouting, ReplacingTheRootForgetsHoverAndFocus,
                            ALayoutPassRepaintsWhatItMovesAndWhatAskedForIt);

}  // namespace vantrel::testing
