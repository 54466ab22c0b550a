// The test window's class, procedure and message pump.
#include "support/platform/test_window.h"

#include <algorithm>
#include <stdexcept>

#include "win32_ui/platform/swallowed_exceptions.h"

namespace vantrel::testing {

namespace {

constexpr wchar_t class_name[] = L"VantrelTestWindow";

void register_class(WNDPROC procedure) {
    static const ATOM registered = [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class);
    }();
    if (registered == 0) {
        throw std::runtime_error("Cannot register the test window class");
    }
}

}  // namespace

TestWindow::TestWindow(int client_width, int client_height, const std::wstring& title) {
    register_class(&TestWindow::procedure);
    // A popup without a frame: under Wine the X server maps it itself, so destroying it does
    // not wait (two seconds each) for a window manager that a test display does not have.
    window_.reset(CreateWindowExW(0, class_name, title.c_str(), WS_POPUP, 0, 0, client_width, client_height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this));
    if (!window_) {
        throw std::runtime_error("Cannot create the test window");
    }
    ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    pump_messages();
}

TestWindow::~TestWindow() {
    window_.reset();
    pump_messages();
}

int TestWindow::count(UINT message) const {
    return static_cast<int>(std::count(received_.begin(), received_.end(), message));
}

LRESULT CALLBACK TestWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* const creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    if (auto* const self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        try {
            self->received_.push_back(message);
        } catch (...) {
            win32_ui::platform::count_swallowed_exception();
        }
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void pump_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void paint_now(HWND window) {
    UpdateWindow(window);
    pump_messages();
}

bool run_messages_until(const std::function<bool()>& reached, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    MSG message{};
    while (!reached()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
    return true;
}

}  // namespace vantrel::testing
