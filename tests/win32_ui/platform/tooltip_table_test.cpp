// Tooltips: which views want a tool where, and the incremental changes to the registered tools.
#include "win32_ui/platform/tooltip_table.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "win32_ui/modern/stack_panel.h"

namespace win32_ui::platform {
namespace {

using modern::View;
using ui::graphics::PixelRect;

// A column of three 44-DIP rows in a 640 × 400 client.
class TooltipTableTest : public ::testing::Test {
protected:
    TooltipTableTest() : root(modern::Orientation::vertical, 0.0f) {
        for (int index = 0; index < 3; ++index) {
            View* const row = root.add_child(std::make_unique<View>());
            layout::LayoutParams params;
            params.fixed_height = 44;
            row->set_layout_params(params);
            rows.push_back(row);
        }
        root.measure({0, 0, 640, 1000}, {});
        root.arrange({0, 0, 640, 400}, {});
    }

    std::vector<WantedTool> wanted(float scroll = 0) const {
        return collect_tooltips(root, DpiScale(96, 1), scroll, client);
    }

    modern::StackPanel root;
    std::vector<View*> rows;
    PixelRect client{0, 0, 640, 400};
};

TEST_F(TooltipTableTest, OnlyVisibleViewsWithATextInsideTheClientWantATool) {
    EXPECT_TRUE(wanted().empty());
    rows[0]->set_tooltip(L"first");
    rows[1]->set_tooltip(L"hidden");
    layout::LayoutParams hidden = rows[1]->layout_params();
    hidden.visibility = layout::Visibility::hidden;
    rows[1]->set_layout_params(hidden);
    rows[2]->set_tooltip(L"third");

    const std::vector<WantedTool> tools = wanted();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].view, rows[0]);
    EXPECT_EQ(tools[0].entry, (TooltipEntry{{0, 0, 640, 44}, L"first"}));
    EXPECT_EQ(tools[1].view, rows[2]);

    const std::vector<WantedTool> scrolled = wanted(60);  // the first row is out of the client
    ASSERT_EQ(scrolled.size(), 1u);
    EXPECT_EQ(scrolled[0].entry.rect, (PixelRect{0, 28, 640, 72}));
}

TEST_F(TooltipTableTest, UpdatesAddMoveRetextAndRemoveOnlyWhatChanged) {
    TooltipTable table;
    rows[0]->set_tooltip(L"first");
    rows[1]->set_tooltip(L"second");

    std::vector<ToolChange> changes = table.update(wanted());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ToolChangeKind::add);
    EXPECT_EQ(changes[1].kind, ToolChangeKind::add);
    EXPECT_TRUE(table.update(wanted()).empty());

    rows[1]->set_tooltip(L"renamed");
    changes = table.update(wanted(10));
    ASSERT_EQ(changes.size(), 3u);  // both moved up by 10, the second also re-texted
    EXPECT_EQ(changes[0].kind, ToolChangeKind::move);
    EXPECT_EQ(changes[0].entry.rect, (PixelRect{0, 0, 640, 34}));
    EXPECT_EQ(changes[1].kind, ToolChangeKind::move);
    EXPECT_EQ(changes[2].kind, ToolChangeKind::retext);
    EXPECT_EQ(changes[2].entry.text, L"renamed");

    rows[0]->set_tooltip(L"");
    changes = table.update(wanted(10));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, ToolChangeKind::remove);
    EXPECT_EQ(changes[0].view, rows[0]);
    EXPECT_EQ(table.size(), 1u);

    EXPECT_TRUE(table.forget(rows[1]));
    EXPECT_FALSE(table.forget(rows[1]));
    EXPECT_TRUE(table.empty());
}

// A hosted control's tool is known by its window: a new window is a new tool.
TEST_F(TooltipTableTest, AToolOverAnotherWindowIsRemovedAndAddedAgain) {
    TooltipTable table;
    rows[0]->set_tooltip(L"Filter by status");
    std::vector<WantedTool> tools = wanted();
    tools[0].entry.window = 0x100;
    table.update(tools);
    tools[0].entry.window = 0x200;  // the control made its window again

    const std::vector<ToolChange> changes = table.update(tools);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ToolChangeKind::remove);
    EXPECT_EQ(changes[0].entry.window, 0x100u);
    EXPECT_EQ(changes[1].kind, ToolChangeKind::add);
    EXPECT_EQ(changes[1].entry.window, 0x200u);
    EXPECT_EQ(table.forget(rows[0])->window, 0x200u);
}

}  // namespace
}  // namespace win32_ui::platform
