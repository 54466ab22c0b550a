// The process tree model: stable ids, in-place updates, navigation and row views.
#include "Vantrel.App/process_tree_model.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Vantrel.App/cell_views.h"
#include "Vantrel.App/display_format.h"
#include "support/fake_wait_clock.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/table_stage.h"
#include "win32_ui/modern/tree_item_view.h"
#include "win32_ui/modern/widget_stage.h"

namespace vantrel::ui {
namespace {

using client::NetworkPolicyRecord;
using client::ProcessTreeRow;
using win32_ui::modern::Button;
using win32_ui::modern::GridPanel;
using win32_ui::modern::TreeTableRowView;

ProcessTreeRow process(std::string key, std::string parent, std::string application, std::uint32_t pid) {
    ProcessTreeRow row;
    row.key = std::move(key);
    row.parent_key = std::move(parent);
    row.name = "proc" + std::to_string(pid);
    row.application_key = std::move(application);
    row.process_id = pid;
    row.creation_time_100ns = 1000 + pid;
    return row;
}

// explorer (1) with the children browser (2) and shell (3); browser has a child (4) of its
// own application; a service (5) stands alone.
std::vector<ProcessTreeRow> tree_rows() {
    return {process("1", "", "explorer", 1), process("2", "1", "browser", 2), process("3", "1", "shell", 3),
            process("4", "2", "browser", 4), process("5", "", "service", 5)};
}

NetworkPolicyRecord application_policy(std::string key) {
    NetworkPolicyRecord policy;
    policy.policyId = std::string(1, 'p');
    policy.applicationKey = std::move(key);
    policy.enabled = true;
    policy.enforcementState = 1;
    return policy;
}

std::uint64_t id_of(const std::string& key) {
    return row_key_hash(key);
}

TEST(ProcessTreeModelTest, EmptyTreeHasOnlyTheRoot) {
    ProcessTreeModel model(nullptr);
    EXPECT_TRUE(model.contains(0));
    EXPECT_FALSE(model.first_child(0).has_value());
    EXPECT_FALSE(model.has_children(0));
}

TEST(ProcessTreeModelTest, NodesNestUnderTheirParentsInRowOrder) {
    ProcessTreeModel model(nullptr);
    EXPECT_TRUE(model.update(tree_rows(), {}).structure_changed);
    EXPECT_EQ(model.first_child(0), id_of("1"));
    EXPECT_EQ(model.last_child(0), id_of("5"));
    EXPECT_EQ(model.first_child(id_of("1")), id_of("2"));
    EXPECT_EQ(model.next_sibling(id_of("2")), id_of("3"));
    EXPECT_EQ(model.previous_sibling(id_of("2")), std::nullopt);
    EXPECT_EQ(model.next_sibling(id_of("3")), std::nullopt);
    EXPECT_EQ(model.parent(id_of("4")), id_of("2"));
    EXPECT_EQ(model.parent(12345), 0u);
    EXPECT_FALSE(model.has_children(id_of("5")));
    EXPECT_EQ(model.node_for(id_of("4"))->process_id, 4u);
}

TEST(ProcessTreeModelTest, SameRowsAndPoliciesChangeNothingAndABlockReportsJustThatApplication) {
    ProcessTreeModel model(nullptr);
    model.update(tree_rows(), {});
    TreeChangeSet same = model.update(tree_rows(), {});
    EXPECT_FALSE(same.structure_changed);
    EXPECT_TRUE(same.changed_nodes.empty());

    const TreeChangeSet blocked = model.update(tree_rows(), std::vector{application_policy("Browser")});
    EXPECT_FALSE(blocked.structure_changed);
    EXPECT_EQ(blocked.changed_nodes, (std::vector<std::uint64_t>{id_of("2"), id_of("4")}));

    std::vector<ProcessTreeRow> more = tree_rows();
    more[4].bytes_sent = 10;
    EXPECT_EQ(model.update(std::move(more), std::vector{application_policy("Browser")}).changed_nodes,
              (std::vector<std::uint64_t>{id_of("5")}));
}

TEST(ProcessTreeModelTest, NewGoneOrMovedProcessRebuildsTheTree) {
    ProcessTreeModel model(nullptr);
    model.update(tree_rows(), {});
    std::vector<ProcessTreeRow> added = tree_rows();
    added.push_back(process("6", "5", "service", 6));
    EXPECT_TRUE(model.update(added, {}).structure_changed);
    EXPECT_EQ(model.first_child(id_of("5")), id_of("6"));
    std::vector<ProcessTreeRow> moved = added;
    moved[5].parent_key = "1";
    EXPECT_TRUE(model.update(moved, {}).structure_changed);
    EXPECT_FALSE(model.has_children(id_of("5")));
    EXPECT_TRUE(model.update(tree_rows(), {}).structure_changed);
    EXPECT_FALSE(model.contains(id_of("6")));
}

// The rows an update replaced come back, for the next refresh to build its rows over, whether
// the update kept the structure or rebuilt it.
TEST(ProcessTreeModelTest, AnUpdateHandsBackTheRowsItReplaced) {
    ProcessTreeModel model(nullptr);
    model.update(tree_rows(), {});
    EXPECT_TRUE(model.take_spare_rows().empty());

    std::vector<ProcessTreeRow> busier = tree_rows();
    busier[1].bytes_sent = 5;
    EXPECT_FALSE(model.update(busier, {}).structure_changed);
    EXPECT_EQ(model.take_spare_rows(), tree_rows());
    EXPECT_TRUE(model.take_spare_rows().empty()) << "handed back once";
    EXPECT_EQ(model.node_for(id_of("2"))->bytes_sent, 5u);

    std::vector<ProcessTreeRow> fewer = tree_rows();
    fewer.pop_back();
    EXPECT_TRUE(model.update(fewer, {}).structure_changed);
    EXPECT_EQ(model.take_spare_rows(), busier);
    EXPECT_EQ(model.node_for(id_of("2"))->bytes_sent, 0u);
    EXPECT_FALSE(model.contains(id_of("5")));
}

TEST(ProcessTreeModelTest, CollidingIdsTakeTheNextAndChildrenJoinTheFirstRow) {
    ProcessTreeModel model(nullptr);
    model.update({process("a", "", "x", 1), process("a", "", "x", 2), process("c", "a", "x", 3),
                  process("self", "self", "x", 4), process("orphan", "missing", "x", 5)},
                 {});
    EXPECT_EQ(model.node_for(id_of("a"))->process_id, 1u);
    EXPECT_EQ(model.node_for(id_of("a") + 1)->process_id, 2u);
    EXPECT_EQ(model.parent(id_of("c")), id_of("a"));
    EXPECT_EQ(model.parent(id_of("self")), 0u);
    EXPECT_EQ(model.parent(id_of("orphan")), 0u);
}

TEST(ProcessTreeModelTest, RowShowsTextsKindsAndBadgeWithoutATextProvider) {
    ProcessTreeModel model(nullptr);
    std::vector<ProcessTreeRow> rows = tree_rows();
    rows[1].exited = true;
    rows[1].bytes_received = 1536;
    model.update(std::move(rows), std::vector{application_policy("browser")});
    std::unique_ptr<TreeTableRowView> view = model.create_row_view(0);
    model.bind_row(*view, id_of("2"));
    const auto text = [&view](std::size_t cell) { return dynamic_cast<SemanticText*>(view->cell_content(cell)); };
    EXPECT_EQ(text(1)->text(), L"2");
    EXPECT_EQ(text(3)->text(), L"1.5 KB");
    EXPECT_EQ(text(3)->kind(), SemanticKind::downloaded);
    EXPECT_EQ(text(5)->text(), L"Ended");
    EXPECT_EQ(text(5)->kind(), SemanticKind::inactive);
    auto* grid = dynamic_cast<GridPanel*>(view->cell_content(0));
    ASSERT_NE(grid, nullptr);
    auto* badge = dynamic_cast<NetworkBadge*>(grid->child_at(1));
    EXPECT_EQ(badge->text(), L"Blocked");
    EXPECT_EQ(dynamic_cast<Button*>(grid->child_at(0))->text(), L"proc2");

    model.bind_row(*view, id_of("5"));
    EXPECT_EQ(text(5)->text(), L"Running");
    EXPECT_EQ(badge->text(), L"");
}

TEST(ProcessTreeModelTest, NameButtonActivatesTheProcessItWasLastBoundTo) {
    ProcessTreeModel model(nullptr);
    model.update(tree_rows(), {});
    std::vector<std::pair<std::uint32_t, std::uint64_t>> activated;
    model.on_process_activated(
        [&activated](std::uint32_t pid, std::uint64_t created) { activated.emplace_back(pid, created); });
    win32_ui::modern::testing::WidgetStage stage(600, 42);
    auto* view = stage.place(model.create_row_view(0), {0, 0, 600, 42});
    model.bind_row(*view, id_of("3"));
    model.bind_row(*view, id_of("4"));  // recycled for another process
    auto* button = dynamic_cast<Button*>(dynamic_cast<GridPanel*>(view->cell_content(0))->child_at(0));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->command().has_value());
    button->activate(win32_ui::modern::InputOrigin::keyboard);
    EXPECT_EQ(activated, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{4, 1004}}));
}

