// The part of a view tree's root that the next frame must repaint: one bounding rectangle, or
// everything.
#pragma once

#include <optional>

#include "win32_ui/graphics/geometry.h"

namespace win32_ui::modern {

// Root layout DIPs. Keeps one rectangle, not a list: a frame repaints their bounding box.
// Owned by the view root; UI thread only.
class DirtyRegion {
public:
    // Grows the rectangle to hold `rect`. Nothing while everything is dirty, nor for a
    // rectangle with a component that is not finite or without area.
    void add(const ui::graphics::Rect& rect) noexcept;
    void mark_whole() noexcept;
    void clear() noexcept;

    bool is_whole() const noexcept { return whole_; }
    // Empty when everything is dirty or nothing was added.
    std::optional<ui::graphics::Rect> rect() const noexcept;

private:
    ui::graphics::Rect bounds_;
    bool has_rect_ = false;
    bool whole_ = false;
};

}  // namespace win32_ui::modern
