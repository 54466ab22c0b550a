#include "base/win32_error.h"

#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <windows.h>

#include "base/utf.h"

namespace vantrel {
namespace {

TEST(Win32ErrorTest, ThrowsTheCodeWithTheCallsName) {
    try {
        SetLastError(5);
        throw_last_error("OpenSCManagerW failed");
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), 5);
        EXPECT_TRUE(std::string(error.what()).starts_with("OpenSCManagerW failed")) << error.what();
    }
}

TEST(Win32ErrorTest, SystemMessageHasNoTrailingPunctuation) {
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
