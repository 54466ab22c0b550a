#include "win32_ui/graphics/frame_renderer.h"

#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

TEST(FrameRendererTest, TriesDirect2dFirstAndGdiWhenItFails) {
    const struct {
        std::int32_t preference;
        std::vector<bool> answers;  // of the attempts in order
        FrameRenderResult expected;
        std::vector<bool> use_gdi;  // asked of the attempts in order
    } cases[] = {
        {2, {true}, {true, CanvasBackend::gdi, 1}, {true}},
        {2, {false}, {false, CanvasBackend::gdi, 1}, {true}},
        {0, {true}, {true, CanvasBackend::direct2d, 1}, {false}},
        {0, {false, true}, {true, CanvasBackend::gdi, 2}, {false, true}},
        {1, {false, true}, {true, CanvasBackend::gdi, 2}, {false, true}},
        {1, {false, false}, {false, CanvasBackend::gdi, 2}, {false, true}},
        {-5, {true}, {true, CanvasBackend::direct2d, 1}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference);
        std::vector<bool> asked;
        const FrameRenderResult result = render_with_fallback(c.preference, [&](bool use_gdi) {
            asked.push_back(use_gdi);
            return c.answers.at(asked.size() - 1);
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(asked, c.use_gdi);
    }
}

TEST(FrameRendererTest, WithoutAnAttemptNothingIsDrawn) {
    EXPECT_EQ(render_with_fallback(0, {}), (FrameRenderResult{false, CanvasBackend::gdi, 0}));
}

}  // namespace
}  // namespace win32_ui::ui::graphics
