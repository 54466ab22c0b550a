// The Direct2D canvas: every operation forwarded to its session, colours as COLORREFs and
// font indices as the fonts they name.
#include "win32_ui/graphics/direct2d_canvas.h"

#include "win32_ui/graphics/direct2d_session.h"
#include "win32_ui/graphics/image.h"

namespace win32_ui::ui::graphics {
namespace {

// One frame: created open, ended by finish, destroyed. Owned by the caller of create_canvas;
// used on its thread only.
class Direct2dCanvas final : public Canvas {
public:
    // The render target is bound to the target rectangle alone (what a frame of part of a
    // window costs follows its size), while the canvas speaks the DC's coordinates like the
    // GDI canvas: every transform goes to the session shifted by the rectangle's corner.
    Direct2dCanvas(HDC target, const RECT& target_rect, FontList fonts)
        : session_(target, target_rect),
          fonts_(fonts),
          origin_(Transform::translation(static_cast<float>(-target_rect.left), static_cast<float>(-target_rect.top))) {
        session_.set_transform(origin_);
    }

    bool is_open() const noexcept { return session_.is_open(); }

    CanvasBackend backend_kind() const override { return CanvasBackend::direct2d; }
    bool supports(std::uint32_t) const override { return true; }

    void save() override { session_.save(); }
    void restore() override { session_.restore(); }
    void clip_rect(const CanvasRect& rect) override { session_.clip_rect(rect); }
    void set_transform(const Transform& transform) override {
        session_.set_transform(Transform::multiply(transform, origin_));
    }
    void set_opacity(float opacity) override { session_.set_opacity(opacity); }
    bool push_layer(const CanvasRect& bounds, float opacity) override { return session_.push_layer(bounds, opacity); }
    void pop_layer() override { session_.pop_layer(); }

    void clear(Color color) override { session_.clear(to_colorref(color)); }
    void fill_rect(const CanvasRect& rect, Color color) override { session_.fill_rect(rect, to_colorref(color)); }
    void fill_rounded_rect(const CanvasRect& rect, float radius, Color color) override {
        session_.fill_rounded_rect(rect, radius, to_colorref(color));
    }
    void stroke_rounded_rect(const CanvasRect& rect, float radius, Color color, float width) override {
        session_.stroke_rounded_rect(rect, radius, to_colorref(color), width);
    }
    void fill_ellipse(const CanvasRect& rect, Color color) override { session_.fill_ellipse(rect, to_colorref(color)); }
    void stroke_ellipse(const CanvasRect& rect, Color color, float width) override {
        session_.stroke_ellipse(rect, to_colorref(color), width);
    }
    void draw_line(Point from, Point to, Color color, float width) override {
        session_.draw_line(from, to, to_colorref(color), width);
    }
    void draw_polyline(std::span<const Point> points, Color color, float width) override {
        session_.draw_polyline(points, to_colorref(color), width);
    }
    void fill_triangle(Point a, Point b, Point c, Color color) override {
        session_.fill_triangle(a, b, c, to_colorref(color));
    }
    void stroke_path(const Path& path, Color color, float width) override {
        session_.stroke_path(path, to_colorref(color), width);
    }
    void fill_path(const Path& path, Color color, bool nonzero) override {
        session_.fill_path(path, to_colorref(color), nonzero);
    }
    void draw_text(std::wstring_view text, const CanvasRect& rect, const TextDrawStyle& style) override {
        session_.draw_text(text, rect, text_style(style));
    }
    void draw_image(const Image& image, const CanvasRect& destination, float opacity, bool smooth) override {
        session_.draw_image(image, destination, opacity, smooth);
    }

    bool finish() override { return session_.end(); }

private:
    Direct2dTextStyle text_style(const TextDrawStyle& style) const noexcept {
        return {style.font >= 1 && style.font <= fonts_.size() ? fonts_[style.font - 1] : nullptr,
                to_colorref(style.color),
                style.horizontal_alignment,
                style.vertical_alignment,
                style.single_line,
                style.end_ellipsis,
                style.direction == TextDirection::right_to_left};
    }

    Direct2dSession session_;  // ends the frame when the canvas is destroyed unfinished
    FontList fonts_;           // not owned
    Transform origin_;         // from the DC's coordinates to the bound rectangle's
};

}  // namespace

std::unique_ptr<Canvas> create_direct2d_canvas(HDC target, const RECT& target_rect, FontList fonts) {
    auto canvas = std::make_unique<Direct2dCanvas>(target, target_rect, fonts);
    if (!canvas->is_open()) {
        return nullptr;
    }
    return canvas;
}

}  // namespace win32_ui::ui::graphics
