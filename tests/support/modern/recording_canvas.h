// A canvas that draws nothing and records every call, with the transform and opacity in force,
// so tests can check what a paint pass drew.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win32_ui/graphics/canvas.h"

namespace vantrel::testing {

enum class CanvasOp {
    save,
    restore,
    clip_rect,
    set_transform,
    set_opacity,
    push_layer,
    pop_layer,
    clear,
    fill_rect,
    fill_rounded_rect,
    stroke_rounded_rect,
    fill_ellipse,
    stroke_ellipse,
    draw_line,
    draw_polyline,
    fill_triangle,
    stroke_path,
    fill_path,
    draw_text,
    draw_image,
    finish,
};

struct CanvasCall {
    CanvasOp op = CanvasOp::save;
    // The clip, layer, shape, text or image rectangle; a line's two ends as left, top and
    // right, bottom.
    win32_ui::ui::graphics::CanvasRect rect;
    win32_ui::ui::graphics::Color color;
    win32_ui::ui::graphics::Transform transform;  // in force after the call
    float opacity = 1;                            // in force after the call
    float value = 0;                              // fill radius, stroke width, layer or image opacity
    std::wstring text;
    win32_ui::ui::graphics::TextDrawStyle text_style;   // draw_text only
    std::vector<win32_ui::ui::graphics::Point> points;  // draw_polyline and fill_triangle only
    // The image object drawn (draw_image only): not owned, valid while its owner lives.
    const win32_ui::ui::graphics::Image* image = nullptr;
};

// One test's canvas; single thread. save and restore keep the transform and opacity the way
// a real canvas does, so each call shows the state it would have drawn with.
class RecordingCanvas final : public win32_ui::ui::graphics::Canvas {
public:
    using CanvasRect = win32_ui::ui::graphics::CanvasRect;
    using Color = win32_ui::ui::graphics::Color;
    using Point = win32_ui::ui::graphics::Point;
    using Transform = win32_ui::ui::graphics::Transform;

    const std::vector<CanvasCall>& calls() const noexcept { return calls_; }
    std::vector<CanvasCall> calls_of(CanvasOp op) const;
    std::vector<CanvasOp> ops() const;
    void clear_calls() { calls_.clear(); }

    win32_ui::ui::graphics::CanvasBackend backend_kind() const override;
    bool supports(std::uint32_t capability) const override;
    void save() override;
    void restore() override;
    void clip_rect(const CanvasRect& rect) override;
    void set_transform(const Transform& transform) override;
    void set_opacity(float opacity) override;
    bool push_layer(const CanvasRect& bounds, float opacity) override;
    void pop_layer() override;
    void clear(Color color) override;
    void fill_rect(const CanvasRect& rect, Color color) override;
    void fill_rounded_rect(const CanvasRect& rect, float radius, Color color) override;
    void stroke_rounded_rect(const CanvasRect& rect, float radius, Color color, float width) override;
    void fill_ellipse(const CanvasRect& rect, Color color) override;
    void stroke_ellipse(const CanvasRect& rect, Color color, float width) override;
    void draw_line(Point from, Point to, Color color, float width) override;
    void draw_polyline(std::span<const Point> points, Color color, float width) override;
    void fill_triangle(Point a, Point b, Point c, Color color) override;
    void stroke_path(const win32_ui::ui::graphics::Path& path, Color color, float width) override;
    void fill_path(const win32_ui::ui::graphics::Path& path, Color color, bool nonzero) override;
    void draw_text(std::wstring_view text, const CanvasRect& rect,
                   const win32_ui::ui::graphics::TextDrawStyle& style) override;
    void draw_image(const win32_ui::ui::graphics::Image& image, const CanvasRect& destination, float opacity,
                    bool smooth) override;
    bool finish() override;

private:
    struct State {
        Transform transform;
        float opacity = 1;
    };

    void record(CanvasOp op, CanvasRect rect = {}, Color color = {}, float value = 0, std::wstring text = {});

    std::vector<CanvasCall> calls_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace vantrel::testing
