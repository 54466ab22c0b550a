#include "agent/host/json_writer.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::string_view_literals;

// A wide text from explicit UTF-16 code units, so lone surrogates can be written.
std::wstring units(std::initializer_list<char16_t> code_units) {
    std::wstring text;
    for (const char16_t unit : code_units) {
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

struct Utf8Case {
    const char* name;
    std::wstring text;
    std::string_view utf8;
};

TEST(JsonWriterTest, ToProtocolUtf8ConvertsAndReplacesLoneSurrogates) {
    const Utf8Case cases[] = {
        {"empty", L"", ""sv},
        {"ascii", L"svchost.exe", "svchost.exe"sv},
        {"two-byte", units({0x00E9}), "\xc3\xa9"sv},
        {"three-byte", units({0x4E2D}), "\xe4\xb8\xad"sv},
        {"pair", units({0xD83D, 0xDE00}), "\xf0\x9f\x98\x80"sv},
        {"nul unit", units({u'a', 0, u'b'}), "a\0b"sv},
        {"lone high at end", units({u'a', 0xD800}), "a\xef\xbf\xbd"sv},
        {"lone high before text", units({0xDBFF, u'x'}), "\xef\xbf\xbdx"sv},
        {"lone low", units({0xDC00, u'x'}), "\xef\xbf\xbdx"sv},
        {"two highs then low", units({0xD800, 0xD83D, 0xDE00}), "\xef\xbf\xbd\xf0\x9f\x98\x80"sv},
        {"reversed pair", units({0xDE00, 0xD83D}), "\xef\xbf\xbd\xef\xbf\xbd"sv},
    };
    for (const Utf8Case& test : cases) {
        EXPECT_EQ(to_protocol_utf8(test.text), test.utf8) << test.name;
    }
}

TEST(JsonWriterTest, ToProtocolUtf8CutsLongTextsWithoutSplittingAPair) {
    const std::wstring pair = units({0xD83D, 0xDE00});
    const std::string pair_utf8 = "\xf0\x9f\x98\x80";

    EXPECT_EQ(to_protocol_utf8(std::wstring(40000, L'a')), std::string(32768, 'a'));
    EXPECT_EQ(to_protocol_utf8(std::wstring(32768, L'a')), std::string(32768, 'a'));
    // The pair would straddle the cut: the cut moves one unit earlier and drops it whole.
    EXPECT_EQ(to_protocol_utf8(std::wstring(32767, L'a') + pair + L"b"), std::string(32767, 'a'));
    // The pair ends exactly at the cut and stays whole.
    EXPECT_EQ(to_protocol_utf8(std::wstring(32766, L'a') + pair + L"b"), std::string(32766, 'a') + pair_utf8);
    // 32768 units are not cut, so a high surrogate in the last one is lone.
    EXPECT_EQ(to_protocol_utf8(std::wstring(32767, L'a') + units({0xD800})), std::string(32767, 'a') + "\xef\xbf\xbd");
}

TEST(JsonWriterTest, AppendProtocolStringEqualsConversionThenEscape) {
    const std::wstring texts[] = {
        L"",
        L"C:\\Program Files\\App\\app.exe",
        units({u'"', u'\\', 0x08, 0x0B, 0x1F, 0x7F, u'/', 0x00E9, 0xD83D, 0xDE00, 0xDC00, u'\n'}),
        std::wstring(32767, L'\t') + units({0xD83D, 0xDE00}),
    };
    for (const std::wstring& text : texts) {
        std::string fused;
        append_protocol_string(fused, text);
        std::string two_steps;
        escape_json_string(two_steps, to_protocol_utf8(text));
        EXPECT_EQ(fused, two_steps);
    }
}

}  // namespace
}  // namespace vantrel
