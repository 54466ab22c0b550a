#include "base/unique_resource.h"

#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct FakeTraits {
    using pointer = int;
    static inline std::vector<int> closed;
    static pointer invalid() noexcept { return -1; }
    static void close(pointer value) noexcept { closed.push_back(value); }
};
using FakeHandle = UniqueResource<FakeTraits>;

class UniqueResourceTest : public ::testing::Test {
protected:
    void SetUp() override { FakeTraits::closed.clear(); }
};

TEST_F(UniqueResourceTest, ClosesOnceWhenDestroyed) {
    {
        FakeHandle handle(7);
        EXPECT_TRUE(handle);
    }
    EXPECT_EQ(FakeTraits::closed, std::vector<int>{7});
}

TEST_F(UniqueResourceTest, InvalidValueIsNeverClosed) {
    {
        FakeHandle handle;
        EXPECT_FALSE(handle);
    }
    EXPECT_TRUE(FakeTraits::closed.empty());
}

TEST_F(UniqueResourceTest, MoveTransfersOwnership) {
    FakeHandle first(1);
    FakeHandle second(std::move(first));
    EXPECT_FALSE(first);
    FakeHandle third(3);
    third = std::move(second);  // closes 3, takes 1
    EXPECT_EQ(FakeTraits::closed, std::vector<int>{3});
    EXPECT_EQ(third.get(), 1);
}

TEST_F(UniqueResourceTest, ReleaseGivesUpWithoutClosingAndPutResets) {
    FakeHandle handle(4);
    EXPECT_EQ(handle.release(), 4);
    handle.reset(5);
    *handle.put() = 6;  // closes 5 first
    EXPECT_EQ(FakeTraits::closed, std::vector<int>{5});
    EXPECT_EQ(handle.get(), 6);
}

}  // namespace
}  // namespace vantrel
