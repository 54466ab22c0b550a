// What a screen reader finds in lazy tables and trees through the semantics snapshot: rows and
// tree items named by their first cell (or by the name their model gives), and their cells as
// parts with the cells' texts for names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/synthetic_table_adapter.h"
#include "support/modern/synthetic_tree_adapter.h"
#include "win32_ui/modern/interactive.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/text.h"
#include "win32_ui/platform/semantics_snapshot.h"

namespace win32_ui::modern {
namespace {

using vantrel::testing::SyntheticTableAdapter;
using vantrel::testing::SyntheticTreeAdapter;

// The nodes of the role anywhere under the nodes, in order.
void collect(const std::vector<SemanticsNode>& nodes, SemanticsRole role, std::vector<const SemanticsNode*>& found) {
    for (const SemanticsNode& node : nodes) {
        if (node.semantics.role == role) {
            found.push_back(&node);
        }
        collect(node.children, role, found);
    }
}

std::vector<const SemanticsNode*> nodes_of(const SemanticsSnapshot& snapshot, SemanticsRole role) {
    std::vector<const SemanticsNode*> found;
    collect(snapshot.nodes(), role, found);
    return found;
}

// A root of the view laid out at 800 x 600 DIP, and its snapshot.
template <typename ViewType>
SemanticsSnapshot snapshot_of(ViewType& view) {
    view.measure({0, 0, 800, 600}, {});
    view.arrange({0, 0, 800, 600}, {});
    SemanticsSnapshot snapshot;
    snapshot.rebuild(&view, 1);
    return snapshot;
}

TEST(LazySemanticsTest, TableRowsAreNamedByTheirFirstCellAndShowTheirCellsByText) {
    auto rows = std::make_shared<SyntheticTableAdapter>(3, 30);
    LazyTable table(600);
    table.set_columns(SyntheticTableAdapter::columns());
    table.set_adapter(rows);
    SemanticsSnapshot snapshot = snapshot_of(table);

    const std::vector<const SemanticsNode*> shown = nodes_of(snapshot, SemanticsRole::table_row);
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t id = 0; id < shown.size(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown[id]->semantics.name, SyntheticTableAdapter::cell_text(id, 0));
        ASSERT_EQ(shown[id]->children.size(), SyntheticTableAdapter::column_count);
        for (std::size_t column = 0; column < SyntheticTableAdapter::column_count; ++column) {
            const SemanticsNode& cell = shown[id]->children[column];
            EXPECT_EQ(cell.semantics.role, SemanticsRole::table_cell);
            EXPECT_EQ(cell.semantics.name, SyntheticTableAdapter::cell_text(id, column));
            EXPECT_TRUE(cell.children.empty());  // the text says nothing the cell does not
        }
    }

