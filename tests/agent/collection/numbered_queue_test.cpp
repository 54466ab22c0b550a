#include "agent/collection/numbered_queue.h"

#include <cstdint>
#include <deque>
#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Grows past its first ring, wraps around, shrinks after a drain and grows again, and
// must keep every element under its number throughout, as a plain deque does.
TEST(NumberedQueueTest, KeepsEveryElementUnderItsNumberThroughGrowthAndShrinking) {
    NumberedQueue<std::wstring> queue;
    std::deque<std::wstring> expected;
    std::uint64_t first = 0;
    const auto check = [&] {
        ASSERT_EQ(queue.size(), expected.size());
        ASSERT_EQ(queue.first_number(), first);
        ASSERT_EQ(queue.end_number(), first + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(queue.holds(first + i));
            ASSERT_EQ(queue[first + i], expected[i]) << i;
        }
        EXPECT_FALSE(queue.holds(first + expected.size()));
        EXPECT_FALSE(queue.holds(no_queue_number));
        if (first != 0) {
            EXPECT_FALSE(queue.holds(first - 1));
        }
    };
    const struct {
        std::size_t pushes;
        std::size_t pops;
    } steps[] = {{50, 20}, {300, 0}, {0, 310}, {500, 100}, {0, 420}, {90, 0}};
    std::uint64_t next = 0;
    for (const auto& step : steps) {
        for (std::size_t i = 0; i < step.pushes; ++i, ++next) {
            const std::wstring value = L"element " + std::to_wstring(next);
            ASSERT_EQ(queue.push_back(value), next);
            expected.push_back(value);
        }
        for (std::size_t i = 0; i < step.pops; ++i) {
            ASSERT_EQ(queue.front(), expected.front());
            queue.pop_front();
            expected.pop_front();
            ++first;
        }
        check();
    }
}

}  // namespace
}  // namespace vantrel
