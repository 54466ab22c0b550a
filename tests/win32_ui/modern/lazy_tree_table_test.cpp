// The lazy tree table: the indented first cells and title, the single-pass column layout,
// sideways scrolling of header and rows together, its adapter's defaults, misuse, and the
// synthetic adapter's cycle switch.
#include "win32_ui/modern/lazy_tree_table.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/modern/column_records.h"
#include "support/modern/synthetic_tree_adapter.h"
#include "tree_stage.h"
#include "widget_stage.h"
#include "win32_ui/modern/tree_item_view.h"

namespace win32_ui::modern {
namespace {

using testing::invalid_argument_text;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;
using vantrel::testing::SyntheticTreeAdapter;
using Nodes = std::vector<std::uint64_t>;

TableColumn column(std::uint64_t id, ColumnWidth width, float min_width = 0,
                   float max_width = std::numeric_limits<float>::infinity()) {
    return vantrel::testing::titled_column(id, L"Column " + std::to_wstring(id), width, min_width, max_width);
}

// A tree table over the synthetic adapter of five levels filling an 800 x 600 stage, with
// nodes n[0] .. n[3] down the first branch, of depths 0 to 3, the first three expanded.
class TreeTableStage {
public:
    explicit TreeTableStage(std::vector<TableColumn> columns = SyntheticTreeAdapter::columns(), float width = 800)
        : stage(width, 600), adapter(std::make_shared<SyntheticTreeAdapter>(SyntheticTreeAdapter::Shape{3, 2, 5}, 30)) {
        table = stage.place(std::make_unique<LazyTreeTable>(600), {0, 0, width, 600});
        table->set_columns(std::move(columns));
        table->set_adapter(adapter);
        for (std::uint64_t depth = 0; depth < 4; ++depth) {
            n.push_back(adapter->child_id(depth == 0 ? 0 : n.back(), 0));
        }
        for (std::uint64_t depth = 0; depth < 3; ++depth) {
            table->tree_view()->set_expanded(n[depth], true);
        }
        stage.layout();
    }

    LazyTreeView& tree() const { return *table->tree_view(); }
    TreeTableRowView& row_of(std::uint64_t node) const {
        detail::TreeItemView* const item = tree().shown_item(node);
        if (item == nullptr) {
            throw std::logic_error("not shown");
        }
        return static_cast<TreeTableRowView&>(*item->content());
    }
    std::vector<float> widths() const {
        std::vector<float> laid_out;
        for (const ColumnGeometry& geometry : table->geometry().columns) {
            laid_out.push_back(geometry.width);
        }
        return laid_out;
    }