    // A name the model gives the row wins over its first cell.
    table.shown_row(1)->set_accessible_name(L"Mail, 3 connections");
    snapshot.rebuild(&table, 2);
    EXPECT_EQ(nodes_of(snapshot, SemanticsRole::table_row)[1]->semantics.name, L"Mail, 3 connections");
}

TEST(LazySemanticsTest, ACellThatHoldsAButtonIsNamedByAllItsTextsAndKeepsTheButtonReachable) {
    TableRowView row(30);
    auto parts = std::make_unique<StackPanel>(Orientation::horizontal, 0.0f);
    auto button =
        std::make_unique<Interactive>(WidgetRole::button, InteractionKind::invoke, ui::graphics::Size{80, 24});
    button->set_plain_text(L"chrome.exe");
    parts->add_child(std::move(button));
    parts->add_child(std::make_unique<Text>(L"Blocked"));
    row.add_cell(std::move(parts));
    row.add_cell(std::make_unique<Text>(L"1234"));
    SemanticsSnapshot snapshot = snapshot_of(row);

    ASSERT_EQ(snapshot.nodes().size(), 1u);
    const SemanticsNode& announced = snapshot.nodes()[0];
    EXPECT_EQ(announced.semantics.name, L"chrome.exe Blocked");
    ASSERT_EQ(announced.children.size(), 2u);
    const SemanticsNode& first = announced.children[0];
    EXPECT_EQ(first.semantics.name, L"chrome.exe Blocked");
    ASSERT_EQ(first.children.size(), 2u);
    EXPECT_EQ(first.children[0].semantics.role, SemanticsRole::button);
    EXPECT_TRUE(first.children[0].semantics.has_action(semantics_action::invoke));
    EXPECT_EQ(announced.children[1].semantics.name, L"1234");
    EXPECT_TRUE(announced.children[1].children.empty());
}

TEST(LazySemanticsTest, TreeTableItemsAreNamedByTheirFirstCellAndShowTheirCells) {
    auto nodes = std::make_shared<SyntheticTreeAdapter>(SyntheticTreeAdapter::Shape{2, 2, 2}, 30);
    LazyTreeTable table(600);
    table.set_columns(SyntheticTreeAdapter::columns());
    table.set_adapter(nodes);
    table.tree_view()->set_expanded(nodes->child_id(0, 0), true);
    nodes->reveal_children(nodes->child_id(0, 0));
    SemanticsSnapshot snapshot = snapshot_of(table);

    const std::vector<const SemanticsNode*> items = nodes_of(snapshot, SemanticsRole::tree_item);
    const std::vector<std::uint64_t> order = {nodes->child_id(0, 0), nodes->child_id(nodes->child_id(0, 0), 0),
                                              nodes->child_id(nodes->child_id(0, 0), 1), nodes->child_id(0, 1)};
    ASSERT_EQ(items.size(), order.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(items[index]->semantics.name, nodes->cell_text(order[index], 0));
        ASSERT_EQ(items[index]->children.size(), SyntheticTreeAdapter::column_count);
        for (std::size_t column = 0; column < SyntheticTreeAdapter::column_count; ++column) {
            EXPECT_EQ(items[index]->children[column].semantics.role, SemanticsRole::table_cell);
            EXPECT_EQ(items[index]->children[column].semantics.name, nodes->cell_text(order[index], column));
        }
    }
}

TEST(LazySemanticsTest, RowsAndItemsAreListedTopToBottomWhateverTheirPlaceInThePool) {
    // Scrolled 20 rows down, the pool has handed the views of rows that left at the top to rows
    // that came in at the bottom, so its own order no longer runs down the rows. The rows laid
    // out then are 16 to 41: four in the 96 DIP above the viewport, 19 in its 556 DIP under the
    // header, three in the 96 DIP below.
    constexpr std::size_t first = 16;
    constexpr std::size_t laid_out = 26;
    const auto names_of = [](const std::vector<const SemanticsNode*>& nodes) {
        std::vector<std::wstring> names;
        for (const SemanticsNode* node : nodes) {
            names.push_back(node->semantics.name);
        }
        return names;
    };

    auto rows = std::make_shared<SyntheticTableAdapter>(1000, 30);
    LazyTable table(600);
    table.set_columns(SyntheticTableAdapter::columns());
    table.set_adapter(rows);
    snapshot_of(table);
    table.body().scroll_by(20 * 30);
    std::vector<std::wstring> expected;
    for (std::size_t row = first; row < first + laid_out; ++row) {
        expected.push_back(SyntheticTableAdapter::cell_text(row, 0));
    }
    EXPECT_EQ(names_of(nodes_of(snapshot_of(table), SemanticsRole::table_row)), expected);

    auto nodes = std::make_shared<SyntheticTreeAdapter>(SyntheticTreeAdapter::Shape{100, 2, 2}, 30);
    LazyTreeTable tree(600);
    tree.set_columns(SyntheticTreeAdapter::columns());
    tree.set_adapter(nodes);
    snapshot_of(tree);
    tree.tree_view()->scroll_by(20 * 30);
    expected.clear();
    for (std::size_t item = first; item < first + laid_out; ++item) {
        expected.push_back(nodes->cell_text(nodes->child_id(0, item), 0));
    }
    EXPECT_EQ(names_of(nodes_of(snapshot_of(tree), SemanticsRole::tree_item)), expected);
}

}  // namespace
}  // namespace win32_ui::modern
