#include "win32_ui/graphics/text_layout_values.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

TEST(TextLayoutValuesTest, OptionsUseDirectWritesNumbers) {
    const struct {
        HorizontalAlignment horizontal;
        VerticalAlignment vertical;
        bool single_line;
        bool right_to_left;
        TextLayoutOptions expected;
    } cases[] = {
        {HorizontalAlignment::leading, VerticalAlignment::top, true, false, {0, 0, 0, 1}},
        {HorizontalAlignment::centre, VerticalAlignment::centre, false, false, {2, 2, 0, 0}},
        {HorizontalAlignment::trailing, VerticalAlignment::bottom, true, true, {1, 1, 1, 1}},
        {static_cast<HorizontalAlignment>(7), static_cast<VerticalAlignment>(7), false, true, {0, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_layout_options(c.horizontal, c.vertical, c.single_line, c.right_to_left), c.expected)
            << static_cast<int>(c.horizontal) << " " << static_cast<int>(c.vertical);
    }
}

TEST(TextLayoutValuesTest, FontSizeAndWeightStayInDirectWritesRange) {
    EXPECT_EQ(font_size_from_height(-16), 16.0f);
    EXPECT_EQ(font_size_from_height(20), 20.0f);
    EXPECT_EQ(font_size_from_height(0), 1.0f);
    EXPECT_EQ(font_size_from_height(std::numeric_limits<std::int32_t>::min()), 2147483648.0f);
    EXPECT_EQ(directwrite_weight(1000), 999);
    EXPECT_EQ(directwrite_weight(0), 1);
    EXPECT_EQ(directwrite_weight(600), 600);
}

TEST(TextLayoutValuesTest, LayoutHashTellsAnyDifferentInputApart) {
    TextFormatKey key;
    key.face[0] = L'A';
    key.height = -12;
    const std::uint64_t base = text_layout_hash(key, 100, 20, false, L"Label");
    EXPECT_EQ(text_layout_hash(key, 100, 20, false, L"Label"), base);
    EXPECT_NE(text_layout_hash(key, 101, 20, false, L"Label"), base);
    EXPECT_NE(text_layout_hash(key, 100, 21, false, L"Label"), base);
    EXPECT_NE(text_layout_hash(key, 100, 20, true, L"Label"), base);
    EXPECT_NE(text_layout_hash(key, 100, 20, false, L"Label "), base);
    TextFormatKey other = key;
    other.options.text_alignment = 2;
    EXPECT_NE(text_layout_hash(other, 100, 20, false, L"Label"), base);
    other = key;
    other.locale[0] = L'e';
    EXPECT_NE(text_layout_hash(other, 100, 20, false, L"Label"), base);
}

TEST(TextLayoutValuesTest, KeysAreEqualOnlyOverTheirWholeNames) {
    TextFormatKey a;
    a.face = {L'S', L'e', L'g', L'o', L'e'};
    TextFormatKey b = a;
    EXPECT_EQ(a, b);
    b.face[20] = L'x';  // after the terminator, yet part of the fixed-length name
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace win32_ui::ui::graphics
