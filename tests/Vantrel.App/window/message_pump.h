// Runs a test thread's messages as the desktop program's loop does, for tests that drive page
// windows on their own thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "Vantrel.App/window/page_windows.h"

namespace vantrel::testing {

// How long a test waits for a state it expects. A green run never waits it out, and a
// machine loaded by parallel builds may take many seconds over a single step.
inline constexpr std::chrono::milliseconds state_wait_limit = std::chrono::seconds(60);

// Dispatches the thread's messages, pruning closed windows after each, until `done` answers
// true (then true) or the limit passes (then false).
inline bool pump_until(ui::PageWindows& windows, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = state_wait_limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A running loading indicator asks for frame after frame, so the queue may never run dry:
    // the limit and the condition are checked after every message.
    for (;;) {
        MSG message{};
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            windows.prune_closed_windows();
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        if (done && done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

// Makes `request`, which should activate `expected`, until this thread's active window is
// `expected`. Every suite of a run shares one Wine desktop, where a window another suite
// shows takes the activation from whichever window had it, and the activation comes through
// the X server, late on a loaded machine: a request whose activation was taken or did not
// come is made again.
inline bool activates(ui::PageWindows& windows, HWND expected, const std::function<void()>& request) {
    constexpr int requests = 12;
    for (int made = 0; made < requests; ++made) {
        request();
        if (pump_until(
                windows, [&] { return GetActiveWindow() == expected; }, std::chrono::seconds(5))) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel::testing
