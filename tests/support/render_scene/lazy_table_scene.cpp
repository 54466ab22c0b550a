// The lazy-table scene: a table of a million synthetic rows scrolled to its middle, sorted,
// with a selected row that has the keyboard's focus, a hovered row and both scroll bars, laid
// out on the fake view host and painted through the views.
#include <memory>
#include <optional>
#include <vector>

#include "support/modern/fake_view_host.h"
#include "support/modern/synthetic_table_adapter.h"
#include "support/render_scene/scenes.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::modern;

constexpr std::size_t scene_rows = 1000000;
constexpr std::size_t scene_first_row = 500000;
constexpr float scene_row_height = 30;
constexpr std::size_t selected_position = 3;  // the fourth visible row, focused
constexpr std::size_t hovered_position = 5;   // the sixth

}  // namespace

std::vector<Placement> draw_lazy_table(Canvas& canvas, const RenderPalette& palette, win32_ui::ui::graphics::Size area,
                                       bool right_to_left) {
    canvas.clear(palette.color(win32_ui::ui::graphics::PaletteColor::window));

    testing::FakeViewHost host;
    host.clock().set_animations_enabled(false);
    auto adapter = std::make_shared<testing::SyntheticTableAdapter>(scene_rows, scene_row_height);
    auto owned = std::make_unique<LazyTable>(area.height);
    LazyTable& table = *owned;
    table.set_columns(testing::SyntheticTableAdapter::columns());
    table.set_scroll_bar_policy(ScrollBarPolicy::automatic);
    table.set_adapter(adapter);
    adapter->attach(&table);
    host.set_root(std::move(owned));

    const std::uint64_t first_column = table.columns().front().id;
    table.sort_by_column(first_column);
    table.sort_by_column(first_column);  // descending
    table.body().scroll_to_index(scene_first_row);
    win32_ui::layout::LayoutContext layout;
    layout.flow_direction =
        right_to_left ? win32_ui::layout::FlowDirection::right_to_left : win32_ui::layout::FlowDirection::left_to_right;
    host.layout(area.width, area.height, layout);
    table.set_selection(scene_first_row + selected_position);
    host.layout(area.width, area.height, layout);

    TableRowView* const selected = table.shown_row(scene_first_row + selected_position);
    TableRowView* const hovered = table.shown_row(scene_first_row + hovered_position);
    if (selected != nullptr) {
        selected->request_focus(FocusOrigin::keyboard);
    }
    PaintContext context(canvas, palette, 1.0f, 0.0f, hovered, nullptr, selected, true, true, right_to_left,
                         std::nullopt);
    host.root()->paint(context);

    const detail::VerticalScrollBar& rows_bar = table.body().vertical_scroll_bar();
    win32_ui::ui::graphics::Rect thumb = rows_bar.thumb_rect();
    thumb.x += rows_bar.bounds().x;
    thumb.y += rows_bar.bounds().y;
    std::vector<Placement> placements{{L"header", table.header().bounds()},
                                      {L"arrow.column", table.header().cell(0)->bounds()},
                                      {L"bar", table.scroll_bar().bounds()},
                                      {L"bar.rows", rows_bar.bounds()},
                                      {L"thumb.rows", thumb}};
    if (selected != nullptr && hovered != nullptr) {
        placements.push_back({L"row.selected", selected->bounds()});
        placements.push_back({L"row.hovered", hovered->bounds()});
    }
    return placements;
}

}  // namespace vantrel::render_scene
