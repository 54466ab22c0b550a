// The string table in both languages, its shared bundle, text lookup and locale mapping.
#include "Vantrel.App/string_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "win32_ui/scaffold/application.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::LocalizationContext;
using win32_ui::modern::ResourceEntry;

// Ideographs, CJK punctuation and full-width forms.
bool has_chinese_character(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t unit) {
        return (unit >= 0x4E00 && unit <= 0x9FFF) || (unit >= 0x3000 && unit <= 0x303F) ||
               (unit >= 0xFF00 && unit <= 0xFFEF);
    });
}

LocalizationContext context_for(const wchar_t* locale) {
    LocalizationContext context(locale);
    context.set_bundle(shared_string_bundle());
    return context;
}

TEST(StringTableTest, EveryKeyHasAnEnglishAndThenAChineseEntry) {
    const std::vector<ResourceEntry> table = build_string_table();
    ASSERT_EQ(table.size() % 2, 0u);
    std::set<std::wstring> keys;
    // Texts that read the same in both languages.
    const std::set<std::wstring> same_in_both = {L"English", L"PID"};
    for (std::size_t i = 0; i < table.size(); i += 2) {
        const ResourceEntry& english = table[i];
        const ResourceEntry& chinese = table[i + 1];
        SCOPED_TRACE(english.key);
        EXPECT_EQ(english.locale, L"en-US");
        EXPECT_EQ(chinese.locale, L"zh-CN");
        EXPECT_EQ(english.key, chinese.key);
        EXPECT_TRUE(keys.insert(english.key).second) << "listed twice";
        EXPECT_FALSE(english.text.empty());
        if (!same_in_both.contains(chinese.text)) {
            EXPECT_TRUE(has_chinese_character(chinese.text)) << "untranslated";
        }
    }
    // The first and last keys of the program's list and the UI framework's own keys.
    for (const wchar_t* key : {L"app.title", L"message.restore_target", L"message.restore_failed", L"column.size",
                               L"status.network_partial", L"modern.menu.shortcut", L"modern.menu.help_separator",
                               L"modern.table.sort_ascending", L"modern.table.sort_descending"}) {
        EXPECT_TRUE(keys.contains(key)) << key;
    }
    EXPECT_EQ(keys.size(), 190u);
}

TEST(StringTableTest, TextAnswersInTheContextsLocaleWithEnglishAsFallback) {
    EXPECT_EQ(text(context_for(L"zh-CN"), L"app.title"), L"Vantrel 网络流量");
    EXPECT_EQ(text(context_for(L"en-US"), L"app.title"), L"Vantrel");
    EXPECT_EQ(text(context_for(L"fr-FR"), L"menu.file"), L"File");
    EXPECT_EQ(text(context_for(L"zh-CN"), L"status.policy_active"), L"已阻止");
    EXPECT_EQ(text(context_for(L"zh-CN"), L"modern.menu.shortcut"), L"快捷键 {0}");
    EXPECT_EQ(text(context_for(L"zh-CN"), L"modern.menu.help_separator"), L"；");
    EXPECT_EQ(text(context_for(L"en-US"), L"toolbar.chinese"), L"简体中文");
}

TEST(StringTableTest, TextOfTheApplicationFollowsItsLocaleAndKnowsTheScaffoldsTexts) {
    win32_ui::scaffold::Application application(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800);
    application.set_resource_bundle(shared_string_bundle());
    const struct {
        const wchar_t* locale;
        const wchar_t* title;
        const wchar_t* cancel;
    } cases[] = {{L"en-US", L"Vantrel", L"Cancel"}, {L"zh-CN", L"Vantrel 网络流量", L"取消"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        application.set_locale(c.locale);
        EXPECT_EQ(text(application, L"app.title"), c.title);
        EXPECT_EQ(text(application, L"scaffold.dialog.cancel"), c.cancel);
    }
}

TEST(StringTableTest, UnknownKeyComesBackAsItself) {
    EXPECT_EQ(text(context_for(L"zh-CN"), L"no.such.key"), L"no.such.key");
    EXPECT_EQ(text(context_for(L"en-US"), L"no.such.key"), L"no.such.key");
}

TEST(StringTableTest, BundleIsSharedByEveryCall) {
    EXPECT_EQ(shared_string_bundle().get(), shared_string_bundle().get());
}

TEST(StringTableTest, NormalizeLocaleMapsSimplifiedChineseTagsOnly) {
    const std::map<std::wstring, std::wstring> cases = {
        {L"zh_Hans_CN", L"zh-CN"}, {L"ZH-SG", L"zh-CN"}, {L"zh-CN", L"zh-CN"},
        {L"zh-hans", L"zh-CN"},    {L"zh-TW", L"en-US"}, {L"zh", L"en-US"},
        {L"fr-FR", L"en-US"},      {L"", L"en-US"},      {L"zh-hansx", L"en-US"},
    };
    for (const auto& [tag, locale] : cases) {
        EXPECT_EQ(normalize_locale(tag), locale) << tag;
    }
}

}  // namespace
}  // namespace vantrel::ui