// The model's rows in a tree table on a stage, the tree wired as the processes page wires it,
// with what the model reports. Columns: the name 300 DIP, then five of 60.
struct TreeFixture {
    TreeFixture() : model(std::make_shared<ProcessTreeModel>(nullptr, clock)) {
        model->update(tree_rows(), {});
        table = stage.place(std::make_unique<win32_ui::modern::LazyTreeTable>(300), {0, 0, 600, 300});
        std::vector<win32_ui::modern::TableColumn> columns{
            win32_ui::modern::testing::test_column(1, win32_ui::modern::ColumnWidth::fixed(300))};
        for (std::uint64_t id = 2; id <= 6; ++id) {
            columns.push_back(win32_ui::modern::testing::test_column(id, win32_ui::modern::ColumnWidth::fixed(60)));
        }
        table->set_columns(std::move(columns));
        table->set_adapter(model);
        tree().on_node_activated([this](std::uint64_t node) { model->activate(node); });
        stage.layout();
        model->on_process_activated([this](std::uint32_t pid, std::uint64_t) { activated.push_back(pid); });
        model->on_context_menu([this](std::uint64_t node, win32_ui::ui::graphics::Point) { menus.push_back(node); });
    }

    win32_ui::modern::LazyTreeView& tree() const { return *table->tree_view(); }
    // A press and release at the point, then `pause` on the clock.
    void click(float x, float y, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        auto down = win32_ui::modern::testing::mouse(win32_ui::modern::PointerAction::down, x, y);
        stage.host.dispatch_pointer(down);
        auto up = win32_ui::modern::testing::mouse(win32_ui::modern::PointerAction::up, x, y);
        stage.host.dispatch_pointer(up);
        stage.layout();
        clock.advance(pause);
    }
    bool press(win32_ui::modern::Key key) {
        win32_ui::modern::KeyEvent event = win32_ui::modern::testing::key_down(key);
        const bool handled = stage.host.dispatch_key(event);
        stage.layout();
        return handled;
    }
    const win32_ui::modern::View* item(const std::string& key) const { return tree().shown_item(id_of(key)); }

