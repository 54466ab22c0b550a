#include "win32_ui/localization/locale_tag.h"

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

TEST(LocaleTagTest, NormalFormAndLanguage) {
    EXPECT_EQ(normalize_locale_tag(L"zh_Hans_CN"), L"zh-hans-cn");
    EXPECT_EQ(normalize_locale_tag(L"EN-us"), L"en-us");
    EXPECT_EQ(language_subtag(L"FA_ir"), L"fa");
    EXPECT_EQ(language_subtag(L"UR"), L"ur");
    EXPECT_EQ(language_subtag(L""), L"");
}

TEST(LocaleTagTest, ChainCutsEachTagThenTheFallbackWithoutRepeats) {
    const struct {
        const wchar_t* locale;
        const wchar_t* fallback;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"zh-CN", L"en-US", {L"zh-cn", L"zh", L"en-us", L"en"}},
        {L"en_GB", L"en-US", {L"en-gb", L"en", L"en-us"}},
        {L"zh-Hans-CN", L"", {L"zh-hans-cn", L"zh-hans", L"zh"}},
        {L"", L"en-US", {L"en-us", L"en"}},
        {L"en-US", L"EN_us", {L"en-us", L"en"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " / " << c.fallback);
        EXPECT_EQ(locale_chain(c.locale, c.fallback), c.expected);
    }
}

TEST(LocaleTagTest, RightToLeftLanguages) {
    for (const wchar_t* tag : {L"he-IL", L"ar", L"fa_IR", L"UR", L"ku", L"yi-001"}) {
        EXPECT_TRUE(is_right_to_left_language(tag)) << tag;
    }
    for (const wchar_t* tag : {L"en-US", L"", L"zh-CN", L"arn"}) {
        EXPECT_FALSE(is_right_to_left_language(tag)) << tag;
    }
}

}  // namespace
}  // namespace win32_ui::modern
