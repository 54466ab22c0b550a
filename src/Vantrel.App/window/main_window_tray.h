// The main window's place in the notification area: its icon with the Open and Exit menu,
// activation bringing the window back, and the rule that a close request only hides the
// window while the icon exists.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "Vantrel.App/string_table.h"
#include "win32_ui/scaffold/tray_menu.h"
#include "win32_ui/scaffold/window.h"

namespace vantrel::ui {

inline constexpr UINT wm_app_tray = WM_APP + 0x313;       // the shell's icon events
inline constexpr UINT wm_app_tray_menu = WM_APP + 0x314;  // the icon's own request to open the menu
inline constexpr std::uint32_t tray_icon_id = 1;

// Hide, while the main window has its icon and is not exiting; otherwise close. Only the main
// window ever hides: a secondary window has no icon.
win32_ui::scaffold::CloseAction close_request_action(bool is_main, bool closing, bool has_icon) noexcept;

// Shows the window again (also when it was minimised before it was hidden) in the foreground.
void restore_window(win32_ui::scaffold::Window& window);

// What a chosen entry of the icon's menu does: Open restores the window, Exit asks for the
// program's end through `request_exit` (the Exit command, so that it runs the one exit path);
// other ids do nothing.
void run_tray_command(std::uint32_t id, win32_ui::scaffold::Window& window, const std::function<void()>& request_exit);

// Installs the handlers and adds the icon for `window` (tooltip "Vantrel", menu 210 DIPs
// wide); the menu's texts are asked from `text` each time it opens. The tray and the window
// must outlive the icon. False when the shell refuses the icon: the program then works
// without it, and closing the main window ends it.
bool install_main_tray(win32_ui::scaffold::TrayMenu& tray, win32_ui::scaffold::Window& window, HICON icon,
                       TextProvider text, std::function<void()> request_exit);

}  // namespace vantrel::ui
