// The nine colours with which the scroll bar, the table headers and the table rows paint,
// picked from the palette for dark, light and high-contrast themes.
#pragma once

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::modern {

class PaintContext;

struct TableColors {
    ui::graphics::Color header;              // header background
    ui::graphics::Color row;                 // row background
    ui::graphics::Color row_hover;           // a hovered row
    ui::graphics::Color row_selected;        // the selected row
    ui::graphics::Color grid_line;           // bottom line of headers and rows
    ui::graphics::Color bar_background;      // scroll bar background
    ui::graphics::Color bar_track;           // scroll track
    ui::graphics::Color bar_thumb;           // thumb at rest
    ui::graphics::Color bar_thumb_dragging;  // thumb while dragged
};

TableColors table_colors(const PaintContext& context);

}  // namespace win32_ui::modern
