// The focus given back after a visit to the menu bar lands by what the user chose, not on the
// view that had it: the rows may reorder, scroll or go meanwhile, and a pooled row view then
// shows another row. Given back, the focus shows its ring and chooses nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"
#include "win32_ui/platform/lazy_collections_page.h"
#include "win32_ui/platform/menu_bar_keys.h"
#include "win32_ui/platform/recording_ports.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::modern {
namespace {

using platform::testing::RecordingFrameScheduler;
using platform::testing::RecordingInputAdapter;

constexpr Key f10 = static_cast<Key>(static_cast<std::uint32_t>(Key::f1) + 9);

// A menu bar of File, View and Help above a table of 10,000 rows of 30 DIP and a tree table of
// 100 top-level nodes, in a view root whose unhandled keys go to the menu-bar keys, as in a
// window's surface.
class FocusReturnTest : public ::testing::Test, protected test_pages::LazyCollections {
protected:
    FocusReturnTest() {
        root.set_frame_scheduler(&scheduler);
        root.set_input_adapter(&adapter);
        auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        auto menus = std::make_unique<MenuBar>(4.0f);
        for (const wchar_t* title : {L"File", L"View", L"Help"}) {
            buttons.push_back(&menus->add_menu(100 + static_cast<std::uint32_t>(buttons.size()), title, 70));
        }
        test_pages::add_sized(*page, std::move(menus), 42);
        add_to(*page);
        root.set_root(std::move(page));
        root.focus_manager().on_focus_changed(
            [this](View*, View* current, FocusOrigin) { keys.focus_changed(current); });
        lay_out();
    }

    void lay_out() { root.layout({800, 700}, {}); }
    FocusManager& focus() { return root.focus_manager(); }
    View* focused() { return focus().focused(); }
    bool press(Key pressed, KeyModifiers modifiers = 0) {
        KeyEvent event;
        event.key = pressed;
        event.modifiers = modifiers;
        event.target = focused();
        keys.observe(event);
        const bool handled = root.dispatch_key(event, [this](KeyEvent& unhandled) {
            if (keys.handle(unhandled)) {
                unhandled.handled = true;
            }
        });
        lay_out();
        return handled;
    }
    // The selected row, with its ring, in view: the row the user chose has the keyboard.
    ::testing::AssertionResult chosen_row_has_the_focus(const void* key) {
        const std::optional<std::size_t> selected = table->selected_row();
        if (table->selected_key() != std::optional<const void*>(key) || !selected) {
            return ::testing::AssertionFailure() << "the selection moved";
        }
        const TableRowView* const row = table->shown_row(*selected);
        if (row == nullptr || focused() != row || row->row_key() != key || !focus().focus_visible()) {
            return ::testing::AssertionFailure() << "row " << *selected << " lacks the focus or its ring";
        }
        const ui::graphics::Rect rows_shown = table->body().bounds_in_root();
        const ui::graphics::Rect bounds = row->bounds_in_root();
        if (bounds.y < rows_shown.y || bounds.y + bounds.height > rows_shown.y + rows_shown.height + 0.01f) {
            return ::testing::AssertionFailure() << "row " << *selected << " is out of view";
        }
        return ::testing::AssertionSuccess();
    }

    RecordingFrameScheduler scheduler;
    RecordingInputAdapter adapter;
    ViewRoot root;
    MenuBarKeys keys{root};
    std::vector<Button*> buttons;
};

// F10 from the row the user chose, a change of the rows while the bar holds the focus, then
// Escape or F10: the focus lands on the row that now shows the chosen one, never on the view
// that had it, which shows another row by then.
TEST_F(FocusReturnTest, TheFocusComesBackToTheChosenRowWhateverTheRowsDidMeanwhile) {
    const struct {
        const char* name;
        std::function<void()> change;
        Key back;
    } cases[] = {
        {"reordered, Escape", [this] { rows->reverse(); }, Key::escape},
        {"reordered, F10", [this] { rows->reverse(); }, f10},
        {"scrolled away", [this] { table->body().scroll_by(3000); }, Key::escape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->set_selection(2);
        table->body().reveal(2);
        lay_out();
        ASSERT_NE(table->shown_row(2), nullptr);
        ASSERT_TRUE(table->shown_row(2)->request_focus(FocusOrigin::keyboard));
        ASSERT_TRUE(press(Key::down));
        const void* const chosen = table->selected_key().value_or(nullptr);
        View* const chosen_view = table->shown_row(3);
        ASSERT_EQ(focused(), chosen_view);

        ASSERT_TRUE(press(f10));
        ASSERT_EQ(focused(), buttons[0]);
        c.change();
        lay_out();
        EXPECT_TRUE(press(c.back));
        EXPECT_TRUE(chosen_row_has_the_focus(chosen));
    }
}

// The chosen row is gone when the focus comes back: it lands on the rows' Tab stop, and the
// selection stays empty, as the user left it.
TEST_F(FocusReturnTest, WhenTheChosenRowIsGoneTheFocusLandsOnTheTabStopAndChoosesNothing) {
    table->set_selection(5000);
    table->body().scroll_to_index(5000);
    lay_out();
    ASSERT_TRUE(table->shown_row(5000)->request_focus(FocusOrigin::keyboard));
    ASSERT_TRUE(press(f10));
    rows->set_row_count(100);
    table->notify_data_changed(true);
    lay_out();
    ASSERT_FALSE(table->selected_row().has_value());

    EXPECT_TRUE(press(Key::escape));
    EXPECT_NE(dynamic_cast<TableRowView*>(focused()), nullptr) << "the focus is not on a row";
    EXPECT_EQ(focused(), table->body().tab_stop_item());
    EXPECT_TRUE(focus().focus_visible());
    EXPECT_FALSE(table->selected_row().has_value()) << "the focus given back chose a row";
}

// A tree's item the keyboard chose scrolls away while the bar holds the focus: the pooled item
// that showed it shows another node then, and the focus comes back to the chosen node's row.
TEST_F(FocusReturnTest, TheFocusComesBackToTheTreesChosenNode) {
    LazyTreeView& view = *tree->tree_view();
    const std::uint64_t first = nodes->child_id(0, 0);
    ASSERT_TRUE(view.shown_item(first)->request_focus(FocusOrigin::keyboard));
    ASSERT_TRUE(press(Key::down));
    const std::uint64_t chosen = view.current_node();
    ASSERT_EQ(chosen, nodes->child_id(0, 1));
    View* const chosen_item = view.shown_item(chosen);
    ASSERT_EQ(focused(), chosen_item);
    std::vector<std::uint64_t> reported;
    view.on_current_node_changed([&reported](std::uint64_t node) { reported.push_back(node); });

    ASSERT_TRUE(press(f10));
    view.scroll_by(30 * 40);
    lay_out();
    ASSERT_EQ(view.shown_item(chosen), nullptr);
    EXPECT_TRUE(press(Key::escape));
    const auto* const item = dynamic_cast<detail::TreeItemView*>(focused());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->node(), chosen);
    EXPECT_TRUE(focus().focus_visible());
    EXPECT_EQ(view.current_node(), chosen);
    EXPECT_TRUE(reported.empty()) << "the focus given back chose node " << reported.front();
}

}  // namespace
}  // namespace win32_ui::modern
