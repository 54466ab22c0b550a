// Sorting rows through their numbers ends with every row in its place, whatever cycles
// the permutation has; texts compare in plain byte order.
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

TEST(CompareTextTest, OrdersBytesUnsignedAndPrefixesFirst) {
    const struct {
        std::string left;
        std::string right;
        int expected;
    } cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"abcdefgh", "abcdefgh", 0},
        {"abcdefgh", "abcdefghi", -1},
        {"abcdefgz", "abcdefgh", 1},
        {"abcdefghijklmnoA", "abcdefghijklmnoB", -1},
        {"abcdefghijklmnopq", "abcdefghijklmnopQ", 1},
        {"a\x80", "a\x7f", 1},
        {"abcdefgh\x80", "abcdefgh\x01", 1},
        {"\x80"
         "bcdefgh",
         "abcdefgh", 1},
        {std::string("abc\0", 4), "abc", 1},
        {std::string("abcdefgh\0", 9), "abcdefgh\x01", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_text(c.left, c.right), c.expected) << c.left << " vs " << c.right;
        EXPECT_EQ(compare_text(c.right, c.left), -c.expected) << c.right << " vs " << c.left;
    }
}

}  // namespace
}  // namespace vantrel::client
