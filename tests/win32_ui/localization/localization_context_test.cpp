#include "win32_ui/localization/localization_context.h"

#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

LocalizedText plural(std::wstring key, double count, std::vector<std::wstring> arguments = {}) {
    return {LocalizedTextKind::plural_key, std::move(key), std::move(arguments), count, {}};
}

// Answers numbers as "<locale>|<value>|<min>|<max>|<grouping>" so a test sees what it was asked.
class EchoFormatter : public LocaleFormatter {
public:
    std::wstring format_number(std::wstring_view locale, double value, NumberFormatOptions options) const override {
        return std::wstring(locale) + L"|" + std::to_wstring(static_cast<int>(value)) + L"|" +
               std::to_wstring(options.min_fraction_digits) + L"|" + std::to_wstring(options.max_fraction_digits) +
               L"|" + (options.grouping ? L"grouped" : L"plain");
    }
    std::wstring format_percent(std::wstring_view, double, NumberFormatOptions) const override { return {}; }
    std::wstring format_date(std::wstring_view, CalendarDate, DateStyle) const override { return {}; }
    std::wstring format_time(std::wstring_view, ClockTime, TimeFormatOptions) const override { return {}; }
};

std::shared_ptr<const ResourceBundle> desktop_bundle() {
    return std::make_shared<const ResourceBundle>(
        std::vector<ResourceEntry>{{L"en-US", L"greeting", L"Hello, {0}"},
                                   {L"zh", L"greeting", L"你好, {0}"},
                                   {L"en-US", L"english.only", L"English"},
                                   {L"en-US", L"files.one", L"{count} file"},
                                   {L"en-US", L"files.other", L"{count} files in {0}"}},
        L"en-US");
}

TEST(LocalizationContextTest, KeysResolveAlongTheLocaleChainWithArguments) {
    LocalizationContext context(L"zh-CN");
    context.set_bundle(desktop_bundle());
    EXPECT_EQ(context.resolve(LocalizedText::key(L"greeting", {L"Ada"})), L"你好, Ada");
    EXPECT_EQ(context.resolve(LocalizedText::key(L"english.only")), L"English");
    context.set_locale(L"en-GB");
    EXPECT_EQ(context.resolve(LocalizedText::key(L"greeting", {L"Ada"})), L"Hello, Ada");
}

TEST(LocalizationContextTest, ArgumentsAreSubstitutedOnceEvenWhenTheyHoldPlaceholders) {
    LocalizationContext context(L"en-US");
    context.set_bundle(
        std::make_shared<const ResourceBundle>(std::vector<ResourceEntry>{{L"en", L"pair", L"{0} and {1}"}}, L"en"));
    EXPECT_EQ(context.resolve(LocalizedText::key(L"pair", {L"x{1}", L"y"})), L"x{1} and y");
    EXPECT_EQ(context.resolve(LocalizedText::key(L"pair", {L"C:\\{1}\\app.exe", L"host"})),
              L"C:\\{1}\\app.exe and host");
}

TEST(LocalizationContextTest, MissingKeysFallToTheProviderThenToTheKey) {
    LocalizationContext without_provider(L"en-US");
    EXPECT_EQ(without_provider.resolve(LocalizedText::key(L"missing {0}", {L"a"})), L"missing a");

    LocalizationContext with_provider(L"en-US",
                                      [](std::wstring_view key) { return L"<" + std::wstring(key) + L" {0}>"; });
    with_provider.set_bundle(desktop_bundle());
    EXPECT_EQ(with_provider.resolve(LocalizedText::key(L"missing", {L"a"})), L"<missing a>");
    EXPECT_EQ(with_provider.resolve(LocalizedText::key(L"{count}")), L"<{count} {0}>");
}

TEST(LocalizationContextTest, LiteralsShowTheirTextWithArgumentsButNoCount) {
    LocalizationContext context(L"en-US", [](std::wstring_view) { return std::wstring(L"provided"); });
    context.set_bundle(desktop_bundle());
    EXPECT_EQ(context.resolve(LocalizedText::literal(L"greeting")), L"greeting");
    EXPECT_EQ(context.resolve({LocalizedTextKind::literal, L"{0} {count}", {L"a"}, 3, {}}), L"a {count}");
    EXPECT_EQ(context.resolve({static_cast<LocalizedTextKind>(9), L"english.only", {}, 0, {}}), L"English");
}

TEST(LocalizationContextTest, AJoinedTextResolvesEachPartInTheCurrentLocale) {
    LocalizationContext context(L"en-US");
    context.set_bundle(desktop_bundle());
    const LocalizedText joined = LocalizedText::joined(
        {LocalizedText::key(L"greeting", {L"Ada"}), LocalizedText::literal(L"\n\n"),
         LocalizedText::key(L"english.only"), LocalizedText::joined({LocalizedText::literal(L" 1.0.3")})});
    EXPECT_EQ(context.resolve(joined), L"Hello, Ada\n\nEnglish 1.0.3");
    context.set_locale(L"zh-CN");
    EXPECT_EQ(context.resolve(joined), L"你好, Ada\n\nEnglish 1.0.3");
    EXPECT_EQ(context.resolve(LocalizedText::joined({})), L"");
}

