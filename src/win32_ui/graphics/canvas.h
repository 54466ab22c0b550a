// The one abstract drawing surface through which every view paints: a canvas lives for one
// frame, from its creation by create_canvas to finish and destruction.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::ui::graphics {

class Image;  // pixels the canvas draws; defined with the system calls that make them

// One frame of drawing, in canvas units (device pixels of the target). Owned by one owner and
// used on the thread that created it; the frame is already begun when it is handed out.
// Drawing operations report no error: a failure only shows in the answer of finish.
class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    virtual ~Canvas() = default;  // ends a frame not finished (what was drawn still reaches the target)

    virtual CanvasBackend backend_kind() const = 0;
    // GDI answers true for 4, 8, 16 and 32 only; Direct2D for every value.
    virtual bool supports(std::uint32_t capability) const = 0;

    // Pushes the transform, opacity and clip; restore pops them (nothing on an empty stack).
    virtual void save() = 0;
    virtual void restore() = 0;
    // Narrows the clip to the rectangle in the current transform's coordinates until the next
    // restore.
    virtual void clip_rect(const CanvasRect& rect) = 0;
    // Replaces the transform; it is not combined with the previous one.
    virtual void set_transform(const Transform& transform) = 0;
    // Replaces the opacity, clamped to 0..1.
    virtual void set_opacity(float opacity) = 0;
    // True when a real layer composited at `opacity` was pushed; false when the back end
    // saved, clipped and set the opacity instead. Either way one pop_layer balances it.
    virtual bool push_layer(const CanvasRect& bounds, float opacity) = 0;
    virtual void pop_layer() = 0;

    // The whole target within the current clip, opaque whatever the opacity.
    virtual void clear(Color color) = 0;
    virtual void fill_rect(const CanvasRect& rect, Color color) = 0;
    virtual void fill_rounded_rect(const CanvasRect& rect, float radius, Color color) = 0;
    virtual void stroke_rounded_rect(const CanvasRect& rect, float radius, Color color, float width) = 0;
    virtual void fill_ellipse(const CanvasRect& rect, Color color) = 0;  // inscribed in the rectangle
    virtual void stroke_ellipse(const CanvasRect& rect, Color color, float width) = 0;
    virtual void draw_line(Point from, Point to, Color color, float width) = 0;
    // Open polyline through the points in order; fewer than two draw nothing.
    virtual void draw_polyline(std::span<const Point> points, Color color, float width) = 0;
    virtual void fill_triangle(Point a, Point b, Point c, Color color) = 0;
    virtual void stroke_path(const Path& path, Color color, float width) = 0;
    // nonzero: the non-zero winding rule; otherwise even-odd.
    virtual void fill_path(const Path& path, Color color, bool nonzero) = 0;
    // Laid out inside the rectangle and clipped to it; empty text or rectangle draws nothing.
    virtual void draw_text(std::wstring_view text, const CanvasRect& rect, const TextDrawStyle& style) = 0;
    // The whole image stretched over `destination` at opacity × canvas opacity; smooth picks a
    // smoothing filter, otherwise nearest-neighbour sampling.
    virtual void draw_image(const Image& image, const CanvasRect& destination, float opacity, bool smooth) = 0;

    // Ends the frame and makes it visible; true when it is complete on the target. Later
    // calls answer the same without drawing.
    virtual bool finish() = 0;
};

}  // namespace win32_ui::ui::graphics
