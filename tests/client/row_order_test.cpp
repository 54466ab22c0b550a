// Sorting rows through their numbers ends with every row in its place, whatever cycles
// the permutation has.
#include "client/row_order.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::client {
namespace {

TEST(RowOrderTest, AgreesWithASortOfTheRowsThemselves) {
    std::mt19937 random(7);
    for (const std::size_t count : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < count; ++i) {
            rows.push_back("row " + std::to_string(random() % 100000) + " #" + std::to_string(i));
        }
        std::vector<std::string> expected = rows;
        std::sort(expected.begin(), expected.end());
        sort_rows(rows, [](const std::string& left, const std::string& right) { return left < right; });
        EXPECT_EQ(rows, expected) << count << " rows";
    }
}

}  // namespace
}  // namespace vantrel::client
