// Copies what the screen shows of a top-level window's client area into a PNG file, once or
// every few seconds while the window exists (see the README); not part of the product.
//
//   vantrel_window_capture.exe <title>[|<title>...] <png> [seconds]
//
// Titles joined by "|" name one window by any of them, such as a window's title in each of its
// languages.
// The screen is all there is to copy from under Wine, so a capture waits until the window has
// painted (its client area holds more than one colour) and is not covered by another window;
// a repeated capture skips a moment in which it is covered instead of copying the cover.
// Exit code 1 when no visible window of such a title appears within 10 s or a capture fails.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"

namespace {

constexpr std::chrono::seconds appearance_limit{10};

std::vector<std::wstring> titles_of(const std::wstring& joined) {
    std::vector<std::wstring> titles;
    for (std::size_t start = 0;;) {
        const std::size_t end = joined.find(L'|', start);
        titles.push_back(joined.substr(start, end - start));
        if (end == std::wstring::npos) {
            return titles;
        }
        start = end + 1;
    }
}

HWND wait_for_window(const std::vector<std::wstring>& titles) {
    const auto deadline = std::chrono::steady_clock::now() + appearance_limit;
    for (;;) {
        for (const std::wstring& title : titles) {
            const HWND window = FindWindowW(nullptr, title.c_str());
            if (window != nullptr && IsWindowVisible(window)) {
                return window;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return nullptr;
        }
        Sleep(100);
    }
}

// Whether a visible top-level window above this one in the z-order overlaps its client area.
bool covered(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    for (HWND above = GetWindow(window, GW_HWNDPREV); above != nullptr; above = GetWindow(above, GW_HWNDPREV)) {
        RECT bounds{};
        RECT overlap{};
        if (IsWindowVisible(above) && GetWindowRect(above, &bounds) && IntersectRect(&overlap, &bounds, &client)) {
            return true;
        }
    }
    return false;
}

// A window that has not painted yet reads as one flat colour (black under Xvfb).
bool painted(const vantrel::testing::DibSurface& surface) {
    const auto pixels = surface.pixels();
    return std::ranges::any_of(pixels, [first = pixels.front()](std::uint32_t pixel) { return pixel != first; });
}

// Waits (up to the appearance limit) until the window is uncovered and painted, then writes it;
// past the limit it writes what the screen shows, with a warning.
std::unique_ptr<vantrel::testing::DibSurface> settled_picture(HWND window) {
    const auto deadline = std::chrono::steady_clock::now() + appearance_limit;
    for (;;) {
        const bool uncovered = !covered(window);
        auto surface = vantrel::testing::capture_client_area(window);
        if (uncovered && painted(*surface)) {
            return surface;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fputs(uncovered ? "vantrel_window_capture: the window shows one colour only\n"
                                 : "vantrel_window_capture: another window covers the window\n",
                       stderr);
            return surface;
        }
        Sleep(100);
    }
}

// Written beside the target first and then moved over it, so a viewer never reads half a file.
bool write(const vantrel::testing::DibSurface& surface, const std::wstring& png) {
    const std::wstring partial = png + L".partial";
    if (FAILED(vantrel::render_scene::write_opaque_png(partial, surface))) {
        return false;
    }
    return MoveFileExW(partial.c_str(), png.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::optional<int> parse_seconds(const std::wstring& text) {
    const std::string narrow = vantrel::utf16_to_utf8(text);
    int value = 0;
    const auto parsed = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != narrow.data() + narrow.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: vantrel_window_capture.exe <title>[|<title>...] <png> [seconds]\n", stderr);
        return 2;
    }
    std::optional<int> period;
    if (argc == 4 && !(period = parse_seconds(argv[3]))) {
        std::fputs("vantrel_window_capture: seconds must be a positive whole number\n", stderr);
        return 2;
    }
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return 1;
    }
    const std::wstring title = argv[1];
    const std::wstring png = argv[2];
    int result = 0;
    try {
        HWND window = wait_for_window(titles_of(title));
        if (window == nullptr) {
            std::fprintf(stderr, "vantrel_window_capture: no window \"%ls\" within 10 s\n", title.c_str());
            result = 1;
        } else if (!period) {
            result = write(*settled_picture(window), png) ? 0 : 1;
        } else {
            // Again and again until the window is gone; a hidden, minimised or covered window is
            // skipped, so the file keeps the last picture of the window itself.
            bool first = true;
            while (IsWindow(window)) {
                if (IsWindowVisible(window) && !IsIconic(window)) {
                    const auto picture = first             ? settled_picture(window)
                                         : covered(window) ? nullptr
                                                           : vantrel::testing::capture_client_area(window);
                    if (!picture) {
                        std::printf("skipped: another window covers the window\n");
                    } else if (!write(*picture, png)) {
                        result = 1;
                        break;
                    } else {
                        first = false;
                        std::printf("captured %ls\n", png.c_str());
                    }
                    std::fflush(stdout);
                }
                Sleep(static_cast<DWORD>(*period) * 1000);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_window_capture: %s\n", error.what());
        result = 1;
    }
    CoUninitialize();
    return result;
}
