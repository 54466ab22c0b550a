// The scenes the render tool draws: a gallery of every canvas primitive and a table of text
// rows. Each draws only through the canvas, with colours from the palette.
#pragma once

#include "win32_ui/graphics/canvas.h"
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

}  // namespace vantrel::render_scene
