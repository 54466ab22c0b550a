// The screen copy of a client area.
#include "support/graphics/window_capture.h"

#include <stdexcept>

namespace vantrel::testing {

namespace {

// The screen's DC, released (not deleted) on every path.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (dc_ != nullptr) {
            ReleaseDC(nullptr, dc_);
        }
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;

    HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

}  // namespace

std::unique_ptr<DibSurface> capture_client_area(HWND window) {
    RECT client{};
    POINT origin{};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin) || client.right <= 0 ||
        client.bottom <= 0) {
        throw std::runtime_error("The window has no client area to capture");
    }
    GdiFlush();
    auto copy = std::make_unique<DibSurface>(client.right, client.bottom, DibSurface::Color{0, 0, 0});
    const ScreenDc screen;
    if (screen.get() == nullptr ||
        !BitBlt(copy->dc(), 0, 0, client.right, client.bottom, screen.get(), origin.x, origin.y, SRCCOPY)) {
        throw std::runtime_error("Cannot copy the window from the screen");
    }
    return copy;
}

}  // namespace vantrel::testing
