#include "agent/policy/policy_text.h"

#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(PolicyTextTest, ConvertsBetweenUtf8AndUtf16Strictly) {
    EXPECT_EQ(utf8_to_utf16("c:\\caf\xC3\xA9\\\xF0\x9F\x98\x80.exe"), L"c:\\caf\u00E9\\\U0001F600.exe");
    EXPECT_EQ(utf16_to_utf8(L"c:\\caf\u00E9\\\U0001F600.exe"), "c:\\caf\xC3\xA9\\\xF0\x9F\x98\x80.exe");
    EXPECT_EQ(utf8_to_utf16(""), L"");
    EXPECT_EQ(utf16_to_utf8(L""), "");

    EXPECT_THROW(utf8_to_utf16("\xC3"), std::system_error);
    EXPECT_THROW(utf16_to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), std::system_error);
}

TEST(PolicyTextTest, SystemMessageHasNoTrailingPunctuation) {
    for (const std::uint32_t code : {5u, 1722u, 1764u, 0x80320003u}) {
        const std::string message = system_message(code);
        ASSERT_FALSE(message.empty()) << code;
        EXPECT_NE(message.back(), '.') << code;
        EXPECT_NE(message.back(), '\n') << code;
        EXPECT_NO_THROW(utf8_to_utf16(message)) << code;
    }
}

}  // namespace
}  // namespace vantrel
