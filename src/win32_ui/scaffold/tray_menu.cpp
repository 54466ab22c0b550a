// The notification-area menu.
#include "win32_ui/scaffold/tray_menu.h"

#include <memory>
#include <utility>

#include "win32_ui/scaffold/application.h"

namespace win32_ui::scaffold {

TrayMenu::TrayMenu(Application& application, ShellNotify& shell) : application_(&application), icon_(shell) {
    application_->register_tray(this);
}

TrayMenu::~TrayMenu() {
    close_menu();
    icon_.remove();
    application_->unregister_tray(this);
}

bool TrayMenu::add_icon(TrayIconOptions options) {
    close_menu();
    icon_.remove();
    options_ = std::move(options);
    return icon_.install(options_);
}

void TrayMenu::remove_icon() {
    close_menu();
    icon_.remove();
}

void TrayMenu::close_menu() {
    popup_.close();
}

bool TrayMenu::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (icon_.decode(message, wparam, lparam)) {
    case TrayEvent::not_ours: return false;
    case TrayEvent::activate:
        if (activate_) {
            activate_();
        }
        return true;
    case TrayEvent::open_menu: show_menu(icon_.menu_point()); return true;
    default: return true;
    }
}

bool TrayMenu::show_menu(POINT point) {
    if (popup_.is_visible() || !entries_ || options_.window == nullptr) {
        return false;
    }
    auto menu = std::make_unique<modern::MenuView>(
        entries_(),
        [this](std::uint32_t id) {
            popup_.post_close();
            if (command_) {
                command_(id);
            }
        },
        options_.menu_layout);
    if (menu->item_count() == 0) {
        return false;
    }
    modern::MenuView* const shown = menu.get();
    const ui::graphics::Size size = menu->preferred_size();
    const RECT anchor{point.x, point.y, point.x + 1, point.y + 1};
    if (!popup_.show(options_.window, anchor, std::move(menu), size, application_->palette(), options_.scale, false,
                     true)) {
        return false;
    }
    shown->focus_first_item();
    return true;
}

void TrayMenu::refresh_theme() {
    if (popup_.window() != nullptr) {
        popup_.apply_palette(application_->palette());
    }
}

}  // namespace win32_ui::scaffold
