#include "base/stable_hash.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// These values are persisted (row keys, policy ids, icon-cache names): a change of
// the algorithm breaks stored data, so they are pinned here.
TEST(StableHashTest, EmptyInputIsTheBasis) {
    EXPECT_EQ(StableHash().value(), 0x14650fb0739d0383ULL);
    EXPECT_EQ(stable_key_hash(""), 0x14650fb0739d0383ULL);
}

TEST(StableHashTest, BytesOfAbc) {
    EXPECT_EQ(stable_key_hash("abc"), 0xe16801510db89efdULL);
}

TEST(StableHashTest, HighBytesStepAsUnsigned) {
    StableHash signed_char;
    signed_char.add_bytes("\xff");
    StableHash unit;
    unit.add(0xff);
    EXPECT_EQ(signed_char.value(), unit.value());
}

TEST(StableHashTest, IconCacheNameFromCodeUnitsSizeAndTime) {
    StableHash hash;
    hash.add_code_units(L"abc");
    hash.add(0);                                         // file size
    EXPECT_EQ(hash.value() ^ 0, 0xbc5939ba50b627e7ULL);  // last-write time xored in without a step
}

TEST(StableHashTest, CodeUnitsStepWholeUnits) {
    StableHash wide;
    wide.add_code_units(L"\u4e2d");
    StableHash unit;
    unit.add(0x4e2d);
    EXPECT_EQ(wide.value(), unit.value());
}

}  // namespace
}  // namespace vantrel