    testing::WidgetStage stage;
    std::shared_ptr<SyntheticTreeAdapter> adapter;
    LazyTreeTable* table = nullptr;  // owned by the stage
    Nodes n;
};

// The left and right ends of the 1 DIP grid-line strip at the row's bottom.
std::pair<float, float> rule_of(const vantrel::testing::RecordingCanvas& canvas, const TreeTableRowView& row,
                                ui::graphics::Color grid_line) {
    const float bottom = row.bounds().y + row.bounds().height;
    for (const CanvasCall& call : canvas.calls_of(CanvasOp::fill_rect)) {
        if (call.color == grid_line && call.rect.bottom == bottom && call.rect.top == bottom - 1) {
            return {call.rect.left, call.rect.right};
        }
    }
    return {-1, -1};
}

TEST(TreeTableTest, IndentsEachFirstCellByItsDepthAndTheFirstTitleLikeATopLevelRow) {
    TreeTableStage stage;
    EXPECT_EQ(stage.widths(), (std::vector<float>{360, 80, 180, 180}));
    EXPECT_EQ(stage.row_of(stage.n[0]).cell_content(0)->bounds().x, 28);
    EXPECT_EQ(stage.row_of(stage.n[3]).cell_content(0)->bounds().x, 88);
    EXPECT_EQ(stage.row_of(stage.n[3]).depth(), 3u);
    EXPECT_EQ(stage.table->header().title(0)->content_bounds().x, 28);
    EXPECT_EQ(stage.table->header().title(1)->content_bounds().x, 360 + 12);
    EXPECT_EQ(stage.row_of(stage.n[0]).cell_content(1)->bounds().x, 360 + 12);

    const vantrel::testing::RecordingCanvas& canvas = stage.stage.paint();
    const ui::graphics::Color grid = stage.stage.color(ui::graphics::PaletteColor::border);
    EXPECT_EQ(rule_of(canvas, stage.row_of(stage.n[0]), grid), (std::pair<float, float>{28, 800}));
    EXPECT_EQ(rule_of(canvas, stage.row_of(stage.n[3]), grid), (std::pair<float, float>{88, 800}));

    stage.stage.layout(true);  // right to left: the indentation and the rule's gap on the right
    EXPECT_EQ(
        stage.row_of(stage.n[0]).cell_content(0)->bounds().x + stage.row_of(stage.n[0]).cell_content(0)->bounds().width,
        800 - 28);
    EXPECT_EQ(
        stage.row_of(stage.n[3]).cell_content(0)->bounds().x + stage.row_of(stage.n[3]).cell_content(0)->bounds().width,
        800 - 88);
    const ui::graphics::Rect title = stage.table->header().title(0)->content_bounds();
    EXPECT_EQ(title.x + title.width, 800 - 28);
    testing::PaintOptions mirrored;
    mirrored.right_to_left = true;
    const vantrel::testing::RecordingCanvas& mirrored_canvas = stage.stage.paint(mirrored);
    EXPECT_EQ(rule_of(mirrored_canvas, stage.row_of(stage.n[3]), grid), (std::pair<float, float>{0, 800 - 88}));
}

TEST(TreeTableTest, AFirstColumnNarrowerThanTheIndentationEndsTheRulesGap) {
    TreeTableStage stage({column(1, ColumnWidth::fixed(60)), column(2, ColumnWidth::weighted(1))});
    const vantrel::testing::RecordingCanvas& canvas = stage.stage.paint();
    const ui::graphics::Color grid = stage.stage.color(ui::graphics::PaletteColor::border);
    EXPECT_EQ(rule_of(canvas, stage.row_of(stage.n[0]), grid), (std::pair<float, float>{28, 800}));
    EXPECT_EQ(rule_of(canvas, stage.row_of(stage.n[3]), grid), (std::pair<float, float>{60, 800}));
}

TEST(TreeTableTest, WeightedColumnsShareTheSpareWidthInOnePass) {
    struct Case {
        const char* name;
        std::vector<TableColumn> columns;
        std::vector<float> expected;
        float content_width;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"a capped column does not pass its share on",
         {column(1, ColumnWidth::weighted(1), 0, 50), column(2, ColumnWidth::weighted(1))},
         {50, 200},
         400},
        {"weights 1:3", {column(1, ColumnWidth::weighted(1)), column(2, ColumnWidth::weighted(3))}, {100, 300}, 400},
        {"a NaN maximum bounds nothing and a negative minimum counts as 0",
         {column(1, ColumnWidth::weighted(1), -5, nan), column(2, ColumnWidth::fixed(100))},
         {300, 100},
         400},
        {"fixed columns keep their width past the viewport, within their limits",
         {column(1, ColumnWidth::fixed(300)), column(2, ColumnWidth::fixed(250), 0, 200)},
         {300, 200},
         500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeTableStage stage(c.columns, 400);
        EXPECT_EQ(stage.widths(), c.expected);
        EXPECT_EQ(stage.table->geometry().content_width, c.content_width);
    }
}

TEST(TreeTableTest, WideColumnsShowTheBodysBarAndTheHeaderFollowsTheRows) {
    TreeTableStage stage({column(1, ColumnWidth::fixed(700)), column(2, ColumnWidth::fixed(500))});
    EXPECT_EQ(stage.table->geometry().content_width, 1200);
    EXPECT_TRUE(stage.tree().scroll_bar().is_shown());
    EXPECT_EQ(stage.tree().viewport_height(), 600 - 44 - 14);
    PointerEvent sideways;
    sideways.action = PointerAction::wheel;
    sideways.position = {400, 100};
    sideways.horizontal_wheel_delta = 1;  // tilted to the right
    EXPECT_TRUE(stage.stage.host.dispatch_pointer(sideways));
    stage.stage.layout();
    EXPECT_EQ(stage.tree().horizontal_offset(), 48);
    EXPECT_EQ(stage.table->header().title(0)->bounds().x, -48);
    EXPECT_EQ(stage.row_of(stage.n[0]).bounds().x, -48);
    EXPECT_EQ(stage.row_of(stage.n[0]).cell_content(1)->bounds().x, -48 + 700 + 12);
}

TEST(TreeTableTest, EveryItemIsHitTestableAndTheBodyIsTheAccessibleTree) {
    TreeTableStage stage;
    stage.tree().set_expanded(stage.n[3], true);
    stage.stage.layout();
    detail::TreeItemView* const leaf = stage.tree().shown_item(stage.adapter->child_id(stage.n[3], 0));
    ASSERT_NE(leaf, nullptr);
    EXPECT_FALSE(leaf->has_children());
    EXPECT_TRUE(leaf->is_hit_testable());
    EXPECT_FALSE(stage.table->semantics().included);
    EXPECT_EQ(stage.tree().semantics().role, SemanticsRole::tree);
    EXPECT_FALSE(stage.tree().indents_content());
}

TEST(TreeTableTest, TheAdaptersBindCountsTheDepthThroughTheParents) {
    TreeTableStage stage;
    TreeTableRowView& row = stage.row_of(stage.n[0]);
    stage.adapter->bind_node(row, stage.n[3]);
    EXPECT_EQ(row.node(), stage.n[3]);
    EXPECT_EQ(row.depth(), 3u);
    stage.adapter->set_parent_cycle(true);
    EXPECT_EQ(invalid_argument_text([&] { stage.adapter->bind_node(row, stage.n[1]); }),
              "LazyTreeAdapter links form a cycle");
}

TEST(TreeTableTest, TheCycleSwitchFailsPassesCollapsesAndDataChangesUntilItIsOff) {
    TreeTableStage stage;
    const std::size_t rows = stage.tree().rows().size();
    stage.adapter->set_parent_cycle(true);
    const std::string cycle = "LazyTreeAdapter links form a cycle";
    EXPECT_EQ(invalid_argument_text([&] { stage.tree().set_expanded(stage.n[2], false); }), cycle);
    EXPECT_EQ(invalid_argument_text([&] { stage.tree().notify_data_changed(true); }), cycle);
    EXPECT_EQ(invalid_argument_text([&] { stage.stage.layout(); }), cycle);
    EXPECT_EQ(stage.tree().expanded_nodes(), (Nodes{stage.n[0], stage.n[1], stage.n[2]}));

    stage.adapter->set_parent_cycle(false);
    stage.tree().notify_data_changed(true);
    stage.stage.layout();
    EXPECT_EQ(stage.tree().rows().size(), rows);
    EXPECT_EQ(stage.tree().anchor(), stage.n[0]);
    EXPECT_EQ(stage.row_of(stage.n[3]).cell_content(0)->bounds().x, 88);
}

// One top-level node whose row is never made.
class NullRowAdapter final : public LazyTreeTableAdapter {
public:
    std::optional<std::uint64_t> first_child(std::uint64_t parent) override {
        return parent == 0 ? std::optional<std::uint64_t>(1) : std::nullopt;
    }
    std::optional<std::uint64_t> last_child(std::uint64_t parent) override { return first_child(parent); }
    std::optional<std::uint64_t> next_sibling(std::uint64_t) override { return std::nullopt; }
    std::optional<std::uint64_t> previous_sibling(std::uint64_t) override { return std::nullopt; }
    std::uint64_t parent(std::uint64_t) override { return 0; }
    bool has_children(std::uint64_t) override { return false; }
    bool contains(std::uint64_t node) override { return node == 1; }
    std::uint32_t node_view_type(std::uint64_t) override { return 0; }
    bool can_load_children(std::uint64_t) override { return false; }
    void load_children(std::uint64_t) override {}
    std::unique_ptr<TreeTableRowView> create_row_view(std::uint32_t) override { return nullptr; }
    void bind_row(TreeTableRowView&, std::uint64_t) override {}
};

TEST(TreeTableTest, RefusesDuplicateIdsNullAdaptersSecondAdaptersNullRowsAndNullCells) {
    TreeTableStage stage;
    EXPECT_EQ(invalid_argument_text([&] {
                  stage.table->set_columns({column(1, {}), column(1, {})});
              }),
              "LazyTreeTable column IDs must be unique");
    EXPECT_EQ(stage.table->columns().size(), SyntheticTreeAdapter::column_count);
    EXPECT_EQ(invalid_argument_text([&] { stage.table->set_adapter(nullptr); }),
              "LazyTreeTable adapter cannot be null");
    EXPECT_NO_THROW(stage.table->set_adapter(stage.adapter));
    EXPECT_EQ(invalid_argument_text([&] { stage.table->set_adapter(std::make_shared<NullRowAdapter>()); }),
              "replace LazyTreeView to change Adapter");

    testing::WidgetStage other(400, 300);
    LazyTreeTable* const table = other.place(std::make_unique<LazyTreeTable>(300), {0, 0, 400, 300});
    table->set_adapter(std::make_shared<NullRowAdapter>());
    EXPECT_EQ(invalid_argument_text([&] { other.layout(); }), "LazyTreeTableAdapter returned null row");

    TreeTableRowView row(30);
    EXPECT_EQ(invalid_argument_text([&] { row.add_cell(nullptr); }), "tree-table cell cannot be null");
    EXPECT_EQ(row.cell_content(0), nullptr);
}

}  // namespace
}  // namespace win32_ui::modern