TEST(LocalizationContextTest, PluralKeysPickTheFormAndFormatTheCount) {
    LocalizationContext context(L"en-US");
    context.set_bundle(desktop_bundle());
    EXPECT_EQ(context.resolve(plural(L"files", 1)), L"1 file");
    EXPECT_EQ(context.resolve(plural(L"files", 2.5, {L"C:\\"})), L"2.5 files in C:\\");
    EXPECT_EQ(context.resolve(plural(L"files", 1000, {L"{count}"})), L"1000 files in {count}");
    EXPECT_EQ(context.resolve(plural(L"files", nan, {L"x"})), L" files in x");
}

TEST(LocalizationContextTest, UnresolvedPluralKeysAskTheProvidersInOrder) {
    LocalizationContext context(L"ru-RU");
    EXPECT_EQ(context.resolve(plural(L"{count} items", 5)), L"5 items");

    std::wstring asked;
    context.set_missing_key_provider([&](std::wstring_view key) {
        asked = key;
        return std::wstring(L"missing");
    });
    EXPECT_EQ(context.resolve(plural(L"k", 3)), L"missing");
    EXPECT_EQ(asked, L"k.few");

    context.set_plural_provider([](std::wstring_view key, PluralCategory category) {
        return std::wstring(key) + L"/" + std::wstring(plural_category_name(category)) + L"/{count}";
    });
    EXPECT_EQ(context.resolve(plural(L"k", 5)), L"k/many/5");
}

TEST(LocalizationContextTest, CountWithoutFormatterIsPlainDigits) {
    const LocalizationContext context(L"en-US");
    const struct {
        double count;
        NumberFormatOptions options;
        const wchar_t* expected;
    } cases[] = {
        {2.5, count_format_options, L"2.5"},
        {1000, count_format_options, L"1000"},
        {0.1, count_format_options, L"0.1"},
        {-3, count_format_options, L"-3"},
        {1.5, {2, 2, true}, L"1.50"},
        {1.5, {2, 0, false}, L"1.50"},  // the maximum is raised to the minimum
        {1.04, {0, 1, false}, L"1"},
        {nan, count_format_options, L""},
        {std::numeric_limits<double>::infinity(), count_format_options, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(context.format_count(c.count, c.options), c.expected);
    }
}

TEST(LocalizationContextTest, CountGoesThroughTheInstalledFormatter) {
    LocalizationContext context(L"fr-FR");
    context.set_formatter(std::make_shared<const EchoFormatter>());
    EXPECT_EQ(context.format_count(12, {2, 1, false}), L"fr-FR|12|2|2|plain");
    EXPECT_EQ(context.resolve(plural(L"{count}", 3)), L"fr-FR|3|0|15|grouped");
}

TEST(LocalizationContextTest, RevisionCountsEveryEffectiveChange) {
    LocalizationContext context(L"zh-CN");
    EXPECT_EQ(context.revision(), 1u);
    context.set_locale(L"zh-CN");
    EXPECT_EQ(context.revision(), 1u);
    context.set_locale(L"zh-cn");  // case matters
    EXPECT_EQ(context.revision(), 2u);

    const auto bundle = desktop_bundle();
    context.set_bundle(bundle);
    context.set_bundle(bundle);
    EXPECT_EQ(context.revision(), 3u);
    EXPECT_EQ(context.bundle(), bundle);

    const auto formatter = std::make_shared<const EchoFormatter>();
    EXPECT_FALSE(context.has_formatter());
    context.set_formatter(formatter);
    context.set_formatter(formatter);
    EXPECT_TRUE(context.has_formatter());
    EXPECT_EQ(context.revision(), 4u);

    context.set_missing_key_provider(nullptr);
    context.set_missing_key_provider(nullptr);
    EXPECT_EQ(context.revision(), 6u);
}

TEST(LocalizationContextTest, DirectionFollowsTheLanguage) {
    EXPECT_TRUE(LocalizationContext(L"he-IL").is_right_to_left());
    EXPECT_TRUE(LocalizationContext(L"fa_IR").is_right_to_left());
    EXPECT_FALSE(LocalizationContext(L"en-US").is_right_to_left());
    EXPECT_FALSE(LocalizationContext(L"").is_right_to_left());
}

TEST(LocalizationContextTest, ContextIsMoveAssignable) {
    LocalizationContext context(L"en-US");
    context = LocalizationContext(L"zh-CN");
    EXPECT_EQ(context.locale(), L"zh-CN");
    EXPECT_EQ(context.plural_category(1), PluralCategory::other);
}

}  // namespace
}  // namespace win32_ui::modern
