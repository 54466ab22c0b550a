// The scenes the render tool draws: a gallery of every canvas primitive, a table of text rows
// and a scene of panels painted through the views. Each draws only through the canvas, with
// colours from the palette.
#pragma once

#include "win32_ui/graphics/canvas.h"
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

}  // namespace vantrel::render_scene
