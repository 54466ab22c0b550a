#include "base/open_hash_map.h"

#include <cstdint>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Few distinct hashes, so that keys share long runs that wrap around the table's end,
// which is where moving entries back into a removed key's gap can go wrong.
struct CrowdedHash {
    std::size_t operator()(std::uint32_t key) const noexcept { return (key % 5) * 0x3F + 60; }
};

TEST(OpenHashMapTest, AgreesWithAnOrderedMapThroughInsertionsAndRemovals) {
    OpenHashMap<std::uint32_t, std::uint64_t, CrowdedHash> map;
    std::map<std::uint32_t, std::uint64_t> expected;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t key = random() % 150;
        if (random() % 3 == 0) {
            map.erase(key);
            expected.erase(key);
        } else {
            const auto [value, added] = map.try_emplace(key, step);
            const auto [position, inserted] = expected.try_emplace(key, step);
            ASSERT_EQ(added, inserted);
            ASSERT_EQ(*value, position->second);
            *value += 1;
            position->second += 1;
        }
        ASSERT_EQ(map.size(), expected.size());
    }
    for (std::uint32_t key = 0; key < 150; ++key) {
        const std::uint64_t* value = map.find(key);
        const auto position = expected.find(key);
        ASSERT_EQ(value != nullptr, position != expected.end()) << key;
        if (value != nullptr) {
            EXPECT_EQ(*value, position->second) << key;
        }
    }
}

// A burst of keys grows the table; removing nearly all of them shrinks it again step by
// step, and the few keys left must stay found throughout.
TEST(OpenHashMapTest, KeepsTheRemainingKeysWhileShrinkingAfterABurst) {
    OpenHashMap<std::uint32_t, std::uint64_t, CrowdedHash> map;
    for (std::uint32_t key = 0; key < 2000; ++key) {
        map.try_emplace(key, key * 3);
    }
    for (std::uint32_t key = 0; key < 2000; ++key) {
        if (key % 400 != 7) {
            map.erase(key);
        }
    }
    ASSERT_EQ(map.size(), 5u);
    for (std::uint32_t key = 0; key < 2000; ++key) {
        const std::uint64_t* value = map.find(key);
        ASSERT_EQ(value != nullptr, key % 400 == 7) << key;
        if (value != nullptr) {
            EXPECT_EQ(*value, key * 3u);
        }
    }
}

// Removing many keys in one pass over crowded runs that wrap around the table's end:
// entries moved back into a gap must still be looked at, and none skipped or lost.
TEST(OpenHashMapTest, EraseIfRemovesExactlyTheChosenEntries) {
    for (const std::uint32_t divisor : {1u, 2u, 3u, 7u}) {
        OpenHashMap<std::uint32_t, std::uint64_t, CrowdedHash> map;
        for (std::uint32_t key = 0; key < 500; ++key) {
            map.try_emplace(key, key * 3);
        }
        map.erase_if([&](std::uint32_t key, std::uint64_t value) { return value % divisor == 0 && key != 250; });
        std::size_t kept_count = 0;
        for (std::uint32_t key = 0; key < 500; ++key) {
            const std::uint64_t* value = map.find(key);
            const bool kept = (key * 3) % divisor != 0 || key == 250;
            kept_count += kept ? 1 : 0;
            ASSERT_EQ(value != nullptr, kept) << divisor << " " << key;
            if (value != nullptr) {
                EXPECT_EQ(*value, key * 3u);
            }
        }
        EXPECT_EQ(map.size(), kept_count);
    }
}

// Reserving room rehashes the keys already held, and never shrinks the table below them.
TEST(OpenHashMapTest, ReserveKeepsEveryKey) {
    OpenHashMap<std::uint32_t, std::uint64_t, CrowdedHash> map;
    map.reserve(0);
    for (std::uint32_t key = 0; key < 100; ++key) {
        map.try_emplace(key, key * 3);
    }
    map.reserve(10);
    map.reserve(3000);
    for (std::uint32_t key = 100; key < 3000; ++key) {
        map.try_emplace(key, key * 3);
    }
    ASSERT_EQ(map.size(), 3000u);
    for (std::uint32_t key = 0; key < 3000; ++key) {
        const std::uint64_t* value = map.find(key);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(*value, key * 3u);
    }
}

TEST(OpenHashMapTest, EmptyMapFindsAndRemovesNothing) {
    OpenHashMap<std::uint32_t, std::uint64_t, CrowdedHash> map;
    EXPECT_EQ(map.find(3), nullptr);
    map.erase(3);
    map.erase_if([](std::uint32_t, std::uint64_t) { return true; });
    EXPECT_EQ(map.size(), 0u);
}

}  // namespace
}  // namespace vantrel
