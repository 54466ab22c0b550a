#include "agent/collection/sequence_window.h"

#include <cstdint>
#include <deque>
#include <random>
#include <set>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(SequenceWindowTest, RefusesANumberItHolds) {
    SequenceWindow window(8);
    EXPECT_TRUE(window.insert(5));
    EXPECT_FALSE(window.insert(5));
    EXPECT_TRUE(window.insert(6));
    EXPECT_EQ(window.size(), 2u);
}

TEST(SequenceWindowTest, ForgetsTheOldestNumberOnceFull) {
    SequenceWindow window(3);
    for (std::uint64_t sequence = 1; sequence <= 4; ++sequence) {
        ASSERT_TRUE(window.insert(sequence));
    }
    EXPECT_EQ(window.size(), 3u);
    EXPECT_TRUE(window.insert(1));  // left when 4 came
    EXPECT_FALSE(window.insert(4));
}

TEST(SequenceWindowTest, ClearForgetsEveryNumber) {
    SequenceWindow window(4);
    window.insert(1);
    window.insert(2);
    window.clear();
    EXPECT_EQ(window.size(), 0u);
    EXPECT_TRUE(window.insert(1));
    EXPECT_TRUE(window.insert(2));
}

// Runs of consecutive numbers mixed with scattered ones in a table of 128 slots: probe
// runs collide and wrap around, members are displaced and deletions must shift them back.
TEST(SequenceWindowTest, AgreesWithAPlainFifoSetOnCollidingNumbers) {
    constexpr std::size_t capacity = 50;
    SequenceWindow window(capacity);
    std::deque<std::uint64_t> fifo;
    std::set<std::uint64_t> members;
    std::mt19937_64 random(7);
    std::uint64_t counter = 1000;
    for (int step = 0; step < 200000; ++step) {
        const std::uint64_t sequence =
            random() % 2 == 0 ? ++counter % 600 + 1 : (random() % 40) * 128 + 126 + random() % 4;
        const bool expected = members.insert(sequence).second;
        if (expected) {
            fifo.push_back(sequence);
            if (fifo.size() > capacity) {
                members.erase(fifo.front());
                fifo.pop_front();
            }
        }
        ASSERT_EQ(window.insert(sequence), expected) << "step " << step;
    }
    EXPECT_EQ(window.size(), members.size());
}

}  // namespace
}  // namespace vantrel
