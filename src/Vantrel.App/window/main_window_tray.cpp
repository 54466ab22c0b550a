// The main window's notification-area icon and the close-to-tray rule.
#include "Vantrel.App/window/main_window_tray.h"

#include "Vantrel.App/window/commands.h"
#include "Vantrel.App/window/page_menus.h"

namespace vantrel::ui {

using win32_ui::scaffold::CloseAction;

CloseAction close_request_action(bool is_main, bool closing, bool has_icon) noexcept {
    return is_main && !closing && has_icon ? CloseAction::hide : CloseAction::close;
}

void restore_window(win32_ui::scaffold::Window& window) {
    window.show(SW_RESTORE);
    window.activate();
}

void run_tray_command(std::uint32_t id, win32_ui::scaffold::Window& window, const std::function<void()>& request_exit) {
    if (id == tray_open) {
        restore_window(window);
    } else if (id == tray_exit && request_exit) {
        request_exit();
    }
}

bool install_main_tray(win32_ui::scaffold::TrayMenu& tray, win32_ui::scaffold::Window& window, HICON icon,
                       TextProvider text, std::function<void()> request_exit) {
    tray.set_entries_provider([text = std::move(text)] { return tray_entries(text); });
    tray.on_activate([&window] { restore_window(window); });
    tray.on_command([&window, request_exit = std::move(request_exit)](std::uint32_t id) {
        run_tray_command(id, window, request_exit);
    });
    win32_ui::scaffold::TrayIconOptions options;
    options.window = window.hwnd();
    options.id = tray_icon_id;
    options.callback_message = wm_app_tray;
    options.menu_message = wm_app_tray_menu;
    options.icon = icon;
    options.tooltip = L"Vantrel";  // the product name, in every language
    options.menu_layout = {210, 40, 12, 6};
    options.scale = 1;
    return tray.add_icon(std::move(options));
}

}  // namespace vantrel::ui
