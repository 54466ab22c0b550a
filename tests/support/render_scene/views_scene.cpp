// The panel scene: a grid of three columns above a vertical stack of three bars, laid out by
// the panels and painted through View::paint, each cell filling its bounds with one palette
// colour.
#include <limits>
#include <memory>
#include <optional>

#include "support/render_scene/scenes.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/view_group.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::modern;
using win32_ui::layout::GridTrack;
using win32_ui::ui::graphics::PaletteColor;

// Fills its bounds with one palette colour; as high as it is told, else as its slot.
class Swatch final : public View {
public:
    explicit Swatch(PaletteColor color, std::optional<float> height = std::nullopt) : color_(color) {
        win32_ui::layout::LayoutParams params;
        params.fixed_height = height;
        set_layout_params(params);
    }

protected:
    void draw_background(PaintContext& context) override {
        context.canvas().fill_rect(context.bounds_rect(), context.color(color_));
    }

private:
    PaletteColor color_;
};

constexpr PaletteColor cell_colors[] = {PaletteColor::accent, PaletteColor::danger, PaletteColor::text};

}  // namespace

void draw_views(Canvas& canvas, const RenderPalette& palette) {
    canvas.clear(palette.color(PaletteColor::window));

    ViewGroup root;
    auto* grid = static_cast<GridPanel*>(root.add_child(std::make_unique<GridPanel>(
        std::vector<GridTrack>{GridTrack::fixed(100), GridTrack::star(1), GridTrack::star(3)}, std::vector<GridTrack>{},
        10.0f, 0.0f)));
    auto* stack = static_cast<StackPanel*>(root.add_child(std::make_unique<StackPanel>(Orientation::vertical, 8.0f)));
    const float heights[] = {20, 30, 50};
    for (std::size_t index = 0; index < 3; ++index) {
        grid->add_child(std::make_unique<Swatch>(cell_colors[index]), GridCell{index, 0});
        stack->add_child(std::make_unique<Swatch>(cell_colors[index], heights[index]));
    }

    const win32_ui::layout::LayoutContext layout;
    grid->measure({0, 0, 520, 40}, layout);
    grid->arrange({0, 0, 520, 40}, layout);
    stack->measure({0, 0, 100, std::numeric_limits<float>::infinity()}, layout);
    stack->arrange({0, 60, 100, 66}, layout);

    PaintContext context(canvas, palette, 1.0f, 0.0f, nullptr, nullptr, nullptr, true, false, false, std::nullopt);
    root.paint(context);
}

}  // namespace vantrel::render_scene
