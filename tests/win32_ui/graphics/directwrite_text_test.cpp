// DirectWrite formats, layouts and measuring, with the per-thread caches seen through their
// statistics.
#include "win32_ui/graphics/directwrite_text.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "support/graphics/fresh_thread.h"
#include "win32_ui/graphics/thread_graphics.h"

namespace win32_ui::ui::graphics {
namespace {

using Microsoft::WRL::ComPtr;
using vantrel::testing::on_fresh_thread;  // the caches are per thread

const TextLayoutOptions single_line =
    text_layout_options(HorizontalAlignment::leading, VerticalAlignment::centre, true, false);

vantrel::UniqueFont make_font(int height, int weight = FW_NORMAL) {
    vantrel::UniqueFont font(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                         DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
    EXPECT_TRUE(font);
    return font;
}

std::wstring face_of(const TextFormatKey& key) {
    return key.face.data();
}

TEST(DirectWriteTextTest, KeyWithoutAReadableFontIsSegoeUi12Regular) {
    const HFONT deleted = make_font(-20).release();
    DeleteObject(deleted);
    for (const HFONT font : {HFONT{}, deleted}) {
        const TextFormatKey key = make_text_format_key(font, single_line);
        EXPECT_EQ(face_of(key), L"Segoe UI");
        EXPECT_EQ(key.height, -12);
        EXPECT_EQ(key.weight, 400);
        EXPECT_EQ(key.italic, 0);
        EXPECT_EQ(key.font, font);
        EXPECT_NE(key.locale[0], L'\0');
        EXPECT_EQ(key.options, single_line);
    }
}

TEST(DirectWriteTextTest, FormatsTakeSizeWeightAndFaceFromTheFont) {
    const struct {
        int height;
        int weight;
        float size;
        DWRITE_FONT_WEIGHT directwrite_weight;
    } cases[] = {{-16, FW_NORMAL, 16, DWRITE_FONT_WEIGHT_NORMAL},
                 {0, FW_SEMIBOLD, 1, DWRITE_FONT_WEIGHT_SEMI_BOLD},
                 {-20, FW_HEAVY, 20, DWRITE_FONT_WEIGHT_HEAVY}};
    // Weights above 950 (clamped to 999, as Windows takes them) are refused by Wine's DirectWrite;
    // the clamp is checked with the other pure values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const vantrel::UniqueFont font = make_font(c.height, c.weight);
        const TextFormatKey key = make_text_format_key(font.get(), single_line);
        EXPECT_EQ(key.height, c.height);
        EXPECT_EQ(key.weight, c.weight);
        CachedTextFormat format;
        ASSERT_EQ(TextCaches::for_this_thread().cached_text_format(key, false, format), S_OK);
        EXPECT_EQ(format.format->GetFontSize(), c.size);
        EXPECT_EQ(format.format->GetFontWeight(), c.directwrite_weight);
        EXPECT_EQ(format.format->GetWordWrapping(), DWRITE_WORD_WRAPPING_NO_WRAP);
        EXPECT_EQ(format.format->GetParagraphAlignment(), DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        EXPECT_EQ(format.ellipsis.Get(), nullptr);
    }
}

TEST(DirectWriteTextTest, The65thFormatEvictsTheLeastRecentlyUsed) {
    on_fresh_thread([] {
        std::vector<vantrel::UniqueFont> fonts;
        for (int i = 0; i < 65; ++i) {
            fonts.push_back(make_font(-8 - i));
        }
        for (const vantrel::UniqueFont& font : fonts) {
            ASSERT_TRUE(measure_text_directwrite(font.get(), L"x"));
        }
        EXPECT_EQ(thread_graphics_statistics().formats, (CacheStatistics{64, 0, 65, 0}));
        ASSERT_TRUE(measure_text_directwrite(fonts[1].get(), L"x"));
        ASSERT_TRUE(measure_text_directwrite(fonts[0].get(), L"x"));  // made again
        EXPECT_EQ(thread_graphics_statistics().formats, (CacheStatistics{64, 1, 66, 0}));
    });
}

TEST(DirectWriteTextTest, ABoxOnePixelWiderMakesASecondLayout) {
    on_fresh_thread([] {
        TextCaches& caches = TextCaches::for_this_thread();
        const TextFormatKey key = make_text_format_key(nullptr, single_line);
        CachedTextFormat format;
        ASSERT_EQ(caches.cached_text_format(key, false, format), S_OK);
        ComPtr<IDWriteTextLayout> first;
        ComPtr<IDWriteTextLayout> again;
        ComPtr<IDWriteTextLayout> wider;
        ASSERT_EQ(caches.cached_text_layout(key, format, L"Label", 40, 20, false, first), S_OK);
        ASSERT_EQ(caches.cached_text_layout(key, format, L"Label", 40, 20, false, again), S_OK);
        ASSERT_EQ(caches.cached_text_layout(key, format, L"Label", 41, 20, false, wider), S_OK);
        EXPECT_EQ(first.Get(), again.Get());
        EXPECT_NE(first.Get(), wider.Get());
        EXPECT_EQ(caches.layout_statistics(), (CacheStatistics{2, 1, 2, 10}));
    });
}

TEST(DirectWriteTextTest, ATextOf200000UnitsIsLaidOutButNotCached) {
    on_fresh_thread([] {
        TextCaches& caches = TextCaches::for_this_thread();
        const TextFormatKey key = make_text_format_key(nullptr, single_line);
        CachedTextFormat format;
        ASSERT_EQ(caches.cached_text_format(key, false, format), S_OK);
        const std::wstring text(200000, L'a');
        for (int draw = 0; draw < 2; ++draw) {
            ComPtr<IDWriteTextLayout> layout;
            ASSERT_EQ(caches.cached_text_layout(key, format, text, 100, 20, false, layout), S_OK);
            EXPECT_NE(layout.Get(), nullptr);
        }
        EXPECT_EQ(caches.layout_statistics(), (CacheStatistics{0, 0, 2, 0}));
    });
}

TEST(DirectWriteTextTest, AnEndEllipsisTrimsAtACharacterBoundary) {
    TextCaches& caches = TextCaches::for_this_thread();
    const TextFormatKey key = make_text_format_key(nullptr, single_line);
    CachedTextFormat format;
    ASSERT_EQ(caches.cached_text_format(key, true, format), S_OK);
    ASSERT_NE(format.ellipsis.Get(), nullptr);
    for (const bool ellipsis : {true, false}) {
        SCOPED_TRACE(ellipsis);
        ComPtr<IDWriteTextLayout> layout;
        ASSERT_EQ(caches.cached_text_layout(key, format, L"A line far too long for its box", 30, 20, ellipsis, layout),
                  S_OK);
        DWRITE_TRIMMING trimming{};
        ComPtr<IDWriteInlineObject> sign;
        ASSERT_EQ(layout->GetTrimming(&trimming, sign.GetAddressOf()), S_OK);
        EXPECT_EQ(trimming.granularity,
                  ellipsis ? DWRITE_TRIMMING_GRANULARITY_CHARACTER : DWRITE_TRIMMING_GRANULARITY_NONE);
        EXPECT_EQ(sign.Get(), ellipsis ? format.ellipsis.Get() : nullptr);
    }
}

TEST(DirectWriteTextTest, MeasuresTrailingSpacesAndGivesEmptyTextNoSize) {
    const std::optional<Size> bare = measure_text_directwrite(nullptr, L"ab");
    const std::optional<Size> spaced = measure_text_directwrite(nullptr, L"ab ");
    ASSERT_TRUE(bare && spaced);
    EXPECT_GT(spaced->width, bare->width);
    EXPECT_GT(bare->height, 0);
    EXPECT_EQ(measure_text_directwrite(nullptr, L""), (Size{0, 0}));
}

}  // namespace
}  // namespace win32_ui::ui::graphics
