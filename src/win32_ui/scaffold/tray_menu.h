// The notification-area icon with the program's own menu: a menu view in a popup at the
// cursor when the user opens the icon's context menu, activation and command handlers, and
// the application's theme and language.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "win32_ui/modern/menu_view.h"
#include "win32_ui/platform/popup_window.h"
#include "win32_ui/scaffold/tray_icon.h"

namespace win32_ui::scaffold {

class Application;

// Works for a window its caller owns, whose messages the caller routes to handle_message
// before its own handling. Registered with the application from construction to destruction;
// UI thread only.
class TrayMenu {
public:
    explicit TrayMenu(Application& application, ShellNotify& shell = system_shell_notify());
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // Closes the menu and replaces the icon; false (no icon) for incomplete options or when the
    // shell refuses the icon.
    bool add_icon(TrayIconOptions options);
    void remove_icon();
    // The application closes an open menu on a language or text change: it is built afresh
    // when it opens again.
    void close_menu();
    // True for the icon's messages (after running the activate handler or opening the menu).
    bool handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    bool has_icon() const noexcept { return icon_.is_added(); }

    void on_activate(std::function<void()> handler) { activate_ = std::move(handler); }
    void on_command(std::function<void(std::uint32_t id)> handler) { command_ = std::move(handler); }
    // Asked for the entries every time the menu opens.
    void set_entries_provider(std::function<std::vector<modern::MenuEntry>()> provider) {
        entries_ = std::move(provider);
    }

    // The menu with its left edge at the point (screen pixels), topmost, the first enabled
    // entry focused; false when one is open already, nothing provides entries, there is no
    // window, the menu is empty or the popup cannot open.
    bool show_menu(POINT point);
    void refresh_theme();

    modern::PopupWindow& popup() noexcept { return popup_; }
    TrayIcon& icon() noexcept { return icon_; }

private:
    Application* application_;  // not owned
    TrayIconOptions options_;
    TrayIcon icon_;
    modern::PopupWindow popup_;
    std::function<std::vector<modern::MenuEntry>()> entries_;
    std::function<void(std::uint32_t id)> command_;
    std::function<void()> activate_;
};

}  // namespace win32_ui::scaffold
