#include "base/position_table.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Few distinct hashes, so that positions share long runs that wrap around the table's end.
std::uint64_t crowded_hash(std::uint32_t value) {
    return (value % 5) * 0x3F + 60;
}

TEST(PositionTableTest, FindsEachValueByWhatItsPositionHoldsThroughGrowth) {
    std::vector<std::uint32_t> values;
    const auto hash_of_position = [&values](std::uint32_t position) { return crowded_hash(values[position]); };
    PositionTable<decltype(hash_of_position)> table(4, hash_of_position);
    std::map<std::uint32_t, std::uint32_t> expected;  // value -> position
    std::mt19937 random(11);
    for (int step = 0; step < 5000; ++step) {
        const std::uint32_t value = random() % 700;
        const auto matches = [&values, value](std::uint32_t position) { return values[position] == value; };
        const auto [position, added] =
            table.insert(crowded_hash(value), static_cast<std::uint32_t>(values.size()), matches);
        const auto [known, inserted] = expected.try_emplace(value, static_cast<std::uint32_t>(values.size()));
        ASSERT_EQ(added, inserted) << value;
        ASSERT_EQ(position, known->second) << value;
        if (added) {
            values.push_back(value);
        }
        ASSERT_EQ(table.size(), expected.size());
    }
    for (std::uint32_t value = 0; value < 800; ++value) {
        const auto matches = [&values, value](std::uint32_t position) { return values[position] == value; };
        const auto found = expected.find(value);
        EXPECT_EQ(table.find(crowded_hash(value), matches),
                  found == expected.end() ? std::nullopt : std::optional(found->second))
            << value;
    }
}

TEST(PositionTableTest, AnEmptyTableFindsNothing) {
    const auto hash_of_position = [](std::uint32_t position) -> std::uint64_t { return position; };
    const PositionTable<decltype(hash_of_position)> table(0, hash_of_position);
    EXPECT_EQ(table.find(42, [](std::uint32_t) { return true; }), std::nullopt);
    EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace vantrel
