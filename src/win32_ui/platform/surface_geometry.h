// The arithmetic between a surface's content (DIPs from the top of the laid-out content) and
// its window's client pixels: scrolling, repaint rectangles, tool rectangles and clips.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/gdi_arithmetic.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/platform/dpi_scale.h"

namespace win32_ui::platform {

// A region of the content by its edges, in content DIPs; empty when it has no area.
struct ContentBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool empty() const noexcept { return !(right > left) || !(bottom > top); }
    friend bool operator==(const ContentBox&, const ContentBox&) = default;
};

// A client point (pixels) in content DIPs: converted, optionally rounded to whole DIPs (mouse
// messages are), plus the scroll offset.
ui::graphics::Point client_to_content(float x, float y, const DpiScale& scale, float scroll_offset,
                                      bool whole_dips) noexcept;
// A content rectangle in client pixels, each edge rounded (halves away from zero).
ui::graphics::PixelRect content_to_client(const ui::graphics::Rect& rect, const DpiScale& scale,
                                          float scroll_offset) noexcept;

// The offset kept within 0 .. content height − viewport height (0 when the content fits).
float clamped_scroll_offset(float offset, float content_height, float viewport_height) noexcept;

// The client pixels a dirty rectangle touches: edges floored and ceiled outwards.
ui::graphics::PixelRect dirty_pixels(const ui::graphics::Rect& dirty, const DpiScale& scale,
                                     float scroll_offset) noexcept;

// The tool rectangle of a view: its bounds in client pixels (rounded), clamped into the client
// rectangle; empty when nothing of it is inside.
ui::graphics::PixelRect tool_pixels(const ui::graphics::Rect& bounds, const DpiScale& scale, float scroll_offset,
                                    const ui::graphics::PixelRect& client) noexcept;

// What the client area shows of the content: a whole-window frame paints only the views there.
ContentBox visible_content(const ui::graphics::PixelRect& client, const DpiScale& scale, float scroll_offset) noexcept;

// The region on the canvas of the frame, in canvas pixels.
ui::graphics::CanvasRect region_on_canvas(const ContentBox& region, float pixels_per_dip, float scroll_offset) noexcept;

// The most canvases one frame draws; an update region of more rectangles is drawn as their
// bounding box.
inline constexpr std::size_t max_frame_parts = 16;

// The parts of the client area a frame draws, each on a canvas of its own: the update
// region's rectangles within the client area, or their bounding box when there are more
// than `max_frame_parts`.
std::vector<ui::graphics::PixelRect> frame_parts(std::span<const ui::graphics::PixelRect> update,
                                                 const ui::graphics::PixelRect& client);

// Where native child windows may show: the client area below the pinned view (its bounds in
// content DIPs) while the content scrolls beneath it, as a client rectangle in DIPs.
ui::graphics::Rect native_clip(const ui::graphics::Rect& pinned_bounds, float scroll_offset,
                               ui::graphics::Size client) noexcept;

// The scroll offset that shows a view's span of the content (its top and bottom, content
// DIPs) below the first `covered` DIPs of the viewport (a pinned view there), moving as
// little as it can: unchanged while the span shows whole; a span taller than that room stays
// while it fills the room, and otherwise shows its top. Kept within the scroll range.
float revealing_scroll_offset(float top, float bottom, float offset, float covered, float viewport_height,
                              float content_height) noexcept;

// Where a keyboard context request points on a view (its visual bounds, content DIPs): a
// little inside its leading edge, half-way down.
ui::graphics::Point context_anchor(const ui::graphics::Rect& visual_bounds) noexcept;

}  // namespace win32_ui::platform
