#include "win32_ui/graphics/lru_cache.h"

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

using Cache = LruCache<int>;

bool holds(Cache& cache, int value) {
    return cache.find([value](int entry) { return entry == value; }) != nullptr;
}

TEST(LruCacheTest, CountsHitsAndMissesAndRefreshesAHit) {
    Cache cache(3);
    EXPECT_FALSE(holds(cache, 1));
    cache.insert(1, 0);
    cache.insert(2, 0);
    cache.insert(3, 0);
    EXPECT_TRUE(holds(cache, 1));  // 2 is now the least recently used
    cache.insert(4, 0);
    EXPECT_FALSE(holds(cache, 2));
    EXPECT_TRUE(holds(cache, 1));
    EXPECT_TRUE(holds(cache, 3));
    EXPECT_TRUE(holds(cache, 4));
    EXPECT_EQ(cache.statistics(), (CacheStatistics{3, 4, 2, 0}));
}

TEST(LruCacheTest, ForgetsTheLeastRecentlyUsedUntilTheWeightFits) {
    Cache cache(10, 100);
    cache.insert(1, 40);
    cache.insert(2, 40);
    cache.insert(3, 10);
    EXPECT_TRUE(holds(cache, 1));
    cache.insert(4, 60);  // 2 (40) goes, then 3 (10): 1 and 4 weigh exactly the bound
    EXPECT_FALSE(holds(cache, 2));
    EXPECT_FALSE(holds(cache, 3));
    EXPECT_EQ(cache.statistics().entries, 2u);
    EXPECT_EQ(cache.statistics().weight, 100u);
}

TEST(LruCacheTest, AdmitsUpToItsWeightBoundOnly) {
    const Cache cache(10, 100);
    EXPECT_TRUE(cache.admits(100));
    EXPECT_FALSE(cache.admits(101));
    EXPECT_TRUE(Cache(10).admits(Cache::unbounded));
}

TEST(LruCacheTest, ClearForgetsEntriesButKeepsTheCounts) {
    Cache cache(4, 100);
    cache.insert(1, 30);
    EXPECT_TRUE(holds(cache, 1));
    cache.clear();
    EXPECT_FALSE(holds(cache, 1));
    EXPECT_EQ(cache.statistics(), (CacheStatistics{0, 1, 1, 0}));
}

}  // namespace
}  // namespace win32_ui::ui::graphics
