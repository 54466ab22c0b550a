#include "win32_ui/localization/plural_rules.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

using enum PluralCategory;

TEST(PluralRulesTest, CategoriesPerLanguage) {
    const struct {
        const wchar_t* locale;
        double count;
        PluralCategory expected;
    } cases[] = {
        {L"ar", 0, zero},     {L"ar", 1, one},      {L"ar", 2, two},     {L"ar", 103, few}, {L"ar", 111, many},
        {L"ar", 100, other},  {L"ar", 2.5, other},  {L"ar-EG", -1, one}, {L"ru", 1, one},   {L"ru", 21, one},
        {L"ru", 11, many},    {L"ru-RU", 3, few},   {L"ru", 13, many},   {L"ru", 5, many},  {L"ru", 1.5, other},
        {L"uk", 22, few},     {L"pl", 1, one},      {L"pl", 22, few},    {L"pl", 12, many}, {L"pl", 5, many},
        {L"pl", 21, many},    {L"pl", 1.5, other},  {L"cs", 1, one},     {L"cs", 3, few},   {L"cs", 5, other},
        {L"sk", 0, other},    {L"cs", 2.5, other},  {L"fr", 0, one},     {L"fr", 1, one},   {L"fr", 2, other},
        {L"fr", 1.5, other},  {L"en", 1, one},      {L"en", 0, other},   {L"en", -1, one},  {L"en", 2, other},
        {L"en", 1.5, other},  {L"zh-CN", 1, other}, {L"ja", 1, other},   {L"", 1, one},     {L"de-DE", 1, one},
        {L"ru", 1e19, other},  // beyond a 64-bit integer: not taken as whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.count);
        EXPECT_EQ(plural_category(c.locale, c.count), c.expected);
    }
}

TEST(PluralRulesTest, CountsThatAreNotFiniteAreOther) {
    for (const double count : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(plural_category(L"ar", count), other);
        EXPECT_EQ(plural_category(L"en", count), other);
    }
}

TEST(PluralRulesTest, CategoryNames) {
    EXPECT_EQ(plural_category_name(zero), L"zero");
    EXPECT_EQ(plural_category_name(few), L"few");
    EXPECT_EQ(plural_category_name(other), L"other");
    EXPECT_EQ(plural_category_name(static_cast<PluralCategory>(6)), L"other");
}

}  // namespace
}  // namespace win32_ui::modern
