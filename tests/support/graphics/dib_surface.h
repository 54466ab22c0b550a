// A memory DC with a 32-bit top-down DIB section selected into it: a drawing target whose
// pixels can be read back, for the graphics tests and the render tool.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "base/unique_handle.h"
#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/gdi_arithmetic.h"

namespace vantrel::testing {

// Owned by one test or tool; single thread.
class DibSurface {
public:
    using Color = win32_ui::ui::graphics::Color;
    using PixelRect = win32_ui::ui::graphics::PixelRect;

    // Throws std::runtime_error when the DC or the DIB section cannot be made.
    DibSurface(int width, int height, Color fill);
    ~DibSurface();
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;

    HDC dc() const noexcept { return dc_.get(); }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    RECT rect() const noexcept { return {0, 0, width_, height_}; }

    // Blue, green, red, unused: one 32-bit value per pixel, rows top to bottom. Flushes GDI.
    std::span<const std::uint32_t> pixels() const;
    Color pixel(int x, int y) const;
    // How many pixels of the area have exactly the colour.
    int count(Color color, const PixelRect& area) const;
    bool all(Color color, const PixelRect& area) const;
    void fill(Color color);

private:
    int width_;
    int height_;
    UniqueMemoryDc dc_;
    UniqueBitmap bitmap_;
    HGDIOBJ default_bitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;  // owned by bitmap_
};

}  // namespace vantrel::testing
