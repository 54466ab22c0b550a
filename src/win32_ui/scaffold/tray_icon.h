// The program's icon in the Windows notification area: adding it in the version-4 form,
// removing it, adding it again when the taskbar is re-created, and turning its callback
// messages into activation and menu requests; behind a seam over Shell_NotifyIconW.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>

#include "win32_ui/modern/menu_view.h"
#include "win32_ui/scaffold/tray_events.h"

namespace win32_ui::scaffold {

// Shell_NotifyIconW: the system's by default, a recording fake in tests.
class ShellNotify {
public:
    virtual ~ShellNotify() = default;
    virtual bool notify(DWORD message, NOTIFYICONDATAW& data) = 0;
};

// Stateless; lives for the whole process.
ShellNotify& system_shell_notify();

struct TrayIconOptions {
    HWND window = nullptr;  // receives the icon's messages and owns the menu
    std::uint32_t id = 1;
    std::uint32_t callback_message = 0;  // the shell's icon events
    std::uint32_t menu_message = 0;      // posted by the icon to itself to open the menu
    HICON icon = nullptr;                // not owned
    std::wstring tooltip;                // its first 127 characters show
    modern::MenuLayout menu_layout{248, 40, 12, 6};
    float scale = 1;  // of the menu popup
};

// Owned by a tray menu, for a window its caller owns; UI thread only.
class TrayIcon {
public:
    explicit TrayIcon(ShellNotify& shell = system_shell_notify()) noexcept : shell_(&shell) {}
    ~TrayIcon();  // removes the icon
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Removes the current icon, then adds one for the options. False, adding nothing, unless
    // the window exists, the id is not 0, both messages are set and differ, and there is an icon.
    bool install(const TrayIconOptions& options);
    // True when the icon is (now) in the notification area, even if the shell refused version 4.
    bool add();
    void remove();
    // What the message means; a menu request is posted to the window and opens when it comes
    // back, never inside the shell's callback.
    TrayEvent decode(UINT message, WPARAM wparam, LPARAM lparam);

    POINT menu_point() const noexcept { return menu_point_; }  // screen pixels
    bool is_added() const noexcept { return state_.added; }
    bool uses_version4() const noexcept { return state_.version4; }

private:
    ShellNotify* shell_;  // not owned
    TrayIconOptions options_;
    UINT taskbar_created_ = 0;  // the registered "TaskbarCreated" message
    POINT menu_point_{};
    TrayIconState state_;
};

}  // namespace win32_ui::scaffold
