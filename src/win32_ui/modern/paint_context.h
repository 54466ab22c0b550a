// The state of one paint pass over a view tree, and the small operations all drawing code
// shares: palette colours, DIP-to-canvas conversion, culling against the dirty rectangle,
// interaction tests, the focus ring and button colours.
#pragma once

#include <cstdint>
#include <optional>

#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/palette.h"

namespace win32_ui::ui::graphics {
class Canvas;
}

namespace win32_ui::modern {

class View;

// What PaintContext::enter hands back for PaintContext::leave.
struct PaintSave {
    const View* view = nullptr;
    ui::graphics::Transform transform;
    float opacity = 1;
};

struct ButtonColors {
    ui::graphics::Color fill;
    ui::graphics::Color border;
    ui::graphics::Color text;
};

// Any other value is drawn as a standard button.
enum class ButtonVariant : std::uint32_t {
    accent = 0,  // the default button
    standard = 1,
    danger = 2,
    toggle = 3,
};

enum class InteractionState : std::uint32_t {
    rest = 0,
    hovered = 1,
    pressed = 2,
    disabled = 3,
};

// Built on the stack by the host for every frame of a window and handed to the root view.
// Views work in DIPs and the canvas in device pixels: a layout rectangle {x, y, w, h} maps to
// the canvas rectangle {x·s, (y − scroll)·s, (x + w)·s, (y + h − scroll)·s} with s the scale.
// Nothing is owned; the context lives for one pass on the UI thread.
class PaintContext {
public:
    // A scale not above 0.0001 (NaN included) becomes 0.0001. The dirty rectangle is kept only
    // when it is finite, not empty and finite on the canvas; otherwise everything is painted.
    PaintContext(ui::graphics::Canvas& canvas, const ui::graphics::RenderPalette& palette, float scale,
                 float scroll_offset, const View* hovered, const View* pressed, const View* focused,
                 bool focus_rings_enabled, bool focus_visible, bool right_to_left,
                 std::optional<ui::graphics::Rect> dirty);

    ui::graphics::Canvas& canvas() const noexcept { return *canvas_; }
    bool is_dark() const noexcept { return palette_->dark; }
    bool is_high_contrast() const noexcept { return palette_->high_contrast; }
    bool is_right_to_left() const noexcept { return right_to_left_; }
    ui::graphics::Color color(ui::graphics::PaletteColor slot) const noexcept { return palette_->color(slot); }
    float scale() const noexcept { return scale_; }
    float scroll_offset() const noexcept { return scroll_offset_; }
    float scaled(float length) const noexcept { return length * scale_; }
    // The canvas font of a widget text style: the style + 1.
    std::uint32_t font(std::uint32_t text_style) const noexcept { return text_style + 1; }
    ui::graphics::TextDrawStyle with_direction(ui::graphics::TextDrawStyle style) const noexcept;
    const std::optional<ui::graphics::CanvasRect>& dirty() const noexcept { return dirty_; }

    // The view being painted, with its accumulated canvas transform and opacity.
    const View* current() const noexcept { return current_; }
    const ui::graphics::Transform& transform() const noexcept { return transform_; }
    float opacity() const noexcept { return opacity_; }

    ui::graphics::CanvasRect to_canvas(const ui::graphics::Rect& rect) const noexcept;
    // The current view's bounds and content bounds on the canvas; all zero before enter.
    ui::graphics::CanvasRect bounds_rect() const noexcept;
    ui::graphics::CanvasRect content_rect() const noexcept;

    // Whether the view (with 4 DIPs of slack, through its transforms) touches the dirty
    // rectangle; errs towards painting.
    bool intersects_dirty(const View& view) const;
    // Makes the view current and sets its transform, opacity and clip on the canvas; the
    // caller saves the canvas before and restores it after leave.
    PaintSave enter(const View& view);
    void leave(const PaintSave& saved) noexcept;

    bool is_hovered(const View& view) const noexcept;
    bool is_pressed(const View& view) const noexcept;
    bool is_focused(const View& view) const noexcept;
    bool shows_focus_ring(const View& view) const noexcept;
    ui::graphics::Color focus_ring_color() const noexcept;
    float focus_ring_width() const noexcept;  // canvas units, at least one
    ButtonColors button_colors(ButtonVariant variant, InteractionState state, bool selected) const noexcept;

    // The current view's style override for the token, else the default.
    ui::graphics::Color token_color(std::uint64_t token, ui::graphics::Color fallback) const;
    float token_metric(std::uint64_t token, float fallback) const;

private:
    // The view's render transform about its pivot, on the canvas.
    ui::graphics::Transform canvas_transform_of(const View& view) const;

    ui::graphics::Canvas* canvas_;
    const ui::graphics::RenderPalette* palette_;
    float scale_;
    float scroll_offset_;  // DIPs
    const View* hovered_;
    const View* pressed_;
    const View* focused_;
    bool focus_rings_enabled_;
    bool focus_visible_;  // the focus came from the keyboard
    bool right_to_left_;
    const View* current_ = nullptr;
    ui::graphics::Transform transform_;
    float opacity_ = 1;
    std::optional<ui::graphics::CanvasRect> dirty_;  // empty: everything
};

}  // namespace win32_ui::modern
