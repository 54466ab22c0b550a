// The screen copy of a client area.
#include "support/graphics/window_capture.h"

#include <stdexcept>

namespace vantrel::testing {

namespace {

// A window's DC (the screen's for null), released (not deleted) on every path.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

RECT readable_client_area(HWND window) {
    RECT client{};
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
        throw std::runtime_error("The window has no client area to capture");
    }
    return client;
}

}  // namespace

std::unique_ptr<DibSurface> capture_client_area(HWND window) {
    const RECT client = readable_client_area(window);
    POINT origin{};
    if (!ClientToScreen(window, &origin)) {
        throw std::runtime_error("The window has no client area to capture");
    }
    GdiFlush();
    auto copy = std::make_unique<DibSurface>(client.right, client.bottom, DibSurface::Color{0, 0, 0});
    const WindowDc screen(nullptr);
    if (screen.get() == nullptr ||
        !BitBlt(copy->dc(), 0, 0, client.right, client.bottom, screen.get(), origin.x, origin.y, SRCCOPY)) {
        throw std::runtime_error("Cannot copy the window from the screen");
    }
    return copy;
}

std::unique_ptr<DibSurface> copy_client_area(HWND window) {
    const RECT client = readable_client_area(window);
    GdiFlush();
    auto copy = std::make_unique<DibSurface>(client.right, client.bottom, DibSurface::Color{0, 0, 0});
    const WindowDc own(window);
    if (own.get() == nullptr || !BitBlt(copy->dc(), 0, 0, client.right, client.bottom, own.get(), 0, 0, SRCCOPY)) {
        throw std::runtime_error("Cannot copy the window from its DC");
    }
    return copy;
}

}  // namespace vantrel::testing