    vantrel::testing::FakeWaitClock clock;
    win32_ui::modern::testing::WidgetStage stage{600, 300};
    std::shared_ptr<ProcessTreeModel> model;
    win32_ui::modern::LazyTreeTable* table = nullptr;  // owned by the stage
    std::vector<std::uint32_t> activated;
    std::vector<std::uint64_t> menus;
};

constexpr float header_height = 44;  // DIPs above the first row
constexpr float row_middle = 21;     // DIPs into a 42 DIP row

// explorer (1) in the first row, the service (5) in the second; explorer's children, the
// browser (2) and the shell (3), show once it is expanded.
TEST(ProcessTreeModelTest, APressChoosesAProcessADoubleClickOrEnterActivatesItAndTheMenuKeyOpensItsMenu) {
    TreeFixture fixture;
    const float second_row = header_height + 42 + row_middle;
    fixture.click(320, second_row, std::chrono::milliseconds(300));  // on the service's id
    EXPECT_EQ(fixture.stage.host.focused_view(), fixture.item("5"));
    EXPECT_EQ(fixture.tree().current_node(), id_of("5"));
    EXPECT_TRUE(fixture.activated.empty());
    fixture.click(322, second_row);
    EXPECT_EQ(fixture.activated, (std::vector<std::uint32_t>{5}));

    fixture.click(20, header_height + row_middle);  // explorer's expander: no activation
    ASSERT_TRUE(fixture.tree().is_expanded(id_of("1")));
    fixture.click(20, header_height + row_middle);
    EXPECT_FALSE(fixture.tree().is_expanded(id_of("1")));
    fixture.click(20, header_height + row_middle);
    EXPECT_EQ(fixture.activated, (std::vector<std::uint32_t>{5}));

    fixture.click(100, header_height + 42 + row_middle, std::chrono::milliseconds(600));  // the browser's name
    EXPECT_EQ(fixture.activated, (std::vector<std::uint32_t>{5, 2}));
    EXPECT_EQ(fixture.stage.host.focused_view(), fixture.item("2"));

    EXPECT_TRUE(fixture.press(win32_ui::modern::Key::down));
    EXPECT_EQ(fixture.stage.host.focused_view(), fixture.item("3"));
    win32_ui::modern::PointerEvent menu_key;
    menu_key.action = win32_ui::modern::PointerAction::context;
    menu_key.device = win32_ui::modern::PointerDevice::keyboard;
    fixture.stage.host.dispatch_pointer(menu_key);
    EXPECT_EQ(fixture.menus, (std::vector<std::uint64_t>{id_of("3")}));
    EXPECT_TRUE(fixture.press(win32_ui::modern::Key::enter));
    EXPECT_EQ(fixture.activated, (std::vector<std::uint32_t>{5, 2, 3}));
}

