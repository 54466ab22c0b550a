#include "win32_ui/graphics/image.h"

#include <array>
#include <fstream>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "base/com_apartment.h"
#include "support/temporary_folder.h"

namespace win32_ui::ui::graphics {
namespace {

using vantrel::ComApartment;
using vantrel::testing::TemporaryFolder;

// An 8 × 8 RGBA PNG in four 4 × 4 quadrants: opaque red, opaque green (top), opaque blue and
// white at alpha 128 (bottom).
constexpr std::array<std::uint8_t, 84> quadrants_png{
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xC4, 0x0F, 0xBE, 0x8B, 0x00,
    0x00, 0x00, 0x1B, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x19, 0x63,
    0x81, 0x34, 0x57, 0x80, 0x26, 0x0F, 0x02, 0x0D, 0xC8, 0x98, 0x0E, 0x0A, 0x00, 0x0B, 0xA9, 0x97, 0x71,
    0x84, 0xF4, 0xC5, 0x26, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

using Bgra = std::array<std::uint8_t, 4>;

Bgra pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* at = image.pixels().data() + std::size_t{y} * image.stride() + std::size_t{x} * 4;
    return {at[0], at[1], at[2], at[3]};
}

// Premultiplied blue, green, red, alpha of each quadrant of the fixture.
void expect_quadrants(const Image& image) {
    const std::uint32_t half = image.width() / 2;
    const struct {
        std::uint32_t x, y;
        Bgra expected;
    } quadrants[] = {{0, 0, {0, 0, 255, 255}},
                     {half, 0, {0, 255, 0, 255}},
                     {0, half, {255, 0, 0, 255}},
                     {half, half, {128, 128, 128, 128}}};
    for (const auto& q : quadrants) {
        for (std::uint32_t y = q.y; y < q.y + half; ++y) {
            for (std::uint32_t x = q.x; x < q.x + half; ++x) {
                ASSERT_EQ(pixel(image, x, y), q.expected) << x << ", " << y;
            }
        }
    }
}

std::vector<std::uint8_t> numbered_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(ImageTest, FromPixelsChecksSizeStrideAndLength) {
    const struct {
        std::uint32_t width, height, stride;
        std::size_t bytes;
        HRESULT expected;
    } cases[] = {
        {10, 2, 40, 80, S_OK},
        {10, 2, 40, 79, E_INVALIDARG},
        {10, 2, 44, 88, S_OK},
        {10, 2, 36, 80, E_INVALIDARG},
        {0, 2, 40, 80, E_INVALIDARG},
        {10, 0, 40, 80, E_INVALIDARG},
        {0x40000000, 1, 0xFFFFFFFF, 0, E_INVALIDARG},
        {1, 1, 4, 100, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", stride " << c.stride << ", " << c.bytes
                                        << " bytes");
        const std::vector<std::uint8_t> bytes = numbered_bytes(c.bytes);
        Image image;
        ASSERT_EQ(Image::from_pixels(1, 1, 4, numbered_bytes(4), image), S_OK);
        EXPECT_EQ(Image::from_pixels(c.width, c.height, c.stride, bytes, image), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.stride(), c.stride);
            // Only height × stride bytes are copied, padding included.
            ASSERT_EQ(image.pixels().size(), std::size_t{c.height} * c.stride);
            EXPECT_TRUE(std::equal(image.pixels().begin(), image.pixels().end(), bytes.begin()));
        } else {
            EXPECT_FALSE(image.valid());  // emptied, although it held pixels before
            EXPECT_EQ(image.width(), 0u);
            EXPECT_TRUE(image.pixels().empty());
        }
    }
}

TEST(ImageTest, CopiesShareThePixels) {
    Image image;
    ASSERT_EQ(Image::from_pixels(2, 2, 8, numbered_bytes(16), image), S_OK);
    const Image copy = image;
    EXPECT_EQ(copy.pixels().data(), image.pixels().data());
}

TEST(ImageTest, ScaledRefusesEmptyAndOversizedRequests) {
    const ComApartment com;
    Image image;
    ASSERT_EQ(Image::from_pixels(2, 2, 8, numbered_bytes(16), image), S_OK);
    Image out;
    EXPECT_EQ(Image::scaled(Image(), 4, 4, out), E_INVALIDARG);
    EXPECT_EQ(Image::scaled(image, 0, 4, out), E_INVALIDARG);
    EXPECT_EQ(Image::scaled(image, 4, 0, out), E_INVALIDARG);
    EXPECT_EQ(Image::scaled(image, 0x40000000, 1, out), E_INVALIDARG);
    EXPECT_EQ(Image::scaled(image, 0x8000, 0x8000, out), E_INVALIDARG);  // width × height above 0x3FFFFFFF
    EXPECT_FALSE(out.valid());
}

TEST(ImageTest, ScaledToItsOwnSizeSharesThePixels) {
    Image image;
    ASSERT_EQ(Image::from_pixels(2, 2, 8, numbered_bytes(16), image), S_OK);
    Image same;
    EXPECT_EQ(Image::scaled(image, 2, 2, same), S_OK);  // no WIC work, so no COM needed
    EXPECT_EQ(same.pixels().data(), image.pixels().data());
    EXPECT_EQ(Image::scaled(image, 2, 2, image), S_OK);  // into itself
    EXPECT_EQ(image.pixels().data(), same.pixels().data());
}

TEST(ImageTest, LoadsAndScalesAPngThroughWic) {
    const ComApartment com;
    ASSERT_TRUE(com.usable());
    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / L"quadrants.png";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(quadrants_png.data()), quadrants_png.size());

    Image image;
    ASSERT_EQ(Image::load_file(file.wstring(), image), S_OK);
    EXPECT_EQ(image.width(), 8u);
    EXPECT_EQ(image.height(), 8u);
    EXPECT_EQ(image.stride(), 32u);
    expect_quadrants(image);  // colours premultiplied by alpha

    Image smaller;
    ASSERT_EQ(Image::scaled(image, 4, 4, smaller), S_OK);
    EXPECT_EQ(smaller.width(), 4u);
    EXPECT_EQ(smaller.stride(), 16u);
    expect_quadrants(smaller);

    EXPECT_EQ(Image::scaled(image, 4, 4, image), S_OK);  // into itself: the source is held first
    EXPECT_EQ(image.width(), 4u);
}

TEST(ImageTest, LoadFileFailuresLeaveTheImageEmpty) {
    const ComApartment com;
    const TemporaryFolder folder;
    Image image;
    ASSERT_EQ(Image::from_pixels(1, 1, 4, numbered_bytes(4), image), S_OK);
    EXPECT_EQ(Image::load_file(L"", image), E_INVALIDARG);
    EXPECT_FALSE(image.valid());

    ASSERT_EQ(Image::from_pixels(1, 1, 4, numbered_bytes(4), image), S_OK);
    EXPECT_TRUE(FAILED(Image::load_file((folder.path() / L"missing.png").wstring(), image)));
    EXPECT_FALSE(image.valid());

    const std::filesystem::path garbage = folder.path() / L"garbage.png";
    std::ofstream(garbage, std::ios::binary) << "not an image";
    EXPECT_TRUE(FAILED(Image::load_file(garbage.wstring(), image)));
    EXPECT_FALSE(image.valid());
}

}  // namespace
}  // namespace win32_ui::ui::graphics
