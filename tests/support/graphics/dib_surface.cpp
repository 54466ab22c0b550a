#include "support/graphics/dib_surface.h"

#include <algorithm>
#include <stdexcept>

namespace vantrel::testing {

namespace {

DibSurface::Color from_bgrx(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

}  // namespace

DibSurface::DibSurface(int width, int height, Color fill) : width_(width), height_(height) {
    dc_.reset(CreateCompatibleDC(nullptr));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dc_ || !bitmap_ || bits == nullptr) {
        throw std::runtime_error("Cannot create a DIB section");
    }
    bits_ = static_cast<std::uint32_t*>(bits);
    default_bitmap_ = SelectObject(dc_.get(), bitmap_.get());
    this->fill(fill);
}

DibSurface::~DibSurface() {
    SelectObject(dc_.get(), default_bitmap_);
}

std::span<const std::uint32_t> DibSurface::pixels() const {
    GdiFlush();
    return {bits_, static_cast<std::size_t>(width_) * height_};
}

DibSurface::Color DibSurface::pixel(int x, int y) const {
    return from_bgrx(pixels()[static_cast<std::size_t>(y) * width_ + x]);
}

int DibSurface::count(Color color, const PixelRect& area) const {
    const std::span<const std::uint32_t> all_pixels = pixels();
    int matches = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, height_); ++y) {
        for (int x = std::max(area.left, 0); x < std::min(area.right, width_); ++x) {
            matches += from_bgrx(all_pixels[static_cast<std::size_t>(y) * width_ + x]) == color ? 1 : 0;
        }
    }
    return matches;
}

bool DibSurface::all(Color color, const PixelRect& area) const {
    return count(color, area) == (area.right - area.left) * (area.bottom - area.top);
}

void DibSurface::fill(Color color) {
    GdiFlush();
    const std::uint32_t value = (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
    std::fill(bits_, bits_ + static_cast<std::size_t>(width_) * height_, value);
}

}  // namespace vantrel::testing