std::vector<std::string> keys_of(const std::vector<ProcessTreeRow>& rows) {
    std::vector<std::string> keys;
    for (const ProcessTreeRow& row : rows) {
        keys.push_back(row.key);
    }
    return keys;
}

// The search keeps the processes it finds with their ancestors, so the tree it gives is whole:
// every kept row's parent is kept too.
TEST(ProcessTreeModelTest, TheSearchKeepsMatchesWithTheirAncestors) {
    std::vector<ProcessTreeRow> rows = tree_rows();
    rows[3].name = "GPU Helper.exe";
    rows[3].image_path = "C:\\Apps\\Browser\\gpu-helper.exe";
    rows[4].process_id = 9120;
    const struct {
        const wchar_t* search;
        std::vector<std::string> keys;
    } cases[] = {
        {L"", {"1", "2", "3", "4", "5"}},
        {L"gpu helper", {"1", "2", "4"}},   // the name, ASCII letters in any case
        {L"\\browser\\", {"1", "2", "4"}},  // the image path
        {L"912", {"5"}},                    // the process id
        {L"proc3", {"1", "3"}},
        {L"proc1", {"1"}},  // a parent alone: its children do not match
        {L"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.search)));
        const std::vector<ProcessTreeRow> shown = shown_process_rows(rows, c.search, {});
        EXPECT_EQ(keys_of(shown), c.keys);
        ProcessTreeModel model(nullptr);
        model.update(shown, {});
        for (const ProcessTreeRow& row : shown) {
            EXPECT_EQ(model.parent(id_of(row.key)), row.parent_key.empty() ? 0 : id_of(row.parent_key));
        }
    }
}

TEST(ProcessTreeModelTest, TheSearchEndsAtACycleOfParents) {
    std::vector<ProcessTreeRow> rows = {process("1", "2", "a", 1), process("2", "1", "a", 2),
                                        process("3", "3", "a", 3)};
    EXPECT_EQ(keys_of(shown_process_rows(rows, L"proc1", {})), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(keys_of(shown_process_rows(rows, L"proc3", {})), (std::vector<std::string>{"3"}));
}

TEST(ProcessTreeModelTest, SystemProcessesTakeTheDesktopsOwnNames) {
    std::vector<ProcessTreeRow> rows = {process("0", "", "system:unowned-network", 0),
                                        process("4", "", "system:kernel", 4), process("7", "", "file:c:\\x.exe", 7)};
    rows[0].name = "Windows \xe7\xbd\x91\xe7\xbb\x9c\xe6\xb4\xbb\xe5\x8a\xa8";
    rows[1].image_path = "C:\\Windows\\System32\\ntoskrnl.exe";
    rows[1].name = "ntoskrnl.exe";  // a process with an image keeps its file's name
    const TextProvider text = [](std::wstring_view key) {
        return key == L"app.system_unowned_network" ? std::wstring(L"Windows network activity")
                                                    : L"<" + std::wstring(key) + L">";
    };
    const std::vector<ProcessTreeRow> shown = shown_process_rows(rows, L"", text);
    ASSERT_EQ(keys_of(shown), (std::vector<std::string>{"4", "7", "0"}));  // listed by their shown names
    EXPECT_EQ(shown[2].name, "Windows network activity");
    EXPECT_EQ(shown[2].application_name, "Windows network activity");
    EXPECT_EQ(shown[0].name, "ntoskrnl.exe");
    EXPECT_EQ(shown[0].application_name, "<app.system_kernel>");
    EXPECT_EQ(shown[1].name, "proc7");
    EXPECT_EQ(keys_of(shown_process_rows(rows, L"network", text)), (std::vector<std::string>{"0"}));
}

TEST(ProcessTreeModelTest, SiblingsListAsWindowsListsNamesUnderTheirParent) {
    // As the client hands them over: by parent, then by the bytes of the name.
    const struct {
        const char* key;
        const char* parent;
        const char* application;
        const char* name;
    } processes[] = {
        {"1", "", "explorer", "explorer.exe"},
        {"12", "1", "a", "App10.exe"},
        {"0", "1", "system:kernel", "Windows \xe7\xb3\xbb\xe7\xbb\x9f"},  // renamed in the window's language
        {"10", "1", "a", "app0.exe"},
        {"11", "1", "a", "app1.exe"},
        {"13", "1", "a", "app2.exe"},
        {"20", "10", "a", "Backup 77"},
        {"21", "10", "a", "Backup 8"},
    };
    std::vector<ProcessTreeRow> rows;
    for (const auto& p : processes) {
        rows.push_back(process(p.key, p.parent, p.application, 1));
        rows.back().name = p.name;
    }
    const TextProvider text = [](std::wstring_view key) {
        return key == L"app.system_kernel" ? std::wstring(L"System") : std::wstring(key);
    };
    EXPECT_EQ(keys_of(shown_process_rows(rows, L"", text)),
              (std::vector<std::string>{"1", "10", "11", "13", "12", "0", "21", "20"}));
    EXPECT_EQ(keys_of(shown_process_rows(rows, L"app", text)), (std::vector<std::string>{"1", "10", "11", "13", "12"}));
}

}  // namespace
}  // namespace vantrel::ui
