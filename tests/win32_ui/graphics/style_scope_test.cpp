#include "win32_ui/graphics/style_scope.h"

#include <memory>

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

TEST(StyleScopeTest, LooksUpTheNearestScopeThatHoldsTheToken) {
    auto root = std::make_shared<StyleScope>();
    root->set_color(1, {1, 1, 1}).set_color(2, {2, 2, 2}).set_metric(10, 4.5f);
    auto child = std::make_shared<StyleScope>(root);
    child->set_color(2, {20, 20, 20});
    const StyleScope leaf(child);

    EXPECT_EQ(leaf.find_color(1), (Color{1, 1, 1}));     // from the root
    EXPECT_EQ(leaf.find_color(2), (Color{20, 20, 20}));  // the child overrides the root
    EXPECT_EQ(root->find_color(2), (Color{2, 2, 2}));
    EXPECT_EQ(leaf.find_metric(10), 4.5f);
    EXPECT_FALSE(leaf.find_color(10));  // colours and metrics are separate
    EXPECT_FALSE(leaf.find_metric(1));
    EXPECT_FALSE(leaf.find_color(99));  // the asker then uses its own default
}

TEST(StyleScopeTest, LaterSettingReplacesTheValue) {
    StyleScope scope;
    scope.set_metric(3, 1).set_metric(3, 2);
    EXPECT_EQ(scope.find_metric(3), 2.0f);
}

}  // namespace
}  // namespace win32_ui::ui::graphics
