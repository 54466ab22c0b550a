#include "agent/identity/icon_png.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "agent/identity/icon_geometry.h"
#include "png_decoding.h"
#include "support/agent/fixture_programs.h"

namespace vantrel {
namespace {

using Microsoft::WRL::ComPtr;

std::string describe(const std::optional<IconRect>& rect) {
    if (!rect) {
        return "none";
    }
    return std::to_string(rect->x) + "," + std::to_string(rect->y) + " " + std::to_string(rect->width) + "x" +
           std::to_string(rect->height);
}

// An imaging factory on a thread in the multithreaded apartment.
class NormalizeIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_PPV_ARGS(factory_.GetAddressOf()))));
    }
    void TearDown() override {
        factory_.Reset();
        CoUninitialize();
    }

    // A BGRA bitmap, opaque inside `content` and transparent elsewhere.
    ComPtr<IWICBitmap> bitmap(std::uint32_t width, std::uint32_t height, std::optional<IconRect> content) {
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
        for (std::uint32_t y = 0; content && y < content->height; ++y) {
            for (std::uint32_t x = 0; x < content->width; ++x) {
                std::uint8_t* pixel = &pixels[((content->y + y) * width + content->x + x) * 4];
                pixel[0] = 0x20;
                pixel[1] = 0x60;
                pixel[2] = 0xC0;
                pixel[3] = 0xFF;
            }
        }
        ComPtr<IWICBitmap> result;
        EXPECT_TRUE(
            SUCCEEDED(factory_->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                                       static_cast<UINT>(pixels.size()), pixels.data(), &result)));
        return result;
    }

    ComPtr<IWICImagingFactory> factory_;
};

TEST_F(NormalizeIconTest, PlacesTheScaledContentOnTheCanvas) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::optional<IconRect> content;
        std::optional<IconRect> placed;  // content box of the canvas; none when the icon is kept as it is
    };
    const Case cases[] = {
        {32, 32, IconRect{6, 10, 20, 12}, IconRect{16, 61, 224, 134}},
        {256, 256, IconRect{5, 7, 100, 60}, IconRect{16, 61, 224, 134}},
        {48, 48, IconRect{0, 0, 48, 48}, IconRect{16, 16, 224, 224}},
        {256, 256, IconRect{28, 78, 200, 100}, std::nullopt},
        {48, 48, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.content) + " on " + std::to_string(c.width));
        const ComPtr<IWICBitmap> source = bitmap(c.width, c.height, c.content);
        const std::optional<std::vector<std::uint8_t>> canvas =
            normalize_icon(factory_.Get(), source.Get(), c.width, c.height);
        ASSERT_EQ(canvas.has_value(), c.placed.has_value());
        if (canvas) {
            ASSERT_EQ(canvas->size(), 262144u);
            EXPECT_EQ(describe(icon_content_box(*canvas, 256, 256)), describe(c.placed));
        }
    }
}

TEST(RenderIconPngTest, FixtureIconBecomesA256PixelPng) {
    const std::optional<std::vector<std::uint8_t>> png =
        render_icon_png(testing::fixture_program(L"versioned_program.exe"));
    ASSERT_TRUE(png.has_value());
    const std::optional<testing::DecodedImage> image = testing::decode_png(*png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 256u);
    EXPECT_TRUE(icon_content_box(image->bgra, image->width, image->height).has_value());
}

}  // namespace
}  // namespace vantrel
