// The nine built-in vector glyphs, their painter (shared with buttons), and the icon widget
// that shows one.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

// Any other value draws nothing.
enum class IconGlyph : std::uint32_t {
    none = 0,
    monitor = 1,
    corners = 2,
    sun = 3,
    help = 4,
    folder = 5,
    camera = 6,
    spoked_circle = 7,
    two_dots = 8,
    person = 9,
};

// Draws the glyph in the square of the rectangle's smaller side about its centre, in one
// colour, strokes `stroke` canvas units wide (not scaled with the glyph). Never mirrored.
void draw_glyph(PaintContext& context, IconGlyph glyph, const ui::graphics::CanvasRect& rect, ui::graphics::Color color,
                float stroke);

// One glyph in the text colour, 32 × 32 DIPs unless hinted otherwise. Owned by its parent
// group; UI thread only.
class Icon : public Widget {
public:
    explicit Icon(IconGlyph glyph);

    Icon& set_glyph(IconGlyph glyph);  // repaints; the size does not change
    IconGlyph glyph() const noexcept { return glyph_; }

protected:
    void draw_content(PaintContext& context) override;

private:
    IconGlyph glyph_;
};

}  // namespace win32_ui::modern
