// View ids in a process that makes no other view: they start at 1 and follow construction.
#include <gtest/gtest.h>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {
namespace {

TEST(ViewIdTest, FirstViewOfTheProcessHasIdOneAndTheNextTwo) {
    const View first;
    const View second;
    EXPECT_EQ(first.id(), 1u);
    EXPECT_EQ(second.id(), 2u);
}

}  // namespace
}  // namespace win32_ui::modern
