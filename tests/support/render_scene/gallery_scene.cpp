// The gallery: the palette's colours, then every primitive of the canvas, then text in the six
// fonts with its alignments, an end ellipsis and a right-to-left line.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/render_scene/scenes.h"
#include "win32_ui/graphics/image.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::ui::graphics;

constexpr float margin = 12;
constexpr float cell_width = 76;  // eight shape cells across 640 pixels
constexpr float shape_height = 56;
constexpr float caption_height = 16;

class Gallery {
public:
    Gallery(Canvas& canvas, const RenderPalette& palette) : canvas_(canvas), palette_(palette) {}

    void draw() {
        canvas_.clear(color(PaletteColor::window));
        draw_swatches(margin);
        draw_shapes(60);
        draw_fills_and_images(140);
        draw_font_samples(224);
        draw_text_layouts(224);
    }

private:
    Color color(PaletteColor slot) const { return palette_.color(slot); }

    TextDrawStyle text(std::uint32_t font, PaletteColor slot,
                       HorizontalAlignment alignment = HorizontalAlignment::leading) const {
        return {font, color(slot), alignment, VerticalAlignment::centre, true, false, TextDirection::left_to_right};
    }

    // The shape area of cell `column` in a row starting at `top`, and its caption below.
    static CanvasRect cell(int column, float top) {
        const float left = margin + column * cell_width;
        return {left + 6, top, left + cell_width - 6, top + shape_height};
    }
    void caption(int column, float top, std::wstring_view label) {
        const float left = margin + column * cell_width;
        canvas_.draw_text(label,
                          {left, top + shape_height + 2, left + cell_width, top + shape_height + 2 + caption_height},
                          text(font::caption, PaletteColor::text_secondary, HorizontalAlignment::centre));
    }

    // Every slot in order, as a 24 × 24 swatch on whole pixels inside a 1-pixel frame.
    void draw_swatches(float top) {
        for (std::size_t slot = 0; slot < palette_color_count; ++slot) {
            const float left = margin + static_cast<float>(slot) * 32;
            canvas_.fill_rect({left - 1, top - 1, left + 25, top + 25}, color(PaletteColor::border_strong));
            canvas_.fill_rect({left, top, left + 24, top + 24}, palette_.colors[slot]);
            canvas_.draw_text(std::to_wstring(slot), {left - 4, top + 26, left + 28, top + 40},
                              text(font::caption, PaletteColor::text_secondary, HorizontalAlignment::centre));
        }
    }

    void draw_shapes(float top) {
        CanvasRect r = cell(0, top);
        canvas_.fill_rounded_rect(r, 8, color(PaletteColor::accent));
        caption(0, top, L"rounded");

        r = cell(1, top);
        canvas_.stroke_rounded_rect(r, 8, color(PaletteColor::border_strong), 2);
        caption(1, top, L"outlined");

        r = cell(2, top);
        canvas_.fill_ellipse(r, color(PaletteColor::danger));
        caption(2, top, L"ellipse");

        r = cell(3, top);
        canvas_.stroke_ellipse(r, color(PaletteColor::text_secondary), 2.5f);
        caption(3, top, L"ring 2.5");

        r = cell(4, top);
        canvas_.draw_line({r.left, r.top + 12}, {r.right, r.top + 12}, color(PaletteColor::text), 1);
        canvas_.draw_line({r.left, r.top + 28}, {r.right, r.top + 28}, color(PaletteColor::text), 2.5f);
        canvas_.draw_line({r.left, r.bottom - 4}, {r.right, r.top + 38}, color(PaletteColor::text), 1);
        caption(4, top, L"lines 1, 2.5");

        r = cell(5, top);
        const std::array<Point, 5> zigzag{Point{r.left, r.bottom - 6}, Point{r.left + 16, r.top + 6},
                                          Point{r.left + 32, r.bottom - 6}, Point{r.left + 48, r.top + 6},
                                          Point{r.right, r.bottom - 6}};
        canvas_.draw_polyline(zigzag, color(PaletteColor::accent_pressed), 2);
        caption(5, top, L"polyline");

        r = cell(6, top);
        canvas_.fill_triangle({(r.left + r.right) / 2, r.top}, {r.right, r.bottom}, {r.left, r.bottom},
                              color(PaletteColor::danger_pressed));
        caption(6, top, L"triangle");

        r = cell(7, top);
        Path curve;
        curve.move_to({r.left, r.bottom - 4})
            .cubic_to({r.left + 16, r.top - 30}, {r.right - 16, r.bottom + 30}, {r.right, r.top + 4});
        canvas_.stroke_path(curve, color(PaletteColor::accent), 2);
        caption(7, top, L"bezier");
    }

