// vantrel_render_scene: draws a scene through create_canvas and the canvas into a memory DC
// and writes it to a PNG file, so a reviewer can look at what the canvas draws.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/com_apartment.h"
#include "support/graphics/dib_surface.h"
#include "support/render_scene/png_writer.h"
#include "support/render_scene/scenes.h"
#include "support/render_scene/surface_fonts.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/graphics/thread_graphics.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::ui::graphics;

constexpr const wchar_t* usage =
    L"Usage: vantrel_render_scene --out FILE.png [--backend gdi|d2d]\n"
    L"                            [--scene gallery|table|views|widgets|lazy-table|tree-table]\n"
    L"                            [--theme light|dark|high-contrast] [--rtl] [--width PIXELS] [--height PIXELS]\n";

constexpr int largest_side = 8192;

enum class Scene { gallery, table, views, widgets, lazy_table, tree_table };
enum class Theme { light, dark, high_contrast };

struct Options {
    bool gdi = true;
    Scene scene = Scene::gallery;
    Theme theme = Theme::light;
    bool right_to_left = false;  // the scenes laid out through views mirror
    std::wstring out;
    int width = 640;
    int height = 400;
};

std::optional<int> parse_side(std::wstring_view text) {
    int value = 0;
    for (const wchar_t digit : text) {
        if (digit < L'0' || digit > L'9' || value > largest_side) {
            return std::nullopt;
        }
        value = value * 10 + (digit - L'0');
    }
    if (text.empty() || value < 1 || value > largest_side) {
        return std::nullopt;
    }
    return value;
}

// Options of the command line; empty, with `error` set, when one is unknown or has a bad value.
std::optional<Options> parse_options(int argc, wchar_t** argv, std::wstring& error) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::wstring_view name = argv[i];
        if (name == L"--rtl") {
            options.right_to_left = true;
            --i;  // a switch without a value
            continue;
        }
        if (i + 1 >= argc) {
            error = L"Missing value after " + std::wstring(name);
            return std::nullopt;
        }
        const std::wstring_view value = argv[i + 1];
        bool valid = true;
        if (name == L"--backend") {
            valid = value == L"gdi" || value == L"d2d";
            options.gdi = value == L"gdi";
        } else if (name == L"--scene") {
            valid = value == L"gallery" || value == L"table" || value == L"views" || value == L"widgets" ||
                    value == L"lazy-table" || value == L"tree-table";
            options.scene = value == L"table"        ? Scene::table
                            : value == L"views"      ? Scene::views
                            : value == L"widgets"    ? Scene::widgets
                            : value == L"lazy-table" ? Scene::lazy_table
                            : value == L"tree-table" ? Scene::tree_table
                                                     : Scene::gallery;
        } else if (name == L"--theme") {
            valid = value == L"light" || value == L"dark" || value == L"high-contrast";
            options.theme = value == L"dark"            ? Theme::dark
                            : value == L"high-contrast" ? Theme::high_contrast
                                                        : Theme::light;
        } else if (name == L"--out") {
            options.out = value;
            valid = !value.empty();
        } else if (name == L"--width" || name == L"--height") {
            const std::optional<int> side = parse_side(value);
            valid = side.has_value();
            (name == L"--width" ? options.width : options.height) = side.value_or(0);
        } else {
            error = L"Unknown option " + std::wstring(name);
            return std::nullopt;
        }
        if (!valid) {
            error = L"Invalid value for " + std::wstring(name) + L": " + std::wstring(value);
            return std::nullopt;
        }
    }
    if (options.out.empty()) {
        error = L"--out is required";
        return std::nullopt;
    }
    return options;
}

int render(const Options& options) {
    const vantrel::ComApartment com;
    if (!com.usable()) {
        std::fwprintf(stderr, L"Cannot initialise COM\n");
        return 1;
    }
    const ThreadGraphicsScope graphics;  // releases the Direct2D target and caches before COM ends
    const SurfaceFonts fonts;
    const Palette palette = options.theme == Theme::dark            ? dark_palette(default_accent)
                            : options.theme == Theme::high_contrast ? high_contrast_scene_palette()
                                                                    : light_palette(default_accent);
    const RenderPalette render_palette = make_render_palette(palette);

    const testing::DibSurface surface(options.width, options.height, {0, 0, 0});
    std::unique_ptr<Canvas> canvas = create_canvas(options.gdi, surface.dc(), surface.rect(), fonts.handles());
    if (!canvas) {
        std::fwprintf(stderr, L"Cannot create a %ls canvas\n", options.gdi ? L"GDI" : L"Direct2D");
        return 1;
    }
    std::vector<Placement> placements;
    switch (options.scene) {
    case Scene::gallery: draw_gallery(*canvas, render_palette); break;
    case Scene::table: TableScene(render_palette, options.width).draw(*canvas); break;
    case Scene::views: draw_views(*canvas, render_palette); break;
    case Scene::widgets:
        placements = draw_widgets(*canvas, render_palette,
                                  {static_cast<float>(options.width), static_cast<float>(options.height)},
                                  options.right_to_left);
        break;
    case Scene::lazy_table:
        placements = draw_lazy_table(*canvas, render_palette,
                                     {static_cast<float>(options.width), static_cast<float>(options.height)},
                                     options.right_to_left);
        break;
    case Scene::tree_table:
        placements = draw_tree_table(*canvas, render_palette,
                                     {static_cast<float>(options.width), static_cast<float>(options.height)},
                                     options.right_to_left);
        break;
    }
    const bool drew = canvas->finish();
    const bool gdi = canvas->backend_kind() == CanvasBackend::gdi;
    canvas.reset();
    if (!drew) {
        std::fwprintf(stderr, L"The %ls frame did not complete\n", gdi ? L"GDI" : L"Direct2D");
        return 1;
    }
    std::wprintf(L"Drew the frame with %ls\n", gdi ? L"GDI" : L"Direct2D");
    for (const Placement& placed : placements) {
        std::wprintf(L"placed %ls %ld %ld %ld %ld\n", placed.name.c_str(), std::lround(placed.bounds.x),
                     std::lround(placed.bounds.y), std::lround(placed.bounds.width), std::lround(placed.bounds.height));
    }

    if (const HRESULT result = write_opaque_png(options.out, surface); FAILED(result)) {
        std::fwprintf(stderr, L"Cannot write %ls: HRESULT 0x%08lX\n", options.out.c_str(),
                      static_cast<unsigned long>(result));
        return 1;
    }
    std::wprintf(L"Wrote %ls (%d x %d)\n", options.out.c_str(), options.width, options.height);
    return 0;
}

}  // namespace
}  // namespace vantrel::render_scene

int wmain(int argc, wchar_t** argv) {
    using namespace vantrel::render_scene;
    std::wstring error;
    const std::optional<Options> options = parse_options(argc, argv, error);
    if (!options) {
        std::fwprintf(stderr, L"%ls\n%ls", error.c_str(), usage);
        return 2;
    }
    try {
        return render(*options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Render failed: %s\n", failure.what());
        return 1;
    }
}
