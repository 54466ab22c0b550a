#include "base/unique_handle.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(UniqueHandleTest, OwnsARealEvent) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    EXPECT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST(UniqueHandleTest, FileOwnerTreatsInvalidHandleValueAsEmpty) {
    const UniqueFileHandle file(
        CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);
}

TEST(UniqueHandleTest, WindowOwnerDestroysTheWindow) {
    UniqueWindow window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(window);
    const HWND handle = window.get();
    EXPECT_TRUE(IsWindow(handle));
    window.reset();
    EXPECT_FALSE(IsWindow(handle));
}

}  // namespace
}  // namespace vantrel
