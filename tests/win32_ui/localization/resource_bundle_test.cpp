#include "win32_ui/localization/resource_bundle.h"

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

TEST(ResourceBundleTest, LaterEntryForTheSameNormalLocaleAndKeyWins) {
    const ResourceBundle bundle({{L"en-US", L"k", L"A"}, {L"en_us", L"k", L"B"}, {L"en-US", L"K", L"upper"}}, L"en-US");
    EXPECT_EQ(bundle.lookup_text(L"en-US", L"k"), L"B");
    EXPECT_EQ(bundle.lookup_text(L"en-US", L"K"), L"upper");  // keys keep their case
    EXPECT_EQ(bundle.fallback_locale(), L"en-US");
}

TEST(ResourceBundleTest, LookupFollowsTheLocaleChainThenTheParent) {
    const auto parent = std::make_shared<const ResourceBundle>(
        std::vector<ResourceEntry>{{L"de", L"only.parent", L"Eltern"}, {L"en-US", L"both", L"parent"}}, L"de");
    const ResourceBundle bundle({{L"en-US", L"greeting", L"Hello"},
                                 {L"zh", L"greeting", L"你好"},
                                 {L"en-US", L"english.only", L"English"},
                                 {L"en-US", L"both", L"child"}},
                                L"en-US", parent);

    EXPECT_EQ(bundle.lookup_text(L"zh-CN", L"greeting"), L"你好");  // table "zh" before "en-us"
    EXPECT_EQ(bundle.lookup_text(L"zh-CN", L"english.only"), L"English");
    EXPECT_EQ(bundle.lookup_text(L"zh-CN", L"both"), L"child");
    // The parent builds its chain with its own fallback.
    EXPECT_EQ(bundle.lookup_text(L"zh-CN", L"only.parent"), L"Eltern");
    EXPECT_EQ(bundle.lookup_text(L"zh-CN", L"missing"), std::nullopt);
}

TEST(ResourceBundleTest, PluralFormsInEveryLocaleComeBeforeTheBareKey) {
    const ResourceBundle bundle({{L"ru", L"files", L"bare ru"},
                                 {L"en-US", L"files.other", L"other en"},
                                 {L"ru", L"dirs.other", L"other ru"},
                                 {L"en-US", L"dirs.few", L"few en"},
                                 {L"en-US", L"links.few", L"few en"},
                                 {L"en-US", L"links.other", L"other en"}},
                                L"en-US");
    EXPECT_EQ(bundle.lookup_plural_text(L"ru-RU", L"files", PluralCategory::few), L"other en");
    EXPECT_EQ(bundle.lookup_plural_text(L"ru-RU", L"dirs", PluralCategory::few), L"other ru");
    EXPECT_EQ(bundle.lookup_plural_text(L"ru-RU", L"links", PluralCategory::few), L"few en");
    EXPECT_EQ(bundle.lookup_plural_text(L"ru-RU", L"files", PluralCategory::other), L"other en");
    EXPECT_EQ(bundle.lookup_plural_text(L"ru-RU", L"missing", PluralCategory::few), std::nullopt);
}

TEST(ResourceBundleTest, PluralLookupAsksTheParentLast) {
    const auto parent =
        std::make_shared<const ResourceBundle>(std::vector<ResourceEntry>{{L"en", L"files.one", L"one file"}}, L"en");
    const ResourceBundle bundle({{L"en", L"files", L"bare"}}, L"en-US", parent);
    EXPECT_EQ(bundle.lookup_plural_text(L"en", L"files", PluralCategory::one), L"bare");
    EXPECT_EQ(ResourceBundle({}, L"en", parent).lookup_plural_text(L"en-GB", L"files", PluralCategory::one),
              L"one file");
}

}  // namespace
}  // namespace win32_ui::modern
