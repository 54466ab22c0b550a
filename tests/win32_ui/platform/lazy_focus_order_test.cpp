// Lazy collections in a view root's focus order: Tab reaches one row of a table and one item of
// a tree, the one the user worked on or the first in view, and the focus stays on a row that
// scrolls out of view or moves when the rows reorder.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"
#include "win32_ui/platform/lazy_collections_page.h"
#include "win32_ui/platform/recording_ports.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::modern {
namespace {

using platform::testing::RecordingFrameScheduler;
using platform::testing::RecordingInputAdapter;
using vantrel::testing::SyntheticTableAdapter;

std::unique_ptr<View> focusable_box() {
    auto view = std::make_unique<View>();
    view->set_focusable(true);
    layout::LayoutParams params;
    params.fixed_height = 40;
    view->set_layout_params(params);
    return view;
}

// A page of a focusable box, a table of 10,000 rows of 30 DIP (8 sortable columns), a tree
// table of 100 top-level nodes and another box, 800 DIP wide, in a view root.
class LazyFocusOrderTest : public ::testing::Test, protected test_pages::LazyCollections {
protected:
    LazyFocusOrderTest() {
        root.set_frame_scheduler(&scheduler);
        root.set_input_adapter(&adapter);
        auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        before = page->add_child(focusable_box());
        add_to(*page);
        after = page->add_child(focusable_box());
        root.set_root(std::move(page));
        lay_out();
    }

    void lay_out() { root.layout({800, 700}, {}); }
    FocusManager& focus() { return root.focus_manager(); }
    View* row(std::size_t index) const { return table->shown_row(index); }
    View* item(std::size_t index) const { return tree->tree_view()->shown_item(nodes->child_id(0, index)); }
    // The views Tab visits, with the table's sortable column headers left out.
    std::vector<View*> tab_order() {
        std::vector<View*> order;
        for (View* view : focus().collect_focusable()) {
            if (dynamic_cast<detail::TableHeaderCell*>(view) == nullptr) {
                order.push_back(view);
            }
        }
        return order;
    }
    bool press(Key key) {
        KeyEvent event;
        event.key = key;
        event.target = focus().focused();
        const bool handled = root.dispatch_key(event, {});
        lay_out();
        return handled;
    }

    RecordingFrameScheduler scheduler;
    RecordingInputAdapter adapter;
    ViewRoot root;
    View* before = nullptr;
    View* after = nullptr;
};

TEST_F(LazyFocusOrderTest, TabReachesOneRowOfEachCollection) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::size_t row;   // the table's Tab stop
        std::size_t item;  // the tree's, by top-level index
    };
    const Case cases[] = {
        {"nothing chosen: the first rows", [] {}, 0, 0},
        {"a selected row in view",
         [this] {
             table->set_selection(5);
             lay_out();
         },
         5, 0},
        {"the selected row scrolled away: the first row wholly in view",
         [this] {
             table->set_selection(5);
             table->body().scroll_by(1000 * 30 + 10);
             tree->tree_view()->scroll_by(40);
             lay_out();
         },
         1001, 2},
        {"a row and an item focused before",
         [this] {
             ASSERT_TRUE(row(7)->request_focus(FocusOrigin::pointer));
             ASSERT_TRUE(item(3)->request_focus(FocusOrigin::pointer));
             ASSERT_TRUE(before->request_focus(FocusOrigin::pointer));
         },
         7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->set_selection(std::nullopt);
        table->body().scroll_to_index(0);
        tree->tree_view()->notify_data_changed(false);
        lay_out();
        c.arrange();
        ASSERT_NE(row(c.row), nullptr);
        ASSERT_NE(item(c.item), nullptr);
        EXPECT_EQ(tab_order(), (std::vector<View*>{before, row(c.row), item(c.item), after}));
    }
}

TEST_F(LazyFocusOrderTest, TheHeaderIsOneTabStopTheFocusedCellElseTheSortedOneElseTheFirst) {
    detail::TableHeader& header = table->header();
    const auto header_stops = [this] {
        std::vector<View*> stops;
        for (View* view : focus().collect_focusable()) {
            if (dynamic_cast<detail::TableHeaderCell*>(view) != nullptr) {
                stops.push_back(view);
            }
        }
        return stops;
    };
    EXPECT_EQ(header_stops(), (std::vector<View*>{header.cell(0)}));
    table->sort_by_column(3);
    lay_out();
    EXPECT_EQ(header_stops(), (std::vector<View*>{header.cell(2)}));
    ASSERT_TRUE(header.cell(5)->request_focus(FocusOrigin::pointer));
    EXPECT_EQ(header_stops(), (std::vector<View*>{header.cell(5)}));

    // Tab from the box before the table: the sorted column's header, the rows, the tree.
    ASSERT_TRUE(before->request_focus(FocusOrigin::keyboard));
    for (View* const stop : std::initializer_list<View*>{header.cell(2), row(0), item(0), after}) {
        ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
        EXPECT_EQ(focus().focused(), stop);
    }
}

