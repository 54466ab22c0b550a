// Measures a frame of the table scene at 1280 × 800 through each back end, beside a frame that
// only clears, and how often warm Direct2D frames find their formats, layouts and bitmaps in
// the caches. Not a test: run it on demand under Xvfb (see docs/tools.md); it prints its figures.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "support/graphics/dib_surface.h"
#include "support/render_scene/scenes.h"
#include "support/render_scene/surface_fonts.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/graphics/thread_graphics.h"

namespace {

using namespace win32_ui::ui::graphics;
using vantrel::render_scene::SurfaceFonts;
using vantrel::render_scene::TableScene;
using vantrel::testing::DibSurface;

constexpr int width = 1280;
constexpr int height = 800;
constexpr int warm_up_frames = 3;

// Frame times in milliseconds, and the caches as the warm frames found and left them.
struct FrameRun {
    double median = 0;
    double p90 = 0;  // nearest rank
    ThreadGraphicsStatistics warm;
    ThreadGraphicsStatistics end;
};

double nearest_rank(const std::vector<double>& sorted, double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Times whole frames, from create_canvas to the end of finish, after a few that warm the
// caches up; throws when a frame fails.
FrameRun time_frames(bool use_gdi, const DibSurface& surface, const SurfaceFonts& fonts, int frames,
                     const std::function<void(Canvas&)>& draw) {
    FrameRun run;
    std::vector<double> times;
    for (int frame = -warm_up_frames; frame < frames; ++frame) {
        if (frame == 0) {
            run.warm = thread_graphics_statistics();
        }
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Canvas> canvas = create_canvas(use_gdi, surface.dc(), surface.rect(), fonts.handles());
        if (!canvas) {
            throw std::runtime_error(use_gdi ? "Cannot create a GDI canvas" : "Cannot create a Direct2D canvas");
        }
        draw(*canvas);
        if (!canvas->finish()) {
            throw std::runtime_error("A frame did not complete");
        }
        canvas.reset();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        if (frame >= 0) {
            times.push_back(elapsed.count());
        }
    }
    run.end = thread_graphics_statistics();
    std::sort(times.begin(), times.end());
    run.median = nearest_rank(times, 0.5);
    run.p90 = nearest_rank(times, 0.9);
    return run;
}

double hit_share(const CacheStatistics& before, const CacheStatistics& after) {
    const double hits = static_cast<double>(after.hits - before.hits);
    const double lookups = hits + static_cast<double>(after.misses - before.misses);
    return lookups == 0 ? 100 : 100 * hits / lookups;
}

int run(int frames) {
    const ThreadGraphicsScope graphics;  // released before the process exits
    const SurfaceFonts fonts;
    const RenderPalette palette = make_render_palette(light_palette(default_accent));
    const TableScene table(palette, width);
    const DibSurface surface(width, height, {});
    const auto draw_table = [&table](Canvas& canvas) { table.draw(canvas); };
    const auto clear_only = [&palette](Canvas& canvas) { canvas.clear(palette.color(PaletteColor::window)); };

    for (const bool use_gdi : {true, false}) {
        const FrameRun clear = time_frames(use_gdi, surface, fonts, frames, clear_only);
        const FrameRun scene = time_frames(use_gdi, surface, fonts, frames, draw_table);
        std::printf("%s: median %.1f ms, p90 %.1f ms, clear-only %.1f ms", use_gdi ? "gdi" : "d2d", scene.median,
                    scene.p90, clear.median);
        if (!use_gdi) {
            std::printf(", format hits %.1f%%, layout hits %.1f%%, bitmap hits %.1f%%",
                        hit_share(scene.warm.formats, scene.end.formats),
                        hit_share(scene.warm.layouts, scene.end.layouts),
                        hit_share(scene.warm.bitmaps, scene.end.bitmaps));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 100;
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) {
        frames = std::atoi(argv[2]);
    }
    if ((argc != 1 && argc != 3) || frames < 1) {
        std::fprintf(stderr, "Usage: vantrel_canvas_benchmark [--frames N]   (N at least 1, default 100)\n");
        return 2;
    }
    try {
        return run(frames);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Benchmark failed: %s\n", failure.what());
        return 1;
    }
}
