// Enter and Space held down: the key's auto-repeat activates nothing a second time, in every
// view that activates on them, while each repeat is still taken.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_stage.h"
#include "widget_stage.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/tree_item_view.h"

namespace win32_ui::modern {
namespace {

using testing::TableStage;
using testing::WidgetStage;

// A first key-down and four auto-repeats of it, each answered as handled.
void hold(View& view, Key key) {
    for (int message = 0; message < 5; ++message) {
        KeyEvent event = testing::key_down(key);
        event.was_down = message > 0;
        EXPECT_TRUE(view.on_key(event)) << message;
    }
}

struct Case {
    std::string name;
    std::function<int()> activations_when_held;  // builds the view, holds the key, counts
};

TEST(KeyRepeatTest, AHeldEnterOrSpaceActivatesOnce) {
    const auto interactive = [](std::unique_ptr<Interactive> widget, Key key) {
        WidgetStage stage;
        int activations = 0;
        Interactive* const placed = stage.place(std::move(widget), {0, 0, 200, 32});
        for (const EventKind kind : {EventKind::invoked, EventKind::toggled}) {
            placed->add_event_handler(kind, [&activations](Event&) { ++activations; });
        }
        hold(*placed, key);
        return activations;
    };
    const auto tree_item = [](Key key) {
        int flips = 0;
        detail::TreeItemView item(std::make_unique<View>());
        item.bind(5, 0, 20, true, true, false, layout::FlowDirection::left_to_right,
                  [&flips](std::uint64_t) { ++flips; });
        hold(item, key);
        return flips;
    };
    const Case cases[] = {
        {"check box, Space", [&] { return interactive(std::make_unique<CheckBox>(1, L"Box", false), Key::space); }},
        {"button, Enter", [&] { return interactive(std::make_unique<Button>(1, L"Go"), Key::enter); }},
        {"button, Space", [&] { return interactive(std::make_unique<Button>(1, L"Go"), Key::space); }},
        {"table row, Enter",
         [] {
             TableStage stage(10);
             int activations = 0;
             stage.table->on_row_activated([&activations](std::size_t, const void*) { ++activations; });
             hold(*stage.shown_row(2), Key::enter);
             return activations;
         }},
        {"column header, Enter",
         [] {
             TableStage stage(10);
             hold(stage.header_cell(0), Key::enter);
             return static_cast<int>(stage.adapter->counters().sorts);
         }},
        {"tree item, Enter", [&] { return tree_item(Key::enter); }},
        {"tree item, Space", [&] { return tree_item(Key::space); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.activations_when_held(), 1);
    }
}

}  // namespace
}  // namespace win32_ui::modern
