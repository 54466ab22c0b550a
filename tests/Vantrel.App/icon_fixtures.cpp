// Images, icon files and icon handles for the icon and cell tests.
#include "icon_fixtures.h"

#include <stdexcept>
#include <vector>

#include "support/graphics/dib_surface.h"
#include "support/render_scene/png_writer.h"

namespace vantrel::ui::testing {

using win32_ui::ui::graphics::Color;
using win32_ui::ui::graphics::Image;

Image solid_image(std::uint32_t side, Color color) {
    std::vector<std::uint8_t> pixels(side * side * 4);
    for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
        pixels[offset] = color.blue;
        pixels[offset + 1] = color.green;
        pixels[offset + 2] = color.red;
        pixels[offset + 3] = 255;
    }
    Image image;
    if (FAILED(Image::from_pixels(side, side, side * 4, pixels, image))) {
        throw std::runtime_error("solid image");
    }
    return image;
}

void write_png(const std::filesystem::path& file, int side, Color color) {
    const vantrel::testing::DibSurface surface(side, side, color);
    if (FAILED(render_scene::write_opaque_png(file.wstring(), surface))) {
        throw std::runtime_error("write png");
    }
}

UniqueIcon half_transparent_icon() {
    constexpr int side = 32;
    // The AND mask: 1 bits let the background through (the right half).
    std::vector<std::uint8_t> mask(side * side / 8, 0);
    for (int y = 0; y < side; ++y) {
        mask[static_cast<std::size_t>(y * 4 + 2)] = 0xFF;
        mask[static_cast<std::size_t>(y * 4 + 3)] = 0xFF;
    }
    // The colour: red on the left, black (no contribution through XOR) on the right.
    std::vector<std::uint32_t> colour(side * side, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side / 2; ++x) {
            colour[static_cast<std::size_t>(y * side + x)] = 0x00FF0000;
        }
    }
    const UniqueBitmap mask_bitmap(CreateBitmap(side, side, 1, 1, mask.data()));
    const UniqueBitmap colour_bitmap(CreateBitmap(side, side, 1, 32, colour.data()));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask_bitmap.get();
    info.hbmColor = colour_bitmap.get();
    UniqueIcon icon(CreateIconIndirect(&info));
    if (!icon) {
        throw std::runtime_error("icon");
    }
    return icon;
}

}  // namespace vantrel::ui::testing
