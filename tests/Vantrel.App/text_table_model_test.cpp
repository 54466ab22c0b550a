// The table model: change sets, keys (0 included), binding, double clicks and context requests.
#include "Vantrel.App/text_table_model.h"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Vantrel.App/cell_views.h"
#include "support/fake_wait_clock.h"
#include "win32_ui/modern/table_stage.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::LazyTable;
using win32_ui::modern::PointerAction;
using win32_ui::modern::TableRowView;
using win32_ui::modern::testing::mouse;
using win32_ui::modern::testing::test_column;
using win32_ui::modern::testing::WidgetStage;

TextRow row(std::uint64_t key, std::wstring text) {
    TextRow made;
    made.key = key;
    made.add_cell(std::move(text), SemanticKind::plain);
    return made;
}

std::vector<TextRow> rows_keyed(std::initializer_list<std::uint64_t> keys) {
    std::vector<TextRow> rows;
    for (const std::uint64_t key : keys) {
        rows.push_back(row(key, L"row"));
    }
    return rows;
}

TEST(TextTableModelTest, SetRowsReportsRunsOfChangedRowsOrAStructureChange) {
    TextTableModel model(1, nullptr);
    EXPECT_TRUE(model.set_rows(rows_keyed({1, 2, 3, 4, 5, 6, 7, 8})).structure_changed);
    EXPECT_EQ(model.set_rows(rows_keyed({1, 2, 3, 4, 5, 6, 7, 8})).changed_runs.size(), 0u);

    std::vector<TextRow> changed = rows_keyed({1, 2, 3, 4, 5, 6, 7, 8});
    changed[2].cells[0] = L"two";
    changed[3].network_state = NetworkBlockState::partial;
    changed[7].kinds[0] = SemanticKind::failed;
    const RowChangeSet changes = model.set_rows(std::move(changed));
    EXPECT_FALSE(changes.structure_changed);
    EXPECT_EQ(changes.changed_runs, (std::vector<RowChangeSet::Run>{{2, 2}, {7, 1}}));

    const RowChangeSet swapped = model.set_rows(rows_keyed({1, 2, 3, 4, 5, 6, 8, 7}));
    EXPECT_TRUE(swapped.structure_changed);
    EXPECT_TRUE(swapped.changed_runs.empty());
}

