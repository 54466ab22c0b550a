// Measures the surface in a real 1280 × 800 window of about 500 views: layout passes cold (every
// measure misses), warm and of a new tree, whole frames with GDI and with Direct2D beside a frame that only
// clears, a wheel step, a semantics snapshot rebuild and a UI Automation refresh of the unchanged
// tree. Not a test: run it on demand under Xvfb
// (see docs/tools.md); it prints the median of each.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/platform/row_list.h"
#include "support/platform/test_window.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/graphics/thread_graphics.h"
#include "win32_ui/platform/semantics_automation_host.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/view_root.h"

namespace {

using namespace win32_ui;
using vantrel::testing::TestWindow;

constexpr int width = 1280;
constexpr int height = 800;
constexpr std::size_t rows = 167;  // three views a row and the column: 502 views
constexpr int warm_up = 3;

// Milliseconds of the median run of `action`, after a few that warm caches up.
double median_ms(int runs, const std::function<void()>& action) {
    std::vector<double> times;
    for (int run = -warm_up; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        action();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        if (run >= 0) {
            times.push_back(elapsed.count());
        }
    }
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

// Draws the whole client area now and fails loudly when the frame did not reach the window.
void paint_frame(modern::Surface& surface) {
    InvalidateRect(surface.window(), nullptr, FALSE);
    UpdateWindow(surface.window());
    if (!surface.last_frame().ok) {
        throw std::runtime_error("A frame was not drawn");
    }
}

int run(int runs) {
    const ui::graphics::ThreadGraphicsScope graphics;  // released before the process exits
    TestWindow window(width, height, L"Vantrel frame benchmark");
    modern::Surface surface;
    vantrel::testing::RowList list = vantrel::testing::make_row_list(rows);
    surface.set_content(std::move(list.content));
    if (!surface.attach(window.handle(), ui::graphics::light_palette(ui::graphics::default_accent))) {
        throw std::runtime_error("Cannot attach the surface");
    }
    std::printf("%zu views in a %d x %d window, %d runs each\n", list.view_count, width, height, runs);

    bool english = false;  // a new locale makes every measure miss, as a language switch does
    const double cold = median_ms(runs, [&] {
        english = !english;
        surface.set_locale(english ? L"en-US" : L"zh-CN");
    });
    const double warm = median_ms(runs, [&] { surface.relayout(); });
    // A new tree: its first layout pass with the old tree's destruction, built beforehand.
    std::vector<vantrel::testing::RowList> trees;
    for (int tree = 0; tree < warm_up + runs; ++tree) {
        trees.push_back(vantrel::testing::make_row_list(rows));
    }
    const double fresh = median_ms(runs, [&] {
        surface.set_content(std::move(trees.back().content));
        trees.pop_back();
    });
    std::printf("layout: cold %.2f ms (goal 4), warm %.2f ms (goal 1), a new tree %.2f ms\n", cold, warm, fresh);

    surface.set_backend_preference(ui::graphics::gdi_only_preference);
    const double gdi = median_ms(runs, [&] { paint_frame(surface); });
    std::printf("gdi frame: %.2f ms (goal 8 under Wine)\n", gdi);

    surface.set_backend_preference(0);
    const int direct2d_runs = std::max(1, runs / 5);  // Wine's DC render target copies the whole window
    const double direct2d = median_ms(direct2d_runs, [&] { paint_frame(surface); });
    if (surface.last_frame().backend != ui::graphics::CanvasBackend::direct2d) {
        throw std::runtime_error("Direct2D frames fell back to GDI");
    }

    double wheel_step = 0;
    {
        POINT middle{width / 2, height / 2};
        ClientToScreen(window.handle(), &middle);
        int notch = 0;
        wheel_step = median_ms(runs, [&] {
            // Down and up in turn, so that every step scrolls.
            const short delta = (notch++ % 2 == 0) ? -WHEEL_DELTA : WHEEL_DELTA;
            SendMessageW(window.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)),
                         MAKELPARAM(middle.x, middle.y));
        });
    }

    modern::ViewRoot& root = surface.view_root();
    surface.set_accessibility_host(nullptr);  // the snapshot alone
    const double snapshot = median_ms(runs, [&] {
        root.semantics_changed();
        root.semantics_snapshot();
    });
    // The surface's UI Automation host refreshes on every semantics change: snapshot, flatten
    // and compare with the last copy. Nothing differs, so nothing is raised.
    surface.set_accessibility_host(std::make_unique<platform::windows::accessibility::SemanticsAutomationHost>());
    const double automation_refresh = median_ms(runs, [&] { root.semantics_changed(); });

    surface.set_content(std::make_unique<modern::View>());  // nothing to draw: the frame only clears
    const double clear_only = median_ms(direct2d_runs, [&] { paint_frame(surface); });
    std::printf("d2d frame: %.2f ms, clear-only %.2f ms, frame minus clear-only %.2f ms (goal 8 on Windows hardware)\n",
                direct2d, clear_only, direct2d - clear_only);
    std::printf("wheel step: %.2f ms (goal 4)\n", wheel_step);
    std::printf("snapshot rebuild: %.2f ms (goal 1)\n", snapshot);
    std::printf("automation refresh: %.2f ms (goal 1)\n", automation_refresh);
    std::fflush(stdout);
    surface.detach();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 50;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
    }
    if ((argc != 1 && argc != 3) || runs < 1) {
        std::fprintf(stderr, "Usage: vantrel_frame_benchmark [--runs N]   (N at least 1, default 50)\n");
        return 2;
    }
    try {
        return run(runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_frame_benchmark: %s\n", error.what());
        return 1;
    }
}
