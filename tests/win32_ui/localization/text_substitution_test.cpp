#include "win32_ui/localization/text_substitution.h"

#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

std::vector<std::wstring> numbered_arguments(int count) {
    std::vector<std::wstring> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(L"a" + std::to_wstring(i));
    }
    return arguments;
}

TEST(TextSubstitutionTest, ArgumentsAreInsertedInOnePassAndNeverRescanned) {
    const std::vector<std::wstring> arguments{L"x{1}", L"y"};
    EXPECT_EQ(substitute_arguments(L"{0} and {1}", arguments), L"x{1} and y");
    EXPECT_EQ(substitute_arguments(L"{0}", arguments), L"x{1}");
    EXPECT_EQ(substitute_arguments(L"{1}{0}{1}", arguments), L"yx{1}y");
}

TEST(TextSubstitutionTest, OnlyWellFormedPlaceholdersOfExistingArgumentsAreReplaced) {
    const struct {
        const wchar_t* text;
        int argument_count;
        const wchar_t* expected;
    } cases[] = {
        {L"{10}", 10, L"{10}"},
        {L"{10}", 11, L"a10"},
        {L"{01}", 2, L"{01}"},
        {L"{00}", 2, L"{00}"},
        {L"{count} {0}", 1, L"{count} a0"},
        {L"{{0}}", 1, L"{a0}"},
        {L"{0", 1, L"{0"},
        {L"{}", 1, L"{}"},
        {L"{-1}", 1, L"{-1}"},
        {L"{ 0}", 1, L"{ 0}"},
        {L"{99999999999999999999999}", 3, L"{99999999999999999999999}"},
        {L"end {", 1, L"end {"},
        {L"{0}{0}", 0, L"{0}{0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " with " << c.argument_count);
        EXPECT_EQ(substitute_arguments(c.text, numbered_arguments(c.argument_count)), c.expected);
    }
}

TEST(TextSubstitutionTest, CountIsReplacedEverywhereOnce) {
    EXPECT_EQ(replace_count_placeholder(L"{count} of {count}", L"5"), L"5 of 5");
    EXPECT_EQ(replace_count_placeholder(L"{count}", L"{count}"), L"{count}");
    EXPECT_EQ(replace_count_placeholder(L"{count}", L""), L"");
    EXPECT_EQ(replace_count_placeholder(L"{Count} {0}", L"5"), L"{Count} {0}");
}

}  // namespace
}  // namespace win32_ui::modern
