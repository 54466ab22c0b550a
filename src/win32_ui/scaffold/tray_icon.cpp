// The notification-area icon.
#include "win32_ui/scaffold/tray_icon.h"

#include <algorithm>

namespace win32_ui::scaffold {
namespace {

constexpr std::size_t tooltip_length = 127;  // szTip holds 128 characters with the terminator

class SystemShellNotify final : public ShellNotify {
public:
    bool notify(DWORD message, NOTIFYICONDATAW& data) override { return Shell_NotifyIconW(message, &data) != FALSE; }
};

}  // namespace

ShellNotify& system_shell_notify() {
    static SystemShellNotify shell;
    return shell;
}

TrayIcon::~TrayIcon() {
    remove();
}

bool TrayIcon::install(const TrayIconOptions& options) {
    remove();
    const bool complete = options.window != nullptr && IsWindow(options.window) && options.id != 0 &&
                          options.callback_message != 0 && options.menu_message != 0 &&
                          options.callback_message != options.menu_message && options.icon != nullptr;
    if (!complete) {
        return false;
    }
    options_ = options;
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    return add();
}

bool TrayIcon::add() {
    if (state_.added) {
        return true;
    }
    if (options_.window == nullptr || !IsWindow(options_.window)) {
        return false;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = options_.window;
    data.uID = options_.id;
    // Under version 4 the shell shows the standard tip only with NIF_SHOWTIP: without it the
    // program is expected to draw a rich one of its own.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = options_.callback_message;
    data.hIcon = options_.icon;
    const std::size_t length = std::min(options_.tooltip.size(), tooltip_length);
    std::copy_n(options_.tooltip.data(), length, data.szTip);
    data.szTip[length] = L'\0';
    if (!shell_->notify(NIM_ADD, data)) {
        return false;
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    state_.version4 = shell_->notify(NIM_SETVERSION, data);
    state_.added = true;
    return true;
}

void TrayIcon::remove() {
    state_.menu_pending = false;
    if (state_.added) {
        if (IsWindow(options_.window)) {
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof(data);
            data.hWnd = options_.window;
            data.uID = options_.id;
            shell_->notify(NIM_DELETE, data);
        }
        state_.added = false;
        state_.version4 = false;
    }
    options_ = {};
    taskbar_created_ = 0;
    menu_point_ = {};
}

TrayEvent TrayIcon::decode(UINT message, WPARAM wparam, LPARAM lparam) {
    const TrayMessages messages{options_.callback_message, options_.menu_message, taskbar_created_, options_.id};
    const TrayDecision decision = decode_tray_message(messages, state_, message, wparam, lparam);
    if (decision.add_again) {
        state_.added = false;  // the new taskbar has no icon of ours
        add();
    }
    if (decision.clear_pending) {
        state_.menu_pending = false;
    }
    if (decision.request_menu) {
        if (decision.menu_point) {
            menu_point_ = {decision.menu_point->x, decision.menu_point->y};
        } else {
            GetCursorPos(&menu_point_);
        }
        state_.menu_pending = PostMessageW(options_.window, options_.menu_message, 0, 0) != FALSE;
    }
    return decision.event;
}

}  // namespace win32_ui::scaffold
