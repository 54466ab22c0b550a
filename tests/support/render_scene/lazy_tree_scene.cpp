// The tree-table scene: a lazy tree table of four columns over the synthetic tree, expanded
// down to depth 4 so that it shows guide lines through several levels, last children with
// their L-shaped connectors and expanded and collapsed nodes, with one hovered row, laid out
// on the fake view host and painted through the views.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/modern/fake_view_host.h"
#include "support/modern/synthetic_tree_adapter.h"
#include "support/render_scene/scenes.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/tree_item_view.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::modern;

constexpr float scene_row_height = 30;
constexpr std::size_t hovered_position = 2;  // the third row
constexpr std::size_t focused_position = 4;  // the fifth, focused from the keyboard

}  // namespace

std::vector<Placement> draw_tree_table(Canvas& canvas, const RenderPalette& palette, win32_ui::ui::graphics::Size area,
                                       bool right_to_left) {
    canvas.clear(palette.color(win32_ui::ui::graphics::PaletteColor::window));

    testing::FakeViewHost host;
    host.clock().set_animations_enabled(false);
    auto adapter = std::make_shared<testing::SyntheticTreeAdapter>(testing::SyntheticTreeAdapter::Shape{3, 2, 6},
                                                                   scene_row_height);
    auto owned = std::make_unique<LazyTreeTable>(area.height);
    LazyTreeTable& table = *owned;
    table.set_columns(testing::SyntheticTreeAdapter::columns());
    table.set_adapter(adapter);
    host.set_root(std::move(owned));

    // The first children down to depth 4, the first node's second child, the second node and its
    // first child: 19 rows, one more than the viewport holds.
    LazyTreeView& tree = *table.tree_view();
    std::uint64_t node = 0;
    for (int depth = 0; depth <= 4; ++depth) {
        node = adapter->child_id(node, 0);
        tree.set_expanded(node, true);
    }
    const std::uint64_t first = adapter->child_id(0, 0);
    tree.set_expanded(adapter->child_id(first, 1), true);
    tree.set_expanded(adapter->child_id(0, 1), true);
    tree.set_expanded(adapter->child_id(adapter->child_id(0, 1), 0), true);

    win32_ui::layout::LayoutContext layout;
    layout.flow_direction =
        right_to_left ? win32_ui::layout::FlowDirection::right_to_left : win32_ui::layout::FlowDirection::left_to_right;
    host.layout(area.width, area.height, layout);

    const std::vector<VisibleTreeRow>& rows = tree.rows();
    const View* hovered = rows.size() > hovered_position ? tree.slots()[rows[hovered_position].slot].item : nullptr;
    View* focused = rows.size() > focused_position ? tree.slots()[rows[focused_position].slot].item : nullptr;
    if (focused != nullptr) {
        focused->request_focus(FocusOrigin::keyboard);
    }
    PaintContext context(canvas, palette, 1.0f, 0.0f, hovered, nullptr, focused, true, true, right_to_left,
                         std::nullopt);
    host.root()->paint(context);

    std::vector<Placement> placements{{L"header", table.header().bounds()},
                                      {L"bar.rows", tree.vertical_scroll_bar().bounds()}};
    if (hovered != nullptr && focused != nullptr) {
        placements.push_back({L"row.hovered", hovered->bounds()});
        placements.push_back({L"row.focused", focused->bounds()});
    }
    return placements;
}

}  // namespace vantrel::render_scene
