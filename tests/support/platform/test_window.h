// A plain top-level window for tests and tools that bind a surface to a real window, with the
// messages its own procedure received, and the message pump that lets it paint.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_handle.h"

namespace vantrel::testing {

// A frameless popup shown without activation at the top-left of the screen, its client area of
// the size asked for.
// Owned by one test or tool on its UI thread; destroyed with the object.
class TestWindow {
public:
    // Throws std::runtime_error when the window cannot be made.
    TestWindow(int client_width, int client_height, const std::wstring& title = L"Vantrel test window");
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND handle() const noexcept { return window_.get(); }
    // Every message that reached the window's own procedure (after any subclass), oldest first.
    const std::vector<UINT>& received() const noexcept { return received_; }
    int count(UINT message) const;
    void clear_received() { received_.clear(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

    std::vector<UINT> received_;
    UniqueWindow window_;
};

// Runs the thread's pending messages (sent, posted, paints and timers) until none is left.
void pump_messages();
// Paints what is invalid now, then runs what that painting posted.
void paint_now(HWND window);
// Runs the thread's messages one at a time until `reached` holds (asked first and after each
// message), waiting for more while none is pending; false when `limit` passes first. One at a
// time, so that a state a message brings is seen before a later message replaces it.
bool run_messages_until(const std::function<bool()>& reached, std::chrono::milliseconds limit);

}  // namespace vantrel::testing
