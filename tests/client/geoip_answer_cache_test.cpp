// The least-recently-used memory of GeoIP answers.
#include "client/geoip_answer_cache.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrel::geoip {
namespace {

std::string key_of(int index) {
    return "198.51.100." + std::to_string(index) + "|en";
}

IpLocationInfo answer_of(int index) {
    return {L"place " + std::to_wstring(index), L""};
}

TEST(GeoipAnswerCacheTest, FindsWhatWasStored) {
    GeoipAnswerCache cache;
    cache.insert(key_of(1), answer_of(1));

    ASSERT_NE(cache.find(key_of(1)), nullptr);
    EXPECT_EQ(*cache.find(key_of(1)), answer_of(1));
    EXPECT_EQ(cache.find(key_of(2)), nullptr);
}

TEST(GeoipAnswerCacheTest, UpperAndLowerCaseIpv6ShareOneEntry) {
    GeoipAnswerCache cache;
    cache.insert(answer_cache_key("2001:DB8::1", NameLanguage::english), {L"Examplia", L"Six Net"});

    const IpLocationInfo* found = cache.find(answer_cache_key("2001:db8::1", NameLanguage::english));

    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->location, L"Examplia");
    EXPECT_EQ(cache.size(), 1u);
}

TEST(GeoipAnswerCacheTest, EachLanguageHasItsOwnEntry) {
    GeoipAnswerCache cache;
    cache.insert(answer_cache_key("192.0.2.7", NameLanguage::chinese), {L"\u6E2F\u57CE", L""});

    EXPECT_EQ(cache.find(answer_cache_key("192.0.2.7", NameLanguage::english)), nullptr);
}

TEST(GeoipAnswerCacheTest, The4097thAnswerEvictsTheLeastRecentlyUsed) {
    GeoipAnswerCache cache;
    for (int index = 0; index < 4096; ++index) {
        cache.insert(key_of(index), answer_of(index));
    }
    ASSERT_NE(cache.find(key_of(0)), nullptr);  // now the most recently used; 1 is the oldest

    cache.insert(key_of(4096), answer_of(4096));

    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_EQ(cache.find(key_of(1)), nullptr);
    EXPECT_NE(cache.find(key_of(0)), nullptr);
    EXPECT_NE(cache.find(key_of(2)), nullptr);
    EXPECT_NE(cache.find(key_of(4096)), nullptr);
}

TEST(GeoipAnswerCacheTest, EvictedAnswerCanBeStoredAgain) {
    GeoipAnswerCache cache(2);
    cache.insert(key_of(1), answer_of(1));
    cache.insert(key_of(2), answer_of(2));
    cache.insert(key_of(3), answer_of(3));  // evicts 1
    ASSERT_EQ(cache.find(key_of(1)), nullptr);

    cache.insert(key_of(1), answer_of(1));  // evicts 2, the oldest now

    EXPECT_NE(cache.find(key_of(1)), nullptr);
    EXPECT_EQ(cache.find(key_of(2)), nullptr);
    EXPECT_NE(cache.find(key_of(3)), nullptr);
}

TEST(GeoipAnswerCacheTest, StoringAgainReplacesTheAnswerAndRenewsIt) {
    GeoipAnswerCache cache(2);
    cache.insert(key_of(1), answer_of(1));
    cache.insert(key_of(2), answer_of(2));
    cache.insert(key_of(1), answer_of(10));

    cache.insert(key_of(3), answer_of(3));  // 2 is the oldest now

    ASSERT_NE(cache.find(key_of(1)), nullptr);
    EXPECT_EQ(*cache.find(key_of(1)), answer_of(10));
    EXPECT_EQ(cache.find(key_of(2)), nullptr);
}

}  // namespace
}  // namespace vantrel::geoip
