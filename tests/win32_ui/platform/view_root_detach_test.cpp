// The view root forgets the views that leave its tree: hover paths are cut without leaves, the
// press and its capture are released, the focus is dropped without a callback, the snapshot is
// rebuilt, and the rest of a routing in progress skips them.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/probe_view.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/recording_ports.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::modern {
namespace {

using platform::testing::RecordingInputAdapter;
using vantrel::testing::Journal;
using vantrel::testing::Probe;
using vantrel::testing::ProbeView;

struct Removal {
    const char* name;
    bool in_click_handler;  // b removes the page's children from its own invoked handler
};

class ViewRootDetachTest : public ::testing::TestWithParam<Removal> {
protected:
    ViewRootDetachTest() {
        root.set_input_adapter(&adapter);
        auto top = std::make_unique<Probe<StackPanel>>("root", journal, Orientation::vertical, 0.0f);
        page = static_cast<Probe<StackPanel>*>(
            top->add_child(std::make_unique<Probe<StackPanel>>("page", journal, Orientation::vertical, 0.0f)));
        for (const char* name : {"a", "b", "c"}) {
            auto child = std::make_unique<ProbeView>(name, journal);
            layout::LayoutParams params;
            params.fixed_height = 40;
            child->set_layout_params(params);
            child->set_semantics_included(true);
            ids.push_back(child->id());
            views.push_back(page->add_child(std::move(child)));
        }
        root.set_root(std::move(top));
        root.layout({200, 200}, {});
        root.focus_manager().on_focus_changed([this](View* previous, View* current, FocusOrigin) {
            for (View* view : {previous, current}) {
                if (std::find(views.begin(), views.end(), view) != views.end()) {
                    journal.add("focus callback got a departed view");
                }
            }
        });
        root.on_view_detached([this](const View& view) { detached.push_back(&view); });
    }

    bool send(PointerAction action, float y, std::uint32_t id, PointerDevice device) {
        PointerEvent event;
        event.action = action;
        event.device = device;
        event.pointer_id = id;
        event.position = {10, y};
        event.local_position = event.position;
        return root.dispatch_pointer(event, {});
    }

    bool departed(const View* view) const { return std::find(views.begin(), views.end(), view) != views.end(); }

    // Declared before the root, which reports every view to the callbacks when it goes.
    Journal journal;
    std::vector<View*> views;        // a, b and c; never dereferenced once removed
    std::vector<std::uint64_t> ids;  // of a, b and c
    std::vector<const View*> detached;
    RecordingInputAdapter adapter;
    ViewRoot root;
    Probe<StackPanel>* page = nullptr;
};

TEST_P(ViewRootDetachTest, HoveredPressedAndFocusedViewsAreForgottenAndLaterInputReachesOnlyLiveViews) {
    View* const a = views[0];
    View* const b = views[1];
    View* const c = views[2];
    std::uint32_t pressing = 0;
    if (GetParam().in_click_handler) {
        // The mouse hovers and presses b, and b clears its own page when the press ends on it.
        static_cast<ProbeView*>(b)->raise_on_up();
        b->add_event_handler(EventKind::invoked, [this](Event&) { page->clear_children(); });
        send(PointerAction::move, 50, 1, PointerDevice::mouse);
        ASSERT_TRUE(send(PointerAction::down, 50, 1, PointerDevice::mouse));
        pressing = 1;
    } else {
        // The mouse hovers a; a touch pointer presses b.
        send(PointerAction::move, 10, 1, PointerDevice::mouse);
        ASSERT_TRUE(send(PointerAction::down, 50, 2, PointerDevice::touch));
        pressing = 2;
    }
    ASSERT_TRUE(root.focus_manager().set_focus(c, FocusOrigin::keyboard));
    ASSERT_EQ(root.pressed_view(pressing), b);
    ASSERT_TRUE(root.has_captured(pressing));
    ASSERT_FALSE(root.semantics_snapshot().nodes().empty());
    journal.clear();

    if (GetParam().in_click_handler) {
        EXPECT_TRUE(send(PointerAction::up, 50, 1, PointerDevice::mouse));
    } else {
        page->clear_children();
    }

    // Destroyed once, and only after the routing that removed them had returned.
    const std::vector<std::string> entries = journal.entries();
    for (const char* name : {"a destroyed", "b destroyed", "c destroyed"}) {
        EXPECT_EQ(std::count(entries.begin(), entries.end(), name), 1) << name;
    }
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "focus callback got a departed view"), 0);
    for (const std::string& entry : entries) {
        EXPECT_FALSE(entry.ends_with(" leave")) << entry << ": a departing view got a leave";
    }
    EXPECT_EQ(detached, (std::vector<const View*>{a, b, c}));
    for (View* view : root.hover_path(1)) {
        EXPECT_FALSE(departed(view));
    }
    EXPECT_EQ(root.pressed_view(pressing), nullptr);
    EXPECT_FALSE(root.has_captured(pressing));
    EXPECT_EQ(adapter.releases, std::vector<std::uint32_t>{pressing});
    EXPECT_EQ(root.focus_manager().focused(), nullptr);
    EXPECT_FALSE(root.focus_manager().focus_visible());

    journal.clear();
    send(PointerAction::move, 12, 1, PointerDevice::mouse);
    send(PointerAction::up, 50, pressing, GetParam().in_click_handler ? PointerDevice::mouse : PointerDevice::touch);
    KeyEvent key;
    key.target = root.focus_manager().focused();
    root.dispatch_key(key, {});
    for (const std::string& entry : journal.entries()) {
        EXPECT_TRUE(entry.starts_with("root ") || entry.starts_with("page ")) << entry;
    }
    const SemanticsSnapshot& snapshot = root.semantics_snapshot();
    EXPECT_EQ(snapshot.generation(), root.semantics_generation());
    for (const std::uint64_t id : ids) {
        EXPECT_EQ(snapshot.find(id), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Removals, ViewRootDetachTest,
                         ::testing::Values(Removal{"ClearChildren", false}, Removal{"InTheirOwnClickHandler", true}),
                         [](const ::testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace win32_ui::modern
