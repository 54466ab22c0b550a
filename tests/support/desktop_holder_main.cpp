// Holds a test run's Wine desktop in use from the run's start to its end; not part of the
// product. Once nothing uses a Wine desktop its shell process, which keeps the notification
// area, leaves; the next program to need the desktop starts it again on that program's own
// display. A graphics suite runs on an X server of its own that goes when the suite ends,
// and takes the shell and the notification area with it while other programs keep the
// desktop in use. Held from the start, the desktop keeps the shell the run started on the
// run's display.
//
//   vantrel_desktop_holder.exe
//
// Prints "holding" once it holds the desktop, then waits until the run's wineserver ends it.
#include <windows.h>

#include <cstdio>

int wmain() {
    // A message-only window ties the thread to the desktop and shows nothing.
    if (CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr) == nullptr) {
        std::fputs("cannot hold the desktop\n", stderr);
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
