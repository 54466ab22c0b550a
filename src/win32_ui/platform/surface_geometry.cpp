// Content-to-client arithmetic of the surface.
#include "win32_ui/platform/surface_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace win32_ui::platform {

using ui::graphics::PixelRect;
using ui::graphics::Point;
using ui::graphics::Rect;

namespace {

// A LONG edge from a float, held within range; NaN becomes 0.
std::int32_t to_edge(float value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::clamp(static_cast<double>(value), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

Point client_to_content(float x, float y, const DpiScale& scale, float scroll_offset, bool whole_dips) noexcept {
    float dip_x = scale.to_dips(x);
    float dip_y = scale.to_dips(y);
    if (whole_dips) {
        dip_x = std::round(dip_x);
        dip_y = std::round(dip_y);
    }
    return {dip_x, dip_y + scroll_offset};
}

PixelRect content_to_client(const Rect& rect, const DpiScale& scale, float scroll_offset) noexcept {
    return {to_edge(std::round(scale.to_pixels(rect.x))), to_edge(std::round(scale.to_pixels(rect.y - scroll_offset))),
            to_edge(std::round(scale.to_pixels(rect.x + rect.width))),
            to_edge(std::round(scale.to_pixels(rect.y + rect.height - scroll_offset)))};
}

float clamped_scroll_offset(float offset, float content_height, float viewport_height) noexcept {
    const float maximum = std::max(0.0f, content_height - viewport_height);
    if (!(offset > 0)) {
        return 0;  // negative or NaN
    }
    return std::min(offset, maximum);
}

PixelRect dirty_pixels(const Rect& dirty, const DpiScale& scale, float scroll_offset) noexcept {
    return {to_edge(std::floor(scale.to_pixels(dirty.x))),
            to_edge(std::floor(scale.to_pixels(dirty.y - scroll_offset))),
            to_edge(std::ceil(scale.to_pixels(dirty.x + dirty.width))),
            to_edge(std::ceil(scale.to_pixels(dirty.y + dirty.height - scroll_offset)))};
}

PixelRect tool_pixels(const Rect& bounds, const DpiScale& scale, float scroll_offset,
                      const PixelRect& client) noexcept {
    PixelRect tool = content_to_client(bounds, scale, scroll_offset);
    tool.left = std::clamp(tool.left, client.left, client.right);
    tool.right = std::clamp(tool.right, client.left, client.right);
    tool.top = std::clamp(tool.top, client.top, client.bottom);
    tool.bottom = std::clamp(tool.bottom, client.top, client.bottom);
    return tool;
}

ContentBox visible_content(const PixelRect& client, const DpiScale& scale, float scroll_offset) noexcept {
    return {scale.to_dips(static_cast<float>(client.left)),
            scale.to_dips(static_cast<float>(client.top)) + scroll_offset,
            scale.to_dips(static_cast<float>(client.right)),
            scale.to_dips(static_cast<float>(client.bottom)) + scroll_offset};
}

ui::graphics::CanvasRect region_on_canvas(const ContentBox& region, float pixels_per_dip,
                                          float scroll_offset) noexcept {
    return {pixels_per_dip * region.left, pixels_per_dip * (region.top - scroll_offset), pixels_per_dip * region.right,
            pixels_per_dip * (region.bottom - scroll_offset)};
}

std::vector<PixelRect> frame_parts(std::span<const PixelRect> update, const PixelRect& client) {
    std::vector<PixelRect> parts;
    PixelRect bounds{};
    for (const PixelRect& rect : update) {
        const PixelRect part = ui::graphics::intersect(rect, client);
        if (part.empty()) {
            continue;
        }
        bounds = parts.empty() ? part
                               : PixelRect{std::min(bounds.left, part.left), std::min(bounds.top, part.top),
                                           std::max(bounds.right, part.right), std::max(bounds.bottom, part.bottom)};
        parts.push_back(part);
    }
    if (parts.size() > max_frame_parts) {
        return {bounds};
    }
    return parts;
}

Rect native_clip(const Rect& pinned_bounds, float scroll_offset, ui::graphics::Size client) noexcept {
    const float top = std::clamp(pinned_bounds.y + pinned_bounds.height - scroll_offset, 0.0f, client.height);
    return {0, top, client.width, std::max(0.0f, client.height - top)};
}

float revealing_scroll_offset(float top, float bottom, float offset, float covered, float viewport_height,
                              float content_height) noexcept {
    const float shown_top = offset + covered;
    const float shown_bottom = offset + viewport_height;
    float wanted = offset;
    if (bottom - top > shown_bottom - shown_top) {
        if (top > shown_top || bottom < shown_bottom) {
            wanted = top - covered;  // a span that fills the room already stays
        }
    } else if (top < shown_top) {
        wanted = top - covered;
    } else if (bottom > shown_bottom) {
        wanted = bottom - viewport_height;
    }
    return clamped_scroll_offset(wanted, content_height, viewport_height);
}

Point context_anchor(const Rect& visual_bounds) noexcept {
    return {visual_bounds.x + std::min(visual_bounds.width / 2, 24.0f), visual_bounds.y + visual_bounds.height / 2};
}

}  // namespace win32_ui::platform