// The table keeps its position by the rows whose keys came and went, not by those that only
// moved: a reordering reports none.
TEST(TextTableModelTest, AStructureChangeReportsTheRunsOfKeysThatCameAndWent) {
    using Runs = std::vector<RowChangeSet::Run>;
    const struct {
        const char* name;
        std::initializer_list<std::uint64_t> keys;
        Runs inserted;
        Runs removed;
    } cases[] = {
        {"reordered", {8, 7, 6, 5, 4, 3, 2, 1}, {}, {}},
        {"key 0 arrived first and 9 last", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {{0, 1}, {9, 1}}, {}},
        {"3, 4 and 8 went", {1, 2, 5, 6, 7}, {}, {{2, 2}, {7, 1}}},
        {"two went, two came, the rest reordered", {10, 8, 7, 6, 5, 4, 11, 3}, {{0, 1}, {6, 1}}, {{0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextTableModel model(1, nullptr);
        model.set_rows(rows_keyed({1, 2, 3, 4, 5, 6, 7, 8}));
        const RowChangeSet changes = model.set_rows(rows_keyed(c.keys));
        EXPECT_TRUE(changes.structure_changed);
        EXPECT_EQ(changes.keys.inserted, c.inserted);
        EXPECT_EQ(changes.keys.removed, c.removed);
    }
    TextTableModel model(1, nullptr);
    model.set_rows(rows_keyed({1, 2, 3}));
    const RowChangeSet changed = model.set_rows(rows_keyed({1, 2, 3}));
    EXPECT_TRUE(changed.keys.inserted.empty() && changed.keys.removed.empty());
}

TEST(TextTableModelTest, KeyZeroIsARowNotTheEnd) {
    TextTableModel model(1, nullptr);
    model.set_rows(rows_keyed({5, 0}));
    EXPECT_NE(model.row_key(1), nullptr);
    EXPECT_EQ(model.row_key(2), nullptr);
    EXPECT_EQ(model.index_of_key(model.row_key(1)), 1u);
    EXPECT_EQ(model.key_of(1, model.row_key(1)), 0u);
    EXPECT_EQ(model.index_of_key(row_key_token(9)), std::nullopt);
}

// A page-3 table whose first adapter has LUID 0, on a stage, with its callbacks recorded.
struct TableFixture {
    explicit TableFixture(std::vector<TextRow> rows) : model(std::make_shared<TextTableModel>(2, nullptr, clock)) {
        model->set_rows(std::move(rows));
        table = stage.place(std::make_unique<LazyTable>(300), {0, 0, 400, 300});
        table->set_columns({test_column(1, win32_ui::modern::ColumnWidth::fixed(200)),
                            test_column(2, win32_ui::modern::ColumnWidth::fixed(200))});
        table->set_adapter(model);
        stage.layout();
        model->on_activate([this](std::uint64_t key) { activated.push_back(key); });
        model->on_context_menu(
            [this](std::uint64_t key, std::size_t, win32_ui::ui::graphics::Point) { context.push_back(key); });
    }

    // A press and release at the point, then `pause` on the clock.
    void click(float x, float y, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        auto down = mouse(PointerAction::down, x, y);
        stage.host.dispatch_pointer(down);
        auto up = mouse(PointerAction::up, x, y);
        stage.host.dispatch_pointer(up);
        clock.advance(pause);
    }

    vantrel::testing::FakeWaitClock clock;
    WidgetStage stage{400, 300};
    std::shared_ptr<TextTableModel> model;
    LazyTable* table = nullptr;  // owned by the stage
    std::vector<std::uint64_t> activated;
    std::vector<std::uint64_t> context;
};

constexpr float first_row_y = LazyTable::header_height + 20;
constexpr float second_row_y = LazyTable::header_height + 62;

TEST(TextTableModelTest, KeyZeroRowIsSelectedActivatedAndOpensItsContextMenu) {
    TableFixture fixture(rows_keyed({0, 7}));
    fixture.click(30, first_row_y, std::chrono::milliseconds(300));
    ASSERT_TRUE(fixture.table->selected_row().has_value());
    EXPECT_EQ(*fixture.table->selected_row(), 0u);
    EXPECT_EQ(fixture.model->key_of(0, *fixture.table->selected_key()), 0u);
    fixture.click(33, first_row_y);
    EXPECT_EQ(fixture.activated, (std::vector<std::uint64_t>{0}));

    auto request = mouse(PointerAction::context, 30, first_row_y);
    fixture.stage.host.dispatch_pointer(request);
    EXPECT_EQ(fixture.context, (std::vector<std::uint64_t>{0}));
}

TEST(TextTableModelTest, DoubleClickNeedsTheSameRowCloseInPlaceAndTime) {
    TableFixture fixture(rows_keyed({1, 2}));
    fixture.click(30, first_row_y, std::chrono::milliseconds(300));
    fixture.click(39, first_row_y, std::chrono::milliseconds(100));   // 9 DIPs away
    fixture.click(30, second_row_y, std::chrono::milliseconds(600));  // another row
    fixture.click(30, second_row_y, std::chrono::milliseconds(300));  // 600 ms after the last
    EXPECT_TRUE(fixture.activated.empty());
    fixture.click(33, second_row_y);  // 300 ms and 3 DIPs: the pair
    fixture.click(33, second_row_y);  // a third release starts a new pair
    EXPECT_EQ(fixture.activated, (std::vector<std::uint64_t>{2}));
}

TEST(TextTableModelTest, BindFillsMissingCellsAndBadgesOnlyWithAnIconCache) {
    TextTableModel model(3, nullptr);
    TextRow blocked = row(1, L"Browser");
    blocked.icon_cell = true;
    blocked.network_state = NetworkBlockState::blocked;
    model.set_rows({blocked});
    std::unique_ptr<TableRowView> view = model.create_row_view(0);
    model.bind_row(*view, 0);
    const auto* first = dynamic_cast<ApplicationCell*>(view->cell_content(0));
    const auto* third = dynamic_cast<ApplicationCell*>(view->cell_content(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->text(), L"Browser");
    EXPECT_EQ(third->text(), L"");
    EXPECT_EQ(third->kind(), SemanticKind::plain);
    EXPECT_EQ(first->badge_state(), NetworkBlockState::none);
    EXPECT_FALSE(first->icon().valid());
}

TEST(TextTableModelTest, FirstCellGetsItsIconAndBadgeTextFromTheProviderOrInEnglish) {
    auto icons = std::make_shared<ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
    TextTableModel model(2, icons);
    TextRow blocked = row(1, L"Browser");
    blocked.icon_cell = true;
    blocked.use_default_icon = true;
    blocked.network_state = NetworkBlockState::blocked;
    blocked.add_cell(L"second", SemanticKind::plain);
    TextRow partial = row(2, L"Mail");
    partial.icon_cell = true;
    partial.show_icon = false;
    partial.network_state = NetworkBlockState::partial;
    model.set_rows({blocked, partial});
    std::unique_ptr<TableRowView> view = model.create_row_view(0);
    const auto cell = [&view](std::size_t i) { return dynamic_cast<ApplicationCell*>(view->cell_content(i)); };

    model.bind_row(*view, 0);
    EXPECT_EQ(cell(0)->icon().pixels().data(), icons->default_icon().pixels().data());
    EXPECT_EQ(cell(0)->badge_text(), L"Blocked");
    EXPECT_EQ(cell(1)->badge_state(), NetworkBlockState::none);
    EXPECT_FALSE(cell(1)->icon().valid());
    model.bind_row(*view, 1);
    EXPECT_FALSE(cell(0)->icon().valid());
    EXPECT_EQ(cell(0)->badge_text(), L"Partially blocked");

    model.set_text_provider([](std::wstring_view key) { return L"[" + std::wstring(key) + L"]"; });
    model.bind_row(*view, 0);
    EXPECT_EQ(cell(0)->badge_text(), L"[status.network_blocked]");
}

}  // namespace
}  // namespace vantrel::ui
