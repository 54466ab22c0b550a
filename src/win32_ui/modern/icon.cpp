// The glyph shapes, in fractions of the glyph square, and the icon widget.
#include "win32_ui/modern/icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::Point;

namespace {

// Draws in the glyph square: every offset is a fraction of the side from the centre.
class GlyphPen {
public:
    GlyphPen(PaintContext& context, const CanvasRect& rect, Color color, float stroke)
        : canvas_(context.canvas()),
          context_(context),
          rect_(rect),
          cx_((rect.left + rect.right) / 2),
          cy_((rect.top + rect.bottom) / 2),
          side_(std::min(rect.right - rect.left, rect.bottom - rect.top)),
          color_(color),
          stroke_(stroke) {}

    Point at(float a, float b) const noexcept { return {cx_ + a * side_, cy_ + b * side_}; }
    CanvasRect box(float left, float top, float right, float bottom) const noexcept {
        return {cx_ + left * side_, cy_ + top * side_, cx_ + right * side_, cy_ + bottom * side_};
    }

    void line(float a1, float b1, float a2, float b2) { canvas_.draw_line(at(a1, b1), at(a2, b2), color_, stroke_); }
    void frame(float left, float top, float right, float bottom, float radius) {
        canvas_.stroke_rounded_rect(box(left, top, right, bottom), radius * side_, color_, stroke_);
    }
    void ellipse(float left, float top, float right, float bottom) {
        canvas_.stroke_ellipse(box(left, top, right, bottom), color_, stroke_);
    }
    void circle(float radius) { ellipse(-radius, -radius, radius, radius); }
    void dot(float left, float top, float right, float bottom) {
        canvas_.fill_ellipse(box(left, top, right, bottom), color_);
    }
    // The text centred in the whole glyph rectangle, whatever its shape.
    void text(const wchar_t* text, TextStyle style) {
        ui::graphics::TextDrawStyle draw;
        draw.font = context_.font(static_cast<std::uint32_t>(style));
        draw.color = color_;
        draw.horizontal_alignment = ui::graphics::HorizontalAlignment::centre;
        draw.vertical_alignment = ui::graphics::VerticalAlignment::centre;
        canvas_.draw_text(text, rect_, draw);
    }

private:
    ui::graphics::Canvas& canvas_;
    PaintContext& context_;
    CanvasRect rect_;
    float cx_;
    float cy_;
    float side_;
    Color color_;
    float stroke_;
};

void draw_corners(GlyphPen& pen) {
    constexpr float k = 0.34f;
    constexpr float e = 0.18f;
    for (const float x : {-1.0f, 1.0f}) {
        for (const float y : {-1.0f, 1.0f}) {
            // Each corner: one stroke along its vertical edge, one along its horizontal edge.
            pen.line(x * k, y * (k - e), x * k, y * k);
            pen.line(x * (k - e), y * k, x * k, y * k);
        }
    }
}

void draw_sun(GlyphPen& pen) {
    pen.circle(0.2f);
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * std::numbers::pi / 4;
        const auto c = static_cast<float>(std::cos(angle));
        const auto s = static_cast<float>(std::sin(angle));
        pen.line(0.29f * c, 0.29f * s, 0.42f * c, 0.42f * s);
    }
}

void draw_person(GlyphPen& pen) {
    pen.ellipse(-0.17f, -0.38f, 0.17f, -0.04f);
    constexpr Point shoulders[] = {{-0.36f, 0.36f}, {-0.30f, 0.22f}, {-0.16f, 0.12f},
                                   {0.16f, 0.12f},  {0.30f, 0.22f},  {0.36f, 0.36f}};
    for (std::size_t index = 1; index < std::size(shoulders); ++index) {
        pen.line(shoulders[index - 1].x, shoulders[index - 1].y, shoulders[index].x, shoulders[index].y);
    }
}

}  // namespace

void draw_glyph(PaintContext& context, IconGlyph glyph, const CanvasRect& rect, Color color, float stroke) {
    if (glyph == IconGlyph::none) {
        return;
    }
    GlyphPen pen(context, rect, color, stroke);
    switch (glyph) {
    case IconGlyph::monitor:
        pen.frame(-0.38f, -0.30f, 0.38f, 0.23f, 0.05f);
        pen.line(0, 0.23f, 0, 0.38f);
        pen.line(-0.18f, 0.38f, 0.18f, 0.38f);
        break;
    case IconGlyph::corners: draw_corners(pen); break;
    case IconGlyph::sun: draw_sun(pen); break;
    case IconGlyph::help:
        pen.circle(0.38f);
        pen.text(L"?", TextStyle::strong);
        break;
    case IconGlyph::folder:
        pen.frame(-0.40f, -0.20f, 0.40f, 0.30f, 0.08f);
        pen.line(-0.32f, -0.20f, -0.20f, -0.34f);
        pen.line(-0.20f, -0.34f, 0, -0.34f);
        pen.line(0, -0.34f, 0.08f, -0.20f);
        break;
    case IconGlyph::camera:
        pen.frame(-0.35f, -0.23f, 0.35f, 0.30f, 0.07f);
        pen.ellipse(-0.13f, -0.10f, 0.13f, 0.16f);
        pen.line(-0.20f, -0.23f, -0.12f, -0.34f);
        pen.line(-0.12f, -0.34f, 0.06f, -0.34f);
        break;
    case IconGlyph::spoked_circle:
        pen.circle(0.36f);
        pen.line(0, -0.35f, 0, 0.35f);
        pen.line(-0.24f, -0.24f, 0.24f, 0.24f);
        pen.line(-0.24f, 0.24f, 0.24f, -0.24f);
        break;
    case IconGlyph::two_dots:
        pen.circle(0.38f);
        pen.dot(-0.035f, -0.22f, 0.035f, -0.15f);
        pen.dot(-0.035f, 0.20f, 0.035f, 0.27f);
        break;
    case IconGlyph::person: draw_person(pen); break;
    default: break;
    }
}

Icon::Icon(IconGlyph glyph) : Widget(WidgetRole::image, {32, 32}), glyph_(glyph) {}

Icon& Icon::set_glyph(IconGlyph glyph) {
    if (glyph != glyph_) {
        glyph_ = glyph;
        invalidate();
    }
    return *this;
}

void Icon::draw_content(PaintContext& context) {
    const Color color = context.color(is_enabled() ? PaletteColor::text : PaletteColor::text_disabled);
    draw_glyph(context, glyph_, context.content_rect(), color, 1.5f * stroke_width(context, 1));
}

}  // namespace win32_ui::modern
