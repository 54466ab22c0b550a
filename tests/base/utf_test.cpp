#include "base/utf.h"

#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Built from units so that the same test holds where wchar_t is wider than UTF-16.
std::wstring units(std::initializer_list<unsigned> values) {
    std::wstring text;
    for (const unsigned value : values) {
        text.push_back(static_cast<wchar_t>(value));
    }
    return text;
}

void expect_refused(auto conversion) {
    try {
        conversion();
        FAIL() << "converted";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), no_unicode_translation);
    }
}

TEST(UtfTest, ConvertsBothWaysAcrossEveryLength) {
    const std::wstring wide = units({'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0xFFFF, 0xDBFF, 0xDFFF});
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF";
    EXPECT_EQ(utf16_to_utf8(wide), utf8);
    EXPECT_EQ(utf8_to_utf16(utf8), wide);
    EXPECT_TRUE(is_valid_utf8(utf8));
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_EQ(utf16_to_utf8(L""), "");
    EXPECT_EQ(utf8_to_utf16(""), L"");
    EXPECT_EQ(utf8_to_utf16(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(UtfTest, Utf8ThatIsNotWellFormedIsRefusedOrReplacedOncePerBrokenSequence) {
    const struct {
        const char* name;
        std::string input;
        std::wstring replaced;
    } cases[] = {
        {"lone continuation", "a\x80z", units({'a', 0xFFFD, 'z'})},
        {"overlong slash", "\xC0\xAF", units({0xFFFD, 0xFFFD})},
        {"overlong three bytes", "\xE0\x80\xAF", units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"encoded surrogate", "\xED\xA0\x80", units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"above U+10FFFF", "\xF4\x90\x80\x80", units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
        {"never a lead byte", "\xFF", units({0xFFFD})},
        {"cut at the end", "a\xE4\xB8", units({'a', 0xFFFD})},
        {"cut before ascii", "\xF0\x9F\x98z", units({0xFFFD, 'z'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused([&] { utf8_to_utf16(c.input); });
        EXPECT_FALSE(is_valid_utf8(c.input));
        EXPECT_EQ(utf8_to_utf16(c.input, InvalidText::replace), c.replaced);
    }
}

// A path, key or id holds no C0 control character; a name shown to the user may be laid
// out with TAB, LF and CR, and holds no other. DEL and the C1 controls are no C0 controls.
TEST(UtfTest, ControlCharactersAreCountedByWhatTheTextIs) {
    const struct {
        std::string text;
        bool in_identifier;
        bool in_shown_name;
    } cases[] = {
        {"plain", false, false},   {"\x7f\xc2\x85", false, false},
        {"Tab\tApp", true, false}, {"Two\r\nLines\n", true, false},
        {{"a\0b", 3}, true, true}, {"\x01", true, true},
        {"\x0b", true, true},      {"\x1b[0m", true, true},
        {"\x1f", true, true},      {"Tab\t\x1f", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(holds_control_character(c.text), c.in_identifier);
        EXPECT_EQ(holds_control_character(c.text, TextKind::shown_name), c.in_shown_name);
    }
}

TEST(UtfTest, LoneSurrogatesAreRefusedOrReplaced) {
    const struct {
        std::wstring input;
        std::string replaced;
    } cases[] = {
        {units({'a', 0xD800}), "a\xEF\xBF\xBD"},
        {units({0xDC00, 'b'}),
         "\xEF\xBF\xBD"
         "b"},
        {units({0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        expect_refused([&] { utf16_to_utf8(c.input); });
        EXPECT_EQ(utf16_to_utf8(c.input, {InvalidText::replace}), c.replaced);
    }
}

TEST(UtfTest, CutNeverSplitsAPair) {
    const std::wstring text = units({'x', 'y', 0xD83D, 0xDE00, 'z'});
    EXPECT_EQ(cut_utf16(text, 10), text);
    EXPECT_EQ(cut_utf16(text, 4), text.substr(0, 4));
    EXPECT_EQ(cut_utf16(text, 3), text.substr(0, 2));
    EXPECT_EQ(cut_utf16(text, 0), L"");
    EXPECT_EQ(utf16_to_utf8(text, {InvalidText::refuse, 3}), "xy");
}

}  // namespace
}  // namespace vantrel
