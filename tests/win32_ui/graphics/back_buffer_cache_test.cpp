#include "win32_ui/graphics/back_buffer_cache.h"

#include <windows.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "support/graphics/dib_surface.h"
#include "support/graphics/fresh_thread.h"
#include "win32_ui/graphics/canvas_factory.h"

namespace win32_ui::ui::graphics {
namespace {

using vantrel::testing::DibSurface;
using vantrel::testing::on_fresh_thread;  // the cache is per thread: each test starts with it empty

std::unique_ptr<Canvas> frame(HDC dc, int width, int height) {
    return create_canvas(true, dc, {0, 0, width, height}, {});
}

struct WindowTraits {
    using pointer = HWND;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { DestroyWindow(value); }
};
using UniqueWindow = vantrel::UniqueResource<WindowTraits>;

UniqueWindow make_window() {
    static const ATOM window_class = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"VantrelBackBufferTestWindow";
        return RegisterClassW(&description);
    }();
    EXPECT_NE(window_class, 0);
    // Without one, GetDC(nullptr) would hand out the desktop's DC: callers assert on the window.
    return UniqueWindow(CreateWindowExW(0, L"VantrelBackBufferTestWindow", L"", WS_POPUP, 0, 0, 200, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
}

TEST(BackBufferCacheTest, GrowsTheBitmapOfOneTargetAndNeverShrinksIt) {
    on_fresh_thread([] {
        const DibSurface target(300, 100, {0, 0, 0});
        const struct {
            int width, height;
            PixelSize expected;
        } frames[] = {{100, 30, {128, 64}}, {150, 64, {192, 64}}, {10, 10, {192, 64}}, {200, 64, {288, 64}}};
        for (const auto& f : frames) {
            SCOPED_TRACE(testing::Message() << f.width << " x " << f.height);
            auto canvas = frame(target.dc(), f.width, f.height);
            ASSERT_NE(canvas, nullptr);
            auto entries = back_buffer_entries();
            EXPECT_EQ(entries[0].key_kind, BackBufferKeyKind::device_context);
            EXPECT_EQ(entries[0].size, f.expected);
            EXPECT_TRUE(entries[0].in_use);
            EXPECT_EQ(entries[1].key_kind, BackBufferKeyKind::none);  // the same entry every time
            EXPECT_TRUE(canvas->finish());
            EXPECT_FALSE(back_buffer_entries()[0].in_use);
        }
    });
}

TEST(BackBufferCacheTest, RefusesTheNinthOpenCanvas) {
    on_fresh_thread([] {
        const DibSurface target(50, 50, {0, 0, 0});
        std::vector<std::unique_ptr<Canvas>> open;
        for (int i = 0; i < 8; ++i) {
            open.push_back(frame(target.dc(), 50, 50));
            ASSERT_NE(open.back(), nullptr) << i;
        }
        for (const BackBufferEntryInfo& entry : back_buffer_entries()) {
            EXPECT_TRUE(entry.in_use);
        }
        EXPECT_EQ(frame(target.dc(), 50, 50), nullptr);
        open.pop_back();
        EXPECT_NE(frame(target.dc(), 50, 50), nullptr);  // a buffer given back serves again
    });
}

TEST(BackBufferCacheTest, LeastRecentlyUsedBufferServesANewTargetWhenNoneIsEmpty) {
    on_fresh_thread([] {
        std::vector<std::unique_ptr<DibSurface>> targets;
        for (int i = 0; i < 9; ++i) {
            targets.push_back(std::make_unique<DibSurface>(300, 100, Color{}));
        }
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(frame(targets[i]->dc(), 200, 70)->finish());  // one buffer each, 288 × 128
        }
        EXPECT_TRUE(frame(targets[1]->dc(), 10, 10)->finish());  // entry 0 is now the oldest
        EXPECT_TRUE(frame(targets[8]->dc(), 10, 10)->finish());
        const auto entries = back_buffer_entries();
        EXPECT_EQ(entries[0].size, (PixelSize{64, 64}));  // made again for the new target
        for (std::size_t i = 1; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].size, (PixelSize{288, 128})) << i;
        }
    });
}

TEST(BackBufferCacheTest, WindowTargetsAreKeyedByTheirWindow) {
    on_fresh_thread([] {
        UniqueWindow window = make_window();
        ASSERT_TRUE(window) << "CreateWindowExW failed: " << GetLastError();
        HDC dc = GetDC(window.get());
        ASSERT_NE(dc, nullptr);
        auto canvas = frame(dc, 200, 100);
        ASSERT_NE(canvas, nullptr);
        canvas->clear({10, 20, 30});
        EXPECT_TRUE(canvas->finish());
        canvas.reset();
        ReleaseDC(window.get(), dc);

        // A second DC of the same window finds the same buffer.
        dc = GetDC(window.get());
        EXPECT_TRUE(frame(dc, 200, 100)->finish());
        ReleaseDC(window.get(), dc);
        const auto entries = back_buffer_entries();
        EXPECT_EQ(entries[0].key_kind, BackBufferKeyKind::window);
        EXPECT_EQ(entries[0].size, (PixelSize{288, 128}));
        EXPECT_EQ(entries[1].key_kind, BackBufferKeyKind::none);
    });
}

TEST(BackBufferCacheTest, BufferOfADestroyedWindowIsFreedWhenTheNextIsSought) {
    on_fresh_thread([] {
        const DibSurface first(100, 100, {0, 0, 0});
        EXPECT_TRUE(frame(first.dc(), 100, 100)->finish());  // entry 0
        UniqueWindow window = make_window();
        ASSERT_TRUE(window) << "CreateWindowExW failed: " << GetLastError();
        HDC dc = GetDC(window.get());
        EXPECT_TRUE(frame(dc, 200, 100)->finish());  // entry 1
        ReleaseDC(window.get(), dc);
        EXPECT_EQ(back_buffer_entries()[1].key_kind, BackBufferKeyKind::window);
        window.reset();

        const DibSurface second(10, 10, {0, 0, 0});
        EXPECT_TRUE(frame(second.dc(), 10, 10)->finish());
        const auto entries = back_buffer_entries();
        EXPECT_EQ(entries[0].key_kind, BackBufferKeyKind::device_context);
        EXPECT_EQ(entries[0].size, (PixelSize{128, 128}));
        EXPECT_EQ(entries[1].key_kind, BackBufferKeyKind::device_context);  // freed, then taken
        EXPECT_EQ(entries[1].size, (PixelSize{64, 64}));
        EXPECT_EQ(entries[2].key_kind, BackBufferKeyKind::none);
    });
}

}  // namespace
}  // namespace win32_ui::ui::graphics
