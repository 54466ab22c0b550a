// The scenes the render tool draws: a gallery of every canvas primitive, a table of text rows,
// a scene of panels, one of widgets, and the lazy table and tree table, painted through the
// views. Each draws only through the
// canvas, with colours from the palette.
#pragma once

#include <string>
#include <vector>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/image.h"
#include "win32_ui/graphics/palette.h"

namespace vantrel::render_scene {

// Font indices of the six surface fonts, as the canvas takes them (text style + 1).
namespace font {
inline constexpr std::uint32_t title = 1;        // 22 pt semibold
inline constexpr std::uint32_t subtitle = 2;     // 15 pt semibold
inline constexpr std::uint32_t body = 3;         // 11 pt
inline constexpr std::uint32_t caption = 4;      // 9 pt
inline constexpr std::uint32_t body_strong = 5;  // 11 pt semibold
inline constexpr std::uint32_t button = 6;       // 12 pt semibold
}  // namespace font

using win32_ui::ui::graphics::Canvas;
using win32_ui::ui::graphics::RenderPalette;

// Laid out for 640 × 400 pixels; a larger target leaves more window around it.
void draw_gallery(Canvas& canvas, const RenderPalette& palette);

// 40 rows of 8 cells across the width, 20 pixels high from the top (at 400 pixels the first
// 20 show); each first cell begins with a 16 × 16 icon image. The icon is made once, as a view
// keeps its image, so a canvas may reuse what it made of it in an earlier frame.
class TableScene {
public:
    TableScene(const RenderPalette& palette, int width);
    void draw(Canvas& canvas) const;

private:
    const RenderPalette& palette_;
    int width_;
    win32_ui::ui::graphics::Image icon_;
};

// At scale 1 on the window colour: a grid {fixed 100, star 1, star 3} with gap 10 in
// {0, 0, 520, 40} whose cells fill with accent, danger and text (x 0-100, 110-210, 220-520),
// and below it a vertical stack with spacing 8 of bars desiring 20, 30 and 50 in
// {0, 60, 100, 66}, filled likewise (y 60-70, 78-93, 101-126).
void draw_views(Canvas& canvas, const RenderPalette& palette);

// Where a scene put one of its views, in DIPs (pixels at scale 1).
struct Placement {
    std::wstring name;
    win32_ui::ui::graphics::Rect bounds;
};

// The palette of a high-contrast scheme of white text on black with a cyan highlight, made
// through a fake system theme (Wine cannot switch high contrast on).
win32_ui::ui::graphics::Palette high_contrast_scene_palette();

// Laid out for 800 × 560 (in `area`, DIPs) at scale 1 on the window colour, without a text measurer: the six text
// styles and a disabled text; check boxes unchecked, checked, disabled and focused; a default button with a glyph, a
// standard one, a hovered flat text button, a disabled one and one with a badge; the nine glyphs on a card; a running
// 48 × 48 spinner; and an open menu {260, 38, 10, 6} whose second item is hovered and first focused. Right to left
// mirrors the layout and the text. Answers where button.default, checkbox.checked, icons, spinner and menu went.
std::vector<Placement> draw_widgets(Canvas& canvas, const RenderPalette& palette, win32_ui::ui::graphics::Size area,
                                    bool right_to_left);

// Laid out for 800 × 960 (in `area`, DIPs) at scale 1 on the window colour, without a text measurer: a lazy table
// over 1,000,000 synthetic rows of 30 DIP with their eight fixed, header-sized and weighted columns (1,200 DIP in
// all) and an automatic scroll bar, sorted descending by the first column, scrolled to row 500,000, with the fourth
// visible row selected and the sixth hovered. Right to left mirrors it. Answers where the header, the first column's
// header cell (arrow.column), the bar, row.selected and row.hovered went.
std::vector<Placement> draw_lazy_table(Canvas& canvas, const RenderPalette& palette, win32_ui::ui::graphics::Size area,
                                       bool right_to_left);

// Laid out for 800 × 600 (in `area`, DIPs) at scale 1 on the window colour, without a text measurer: a lazy tree
// table with the synthetic adapter's four columns over a tree of three top-level nodes with two children each, six
// levels deep, rows of 30 DIP; the first children are expanded down to depth 4, and so are the first node's second
// child and the second top-level node, so that it shows guide lines through several levels, last children with their
// L-shaped connectors, minus signs on expanded and plus signs on collapsed nodes; the third row is hovered. Right to
// left mirrors it. Answers where the header and row.hovered went.
std::vector<Placement> draw_tree_table(Canvas& canvas, const RenderPalette& palette, win32_ui::ui::graphics::Size area,
                                       bool right_to_left);

}  // namespace vantrel::render_scene
