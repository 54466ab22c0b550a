// Copies what the screen shows of a top-level window's client area into a PNG file, once or
// every few seconds while the window exists (see the README); not part of the product.
//
//   vantrel_window_capture.exe <title> <png> [seconds]
//
// Exit code 1 when no visible window of that title appears within 10 s or a capture fails.
#include <windows.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "base/utf.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"

namespace {

constexpr std::chrono::seconds appearance_limit{10};

HWND wait_for_window(const std::wstring& title) {
    const auto deadline = std::chrono::steady_clock::now() + appearance_limit;
    for (;;) {
        const HWND window = FindWindowW(nullptr, title.c_str());
        if (window != nullptr && IsWindowVisible(window)) {
            return window;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return nullptr;
        }
        Sleep(100);
    }
}

// Written beside the target first and then moved over it, so a viewer never reads half a file.
bool capture(HWND window, const std::wstring& png) {
    const auto surface = vantrel::testing::capture_client_area(window);
    const std::wstring partial = png + L".partial";
    if (FAILED(vantrel::render_scene::write_opaque_png(partial, *surface))) {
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
        std::fputs("usage: vantrel_window_capture.exe <title> <png> [seconds]\n", stderr);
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
        HWND window = wait_for_window(title);
        if (window == nullptr) {
            std::fprintf(stderr, "vantrel_window_capture: no window \"%ls\" within 10 s\n", title.c_str());
            result = 1;
        } else if (!period) {
            result = capture(window, png) ? 0 : 1;
        } else {
            // Again and again until the window is gone; a hidden window is skipped, not copied.
            while (IsWindow(window)) {
                if (IsWindowVisible(window) && !IsIconic(window) && !capture(window, png)) {
                    result = 1;
                    break;
                }
                std::printf("captured %ls\n", png.c_str());
                std::fflush(stdout);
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
