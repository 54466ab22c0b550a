#include "agent/store/sqlite/storage_text.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(StorageTextTest, ConvertsToUtf8) {
    EXPECT_EQ(to_storage_utf8(L""), "");
    EXPECT_EQ(to_storage_utf8(L"C:\\Program Files\\App.exe"), "C:\\Program Files\\App.exe");
    EXPECT_EQ(to_storage_utf8(L"\u00e9\u4e2d\xD83D\xDE00"), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(StorageTextTest, StoresLoneSurrogatesAsReplacementCharacters) {
    const struct {
        std::wstring text;
        std::string expected;
    } cases[] = {
        {L"a\xD800", "a\xEF\xBF\xBD"},  // high surrogate at the end
        {L"\xDC00"
         L"b",
         "\xEF\xBF\xBD"
         "b"},  // low surrogate alone
        {L"\xD800"
         L"c",
         "\xEF\xBF\xBD"
         "c"},                                          // high surrogate followed by no low one
        {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a pair in the wrong order
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(to_storage_utf8(text), expected);
    }
}

TEST(StorageTextTest, CutsLongTextsWithoutSplittingAPair) {
    EXPECT_EQ(to_storage_utf8(std::wstring(70000, L'x')), std::string(65536, 'x'));
    EXPECT_EQ(to_storage_utf8(std::wstring(65536, L'x')), std::string(65536, 'x'));

    // Unit 65536 is the high half of a pair: the whole pair goes.
    std::wstring pair_at_cut(65535, L'x');
    pair_at_cut += L"\xD83D\xDE00tail";
    EXPECT_EQ(to_storage_utf8(pair_at_cut), std::string(65535, 'x'));

    // A pair that ends at unit 65536 stays whole.
    std::wstring pair_before_cut(65534, L'x');
    pair_before_cut += L"\xD83D\xDE00tail";
    EXPECT_EQ(to_storage_utf8(pair_before_cut), std::string(65534, 'x') + "\xF0\x9F\x98\x80");
}

// The writer appends flows' domains to one buffer: what it appends is exactly the text a
// conversion of its own gives, cut, pairs and lone surrogates included.
TEST(StorageTextTest, AppendsWhatTheConversionGives) {
    std::wstring pair_at_cut(65535, L'x');
    pair_at_cut += L"\xD83D\xDE00tail";
    const std::wstring texts[] = {
        L"", L"\u00e9\u4e2d\xD83D\xDE00", L"a\xD800", L"\xDC00\xD800", std::wstring(70000, L'x'), pair_at_cut};
    for (const std::wstring& text : texts) {
        std::string appended = "kept\n";
        append_storage_utf8(appended, text);
        EXPECT_EQ(appended, "kept\n" + to_storage_utf8(text));
    }
}

}  // namespace
}  // namespace vantrel
