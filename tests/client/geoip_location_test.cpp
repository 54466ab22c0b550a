// The pure rules of GeoIP answers: display text, language choice, names and cache keys.
#include "client/geoip_location.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::geoip {
namespace {

TEST(IpLocationInfoTest, DisplayTextShowsThePartsThatAreKnown) {
    struct Case {
        IpLocationInfo info;
        std::wstring display;
    };
    for (const Case& c : std::vector<Case>{
             {{L"Harbor Town, Examplia", L"AS64500 \u00B7 Example Net"},
              L"Harbor Town, Examplia \u00B7 AS64500 \u00B7 Example Net"},
             {{L"Examplia", L""}, L"Examplia"},
             {{L"", L"Doc Org"}, L"Doc Org"},
             {{L"", L""}, L""},
         }) {
        EXPECT_EQ(c.info.display_text(), c.display);
    }
}

TEST(GeoipLocationTest, ChineseOnlyForTagsBeginningWithZh) {
    struct Case {
        const wchar_t* language;
        NameLanguage expected;
    };
    for (const Case& c : std::vector<Case>{{L"zh-CN", NameLanguage::chinese},
                                           {L"zh", NameLanguage::chinese},
                                           {L"zh-TW", NameLanguage::chinese},
                                           {L"z", NameLanguage::english},
                                           {L"", NameLanguage::english},
                                           {L"ZH-CN", NameLanguage::english},
                                           {L"en-US", NameLanguage::english}}) {
        EXPECT_EQ(name_language(c.language), c.expected) << ::testing::PrintToString(std::wstring(c.language));
    }
}

TEST(GeoipLocationTest, EachLanguageFallsBackToTheOther) {
    const std::span<const char* const> chinese = name_candidates(NameLanguage::chinese);
    const std::span<const char* const> english = name_candidates(NameLanguage::english);

    EXPECT_EQ(std::vector<std::string>(chinese.begin(), chinese.end()),
              (std::vector<std::string>{"zh-CN", "zh", "en"}));
    EXPECT_EQ(std::vector<std::string>(english.begin(), english.end()),
              (std::vector<std::string>{"en-US", "en", "zh"}));
}

TEST(GeoipLocationTest, JoinsNamesThatAreNotEmptyOnce) {
    struct Case {
        std::vector<std::wstring> names;
        std::wstring joined;
    };
    for (const Case& c : std::vector<Case>{
             {{L"Harbor Town", L"North Shire", L"Examplia"}, L"Harbor Town, North Shire, Examplia"},
             {{L"Lionport", L"", L"Lionport"}, L"Lionport"},
             {{L"", L"", L"Examplia"}, L"Examplia"},
             {{L"Same", L"Same", L"Other"}, L"Same, Other"},
             {{L"", L"", L""}, L""},
         }) {
        EXPECT_EQ(join_distinct_names(c.names), c.joined);
    }
}

TEST(GeoipLocationTest, OrganizationTextNamesTheKnownParts) {
    EXPECT_EQ(organization_text(64500, L"Example Net"), L"AS64500 \u00B7 Example Net");
    EXPECT_EQ(organization_text(4294967295u, L""), L"AS4294967295");
    EXPECT_EQ(organization_text(0, L""), L"AS0");
    EXPECT_EQ(organization_text(std::nullopt, L"Doc Org"), L"Doc Org");
    EXPECT_EQ(organization_text(std::nullopt, L""), L"");
}

TEST(GeoipLocationTest, CacheKeyFoldsAsciiCapitalsAndNamesTheLanguage) {
    EXPECT_EQ(answer_cache_key("2001:DB8::ABCD", NameLanguage::english), "2001:db8::abcd|en");
    EXPECT_EQ(answer_cache_key("2001:db8::abcd", NameLanguage::chinese), "2001:db8::abcd|zh");
    EXPECT_EQ(answer_cache_key("\xC3\x84", NameLanguage::english), "\xC3\x84|en");  // only ASCII folds
}

}  // namespace
}  // namespace vantrel::geoip
