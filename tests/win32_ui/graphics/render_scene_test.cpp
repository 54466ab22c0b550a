// Checks what the render tool writes: the gallery PNG of each back end and theme, read back
// through WIC.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "base/com_apartment.h"
#include "support/graphics/dib_surface.h"
#include "support/render_scene/png_writer.h"
#include "support/render_scene/scenes.h"
#include "support/temporary_folder.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/image.h"
#include "win32_ui/graphics/palette.h"

namespace win32_ui::ui::graphics {
namespace {

using vantrel::ComApartment;
using vantrel::testing::DibSurface;
using vantrel::testing::TemporaryFolder;

std::uint32_t rgb(std::span<const std::uint8_t> pixels, std::size_t offset) {
    return to_colorref({pixels[offset + 2], pixels[offset + 1], pixels[offset]});
}

// Both back ends draw the gallery with every palette colour, the swatches in the same places.
TEST(RenderSceneTest, GalleryPngHoldsEveryPaletteColourExactlyInItsSwatch) {
    const ComApartment com;
    const TemporaryFolder folder;
    for (const bool gdi : {true, false}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(gdi ? "GDI " : "Direct2D ") + (dark ? "dark" : "light"));
            const RenderPalette palette =
                make_render_palette(dark ? dark_palette(default_accent) : light_palette(default_accent));
            const DibSurface surface(640, 400, {});
            std::unique_ptr<Canvas> canvas = create_canvas(gdi, surface.dc(), surface.rect(), {});
            ASSERT_NE(canvas, nullptr);
            vantrel::render_scene::draw_gallery(*canvas, palette);
            ASSERT_TRUE(canvas->finish());
            const std::filesystem::path file = folder.path() / (dark ? L"dark.png" : L"light.png");
            ASSERT_EQ(vantrel::render_scene::write_opaque_png(file.wstring(), surface), S_OK);

            Image image;
            ASSERT_EQ(Image::load_file(file.wstring(), image), S_OK);
            ASSERT_EQ(image.width(), 640u);
            ASSERT_EQ(image.height(), 400u);
            const std::span<const std::uint8_t> pixels = image.pixels();
            std::unordered_set<std::uint32_t> colours;
            for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
                ASSERT_EQ(pixels[offset + 3], 255) << "opaque";
                colours.insert(rgb(pixels, offset));
            }
            EXPECT_EQ(rgb(pixels, 0), to_colorref(palette.color(PaletteColor::window)));
            for (std::size_t slot = 0; slot < palette_color_count; ++slot) {
                EXPECT_TRUE(colours.contains(to_colorref(palette.colors[slot]))) << "slot " << slot;
                const std::size_t left = 12 + slot * 32;  // the swatch row of the gallery, 24 pixels square
                for (std::size_t y = 13; y < 35; ++y) {
                    for (std::size_t x = left + 1; x < left + 23; ++x) {
                        ASSERT_EQ(rgb(pixels, (y * 640 + x) * 4), to_colorref(palette.colors[slot]))
                            << "slot " << slot << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace win32_ui::ui::graphics