    void draw_fills_and_images(float top) {
        for (const bool nonzero : {true, false}) {
            const int column = nonzero ? 0 : 1;
            const CanvasRect r = cell(column, top);
            const float cx = (r.left + r.right) / 2;
            // A five-pointed star in one stroke: its centre is wound twice.
            Path star;
            star.move_to({cx, r.top})
                .line_to({cx + 17, r.bottom})
                .line_to({cx - 28, r.top + 20})
                .line_to({cx + 28, r.top + 20})
                .line_to({cx - 17, r.bottom})
                .close();
            canvas_.fill_path(star, color(PaletteColor::accent), nonzero);
            caption(column, top, nonzero ? L"nonzero" : L"even-odd");
        }

        const Image gradient = gradient_image();
        for (const bool smooth : {true, false}) {
            const int column = smooth ? 2 : 3;
            const CanvasRect r = cell(column, top);
            canvas_.draw_image(gradient, r, 0.5f, smooth);
            caption(column, top, smooth ? L"smooth" : L"nearest");
        }

        // Clipped before it is rotated, as the host clips before it transforms.
        const CanvasRect frame = cell(4, top);
        canvas_.stroke_rounded_rect(frame, 0, color(PaletteColor::border), 1);
        canvas_.save();
        canvas_.clip_rect({frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1});
        const Point centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        canvas_.set_transform(Transform::rotation(30, centre));
        canvas_.fill_rect({centre.x - 50, centre.y - 7, centre.x + 50, centre.y + 7}, color(PaletteColor::accent));
        canvas_.restore();
        caption(4, top, L"clip, rotate");

        draw_button(5, top, PaletteColor::surface, PaletteColor::text, L"Open", L"surface", true);
        draw_button(6, top, PaletteColor::accent, PaletteColor::on_accent, L"Save", L"accent", false);
        draw_button(7, top, PaletteColor::danger, PaletteColor::on_danger, L"Stop", L"danger", false);
    }

    void draw_button(int column, float top, PaletteColor fill, PaletteColor label, std::wstring_view name,
                     std::wstring_view role, bool outlined) {
        const CanvasRect r = cell(column, top);
        const CanvasRect button{r.left, r.top + 14, r.right, r.bottom - 14};
        canvas_.fill_rounded_rect(button, 4, color(fill));
        if (outlined) {
            canvas_.stroke_rounded_rect(button, 4, color(PaletteColor::border), 1);
        }
        canvas_.draw_text(name, button, text(font::button, label, HorizontalAlignment::centre));
        caption(column, top, role);
    }

    // 4 × 4 opaque pixels, so nearest sampling shows blocks: red grows to the right, blue
    // downwards.
    static Image gradient_image() {
        constexpr std::uint32_t side = 4;
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                pixels.insert(pixels.end(),
                              {static_cast<std::uint8_t>(y * 85), 96, static_cast<std::uint8_t>(x * 85), 255});
            }
        }
        Image image;
        Image::from_pixels(side, side, side * 4, pixels, image);
        return image;
    }

    void draw_font_samples(float top) {
        const struct {
            std::uint32_t font;
            float height;
            const wchar_t* sample;
        } samples[] = {
            {font::title, 36, L"Title 22 pt"},
            {font::subtitle, 26, L"Subtitle 15 pt semibold"},
            {font::body, 20, L"Body 11 pt regular"},
            {font::caption, 16, L"Caption 9 pt regular"},
            {font::body_strong, 20, L"Strong 11 pt semibold"},
            {font::button, 22, L"Button 12 pt semibold"},
        };
        float y = top;
        for (const auto& sample : samples) {
            canvas_.draw_text(sample.sample, {margin, y, 320, y + sample.height},
                              text(sample.font, PaletteColor::text));
            y += sample.height;
        }
    }

    // Boxes show the rectangles the text is laid out in.
    void draw_text_layouts(float top) {
        constexpr float left = 332;
        constexpr float right = 628;
        constexpr float row = 22;
        const struct {
            const wchar_t* label;
            HorizontalAlignment alignment;
        } alignments[] = {{L"Leading", HorizontalAlignment::leading},
                          {L"Centre", HorizontalAlignment::centre},
                          {L"Trailing", HorizontalAlignment::trailing}};
        float y = top;
        for (const auto& a : alignments) {
            text_box({left, y, right, y + row - 4}, a.label, text(font::body, PaletteColor::text, a.alignment));
            y += row;
        }
        TextDrawStyle ellipsis = text(font::body, PaletteColor::text);
        ellipsis.end_ellipsis = true;
        text_box({left, y, right, y + row - 4},
                 L"An end ellipsis shortens a line that is far too long for the box it is given", ellipsis);
        y += row;
        TextDrawStyle right_to_left = text(font::body, PaletteColor::text);
        right_to_left.direction = TextDirection::right_to_left;  // leading is the right edge
        text_box({left, y, right, y + row - 4}, L"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, right to left",
                 right_to_left);
        y += row;
        text_box({left, y, right, y + row - 4}, L"Disabled text", text(font::body, PaletteColor::text_disabled));
        y += row;
        TextDrawStyle wrapped = text(font::caption, PaletteColor::text_secondary);
        wrapped.single_line = false;
        wrapped.vertical_alignment = VerticalAlignment::top;
        canvas_.draw_text(L"Text that is not single-line wraps between words within its rectangle.",
                          {left + 6, y, right - 6, y + 40}, wrapped);
    }

    void text_box(const CanvasRect& box, std::wstring_view label, const TextDrawStyle& style) {
        canvas_.fill_rounded_rect(box, 4, color(PaletteColor::surface));
        canvas_.stroke_rounded_rect(box, 4, color(PaletteColor::border), 1);
        canvas_.draw_text(label, {box.left + 6, box.top, box.right - 6, box.bottom}, style);
    }

    Canvas& canvas_;
    const RenderPalette& palette_;
};

}  // namespace

void draw_gallery(Canvas& canvas, const RenderPalette& palette) {
    Gallery(canvas, palette).draw();
}

}  // namespace vantrel::render_scene