TEST_F(LazyFocusOrderTest, TabEntersTheRowsArrowsMoveInsideAndTabLeaves) {
    ASSERT_TRUE(before->request_focus(FocusOrigin::keyboard));
    while (focus().focused() != row(0)) {
        ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
        ASSERT_NE(focus().focused(), after);
    }
    EXPECT_TRUE(press(Key::down));
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(focus().focused(), row(2));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(2));
    ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
    EXPECT_EQ(focus().focused(), item(0));
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(focus().focused(), item(1));
    ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
    EXPECT_EQ(focus().focused(), after);
    ASSERT_TRUE(focus().move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    EXPECT_EQ(focus().focused(), item(1));
    ASSERT_TRUE(focus().move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    EXPECT_EQ(focus().focused(), row(2));
}

// The row with the ring is the selected one, whichever way the keyboard brought the focus there;
// a press only focuses, and selects on its release.
TEST_F(LazyFocusOrderTest, TheKeyboardSelectsTheRowItBringsTheFocusToAndAPointerDoesNot) {
    std::vector<std::optional<std::size_t>> reported;
    table->on_selection_changed(
        [&reported](std::optional<std::size_t> row, std::optional<const void*>) { reported.push_back(row); });
    ASSERT_TRUE(before->request_focus(FocusOrigin::keyboard));
    while (focus().focused() != row(0)) {
        ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
        ASSERT_NE(focus().focused(), after);
    }
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(0)) << "Tab onto the first row";
    EXPECT_EQ(reported, (std::vector<std::optional<std::size_t>>{0}));

    ASSERT_TRUE(row(4)->request_focus(FocusOrigin::pointer));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(0)) << "a press alone";
    ASSERT_TRUE(row(6)->request_focus(FocusOrigin::programmatic));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(0)) << "the program";

    // Away by Tab and back by Shift+Tab: the row the focus left is selected.
    ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
    ASSERT_TRUE(focus().move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    EXPECT_EQ(focus().focused(), row(6));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(6));
    EXPECT_EQ(reported, (std::vector<std::optional<std::size_t>>{0, 6}));
}

// Columns wider than the table: Tab from the rows reaches the bar under them, and Shift+Tab
// from there comes back to the chosen row with its ring.
TEST_F(LazyFocusOrderTest, ShiftTabFromTheBarUnderTheRowsShowsTheFocusOnTheChosenRow) {
    table->set_scroll_bar_policy(ScrollBarPolicy::automatic);
    root.layout({300, 700}, {});
    ASSERT_TRUE(table->scroll_bar().is_shown());
    table->set_selection(3);
    root.layout({300, 700}, {});
    ASSERT_TRUE(row(3)->request_focus(FocusOrigin::keyboard));
    ASSERT_TRUE(focus().move_focus(FocusDirection::next, FocusOrigin::keyboard));
    ASSERT_EQ(focus().focused(), &table->scroll_bar());
    ASSERT_TRUE(press(Key::right));  // the columns scroll sideways
    root.layout({300, 700}, {});
    ASSERT_TRUE(focus().move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    root.layout({300, 700}, {});
    EXPECT_EQ(focus().focused(), row(3));
    EXPECT_TRUE(focus().focus_visible());
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(3));
}

TEST_F(LazyFocusOrderTest, TheFocusStaysOnARowScrolledOutOfViewOrMovedByAReordering) {
    table->set_selection(3);
    View* const focused = row(3);
    ASSERT_TRUE(focused->request_focus(FocusOrigin::keyboard));
    table->body().scroll_by(5000 * 30);
    lay_out();  // validates the focus
    EXPECT_EQ(focus().focused(), focused);
    EXPECT_EQ(static_cast<TableRowView*>(focused)->row_key(), SyntheticTableAdapter::key_of(3));
    EXPECT_EQ(tab_order(), (std::vector<View*>{before, focused, item(0), after}));
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(4));
    EXPECT_EQ(focus().focused(), row(4));

    // Reversed at the top: the top stays in view, the focused row follows its key out of it.
    table->body().scroll_to_index(0);
    lay_out();
    rows->reverse();
    lay_out();
    EXPECT_EQ(table->body().anchor_index(), 0u);
    View* const moved = focus().focused();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(static_cast<TableRowView*>(moved)->row_key(), SyntheticTableAdapter::key_of(4));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(9995));
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(9996));
    EXPECT_EQ(focus().focused(), row(9996));

    // A row whose item is gone gives the focus to the rows' view itself.
    rows->set_row_count(2);
    table->notify_data_changed(true);
    lay_out();
    EXPECT_EQ(focus().focused(), &table->body());
    EXPECT_TRUE(press(Key::home));
    EXPECT_EQ(focus().focused(), row(0));
}

}  // namespace
}  // namespace win32_ui::modern
