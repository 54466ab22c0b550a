#include "win32_ui/graphics/thread_graphics.h"

#include <memory>

#include <gtest/gtest.h>

#include "support/graphics/canvas_test_values.h"
#include "support/graphics/dib_surface.h"
#include "support/graphics/fresh_thread.h"
#include "win32_ui/graphics/back_buffer_cache.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/directwrite_text.h"
#include "win32_ui/graphics/image.h"

namespace win32_ui::ui::graphics {
namespace {

using vantrel::testing::DibSurface;
using vantrel::testing::green;
using vantrel::testing::on_fresh_thread;
using vantrel::testing::solid_image;

// One frame of each back end with an image and a text, so that every cache holds something.
void draw_both_back_ends(const DibSurface& target, const Image& image) {
    for (const bool use_gdi : {false, true}) {
        const auto canvas = create_canvas(use_gdi, target.dc(), target.rect(), {});
        ASSERT_NE(canvas, nullptr) << use_gdi;
        canvas->draw_image(image, {0, 0, 8, 8}, 1, false);
        canvas->draw_text(L"Text", {0, 0, 16, 16}, {});
        ASSERT_TRUE(canvas->finish()) << use_gdi;
    }
}

TEST(ThreadGraphicsTest, ReleaseOnAWorkerThreadLeavesNothingForTheThreadsEnd) {
    on_fresh_thread([] {
        const DibSurface target(16, 16, {});
        draw_both_back_ends(target, solid_image(1, 1, green));
        const ThreadGraphicsStatistics drawn = thread_graphics_statistics();
        EXPECT_EQ(drawn.target_generation, 1u);
        EXPECT_EQ(drawn.bitmaps.entries, 1u);
        EXPECT_EQ(drawn.formats.entries, 1u);
        EXPECT_EQ(drawn.layouts.entries, 1u);

        EXPECT_TRUE(release_thread_graphics());
        EXPECT_EQ(ThreadGraphics::existing(), nullptr);
        const ThreadGraphicsStatistics released = thread_graphics_statistics();
        EXPECT_EQ(released.target_generation, 0u);
        EXPECT_EQ(released.bitmaps, CacheStatistics{});
        EXPECT_EQ(released.formats, CacheStatistics{});
        EXPECT_EQ(released.layouts, CacheStatistics{});
        EXPECT_TRUE(release_thread_graphics());  // nothing left: nothing to do
    });
}

TEST(ThreadGraphicsTest, ReleaseWaitsUntilNoFrameIsOpen) {
    on_fresh_thread([] {
        const DibSurface target(16, 16, {});
        for (const bool use_gdi : {false, true}) {
            SCOPED_TRACE(use_gdi);
            const auto canvas = create_canvas(use_gdi, target.dc(), target.rect(), {});
            ASSERT_NE(canvas, nullptr);
            EXPECT_FALSE(release_thread_graphics());
            EXPECT_NE(ThreadGraphics::existing(), nullptr);
            EXPECT_TRUE(canvas->finish());
            EXPECT_TRUE(release_thread_graphics());
        }
    });
}

TEST(ThreadGraphicsTest, AFrameAfterTheReleaseMakesANewState) {
    on_fresh_thread([] {
        const DibSurface target(16, 16, {});
        draw_both_back_ends(target, solid_image(1, 1, green));
        ASSERT_TRUE(release_thread_graphics());
        draw_both_back_ends(target, solid_image(1, 1, green));
        EXPECT_EQ(thread_graphics_statistics().target_generation, 1u);
        EXPECT_EQ(back_buffer_entries()[0].key_kind, BackBufferKeyKind::device_context);
    });  // the thread's end releases this one
}

}  // namespace
}  // namespace win32_ui::ui::graphics
