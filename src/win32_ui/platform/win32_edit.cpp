// The hosted edit field.
#include "win32_ui/platform/win32_edit.h"

#include <commctrl.h>

#include <utility>

#include "win32_ui/platform/themed_controls.h"

namespace win32_ui::modern {

namespace {

constexpr ui::graphics::Size control_size{120, 32};  // DIPs

}  // namespace

Win32Edit::Win32Edit(std::int32_t control_id, std::wstring text, bool read_only)
    : Win32NativeHost(control_id, control_size), text_(std::move(text)), read_only_(read_only) {}

std::wstring Win32Edit::text() const {
    const HWND window = child_window();
    if (window == nullptr) {
        return text_;
    }
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Win32Edit::set_placeholder(std::wstring placeholder) {
    placeholder_ = std::move(placeholder);
    if (const HWND window = child_window()) {
        SendMessageW(window, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(placeholder_.c_str()));
    }
    notify_semantics_changed();
}

Win32Edit& Win32Edit::on_text_changed(std::function<void(std::wstring_view text)> handler) {
    add_event_handler(EventKind::text_changed, [handler = std::move(handler)](Event& event) { handler(event.text); });
    return *this;
}

void Win32Edit::describe_semantics(Semantics& semantics) const {
    Win32NativeHost::describe_semantics(semantics);
    semantics.role = SemanticsRole::edit;
    semantics.name = placeholder_;
    semantics.value = text();
    semantics.read_only = read_only_;
    if (!read_only_) {
        semantics.add_actions(semantics_action::set_value);
    }
}

bool Win32Edit::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action != semantics_action::set_value || read_only_) {
        return Win32NativeHost::perform_semantics_action(request);
    }
    text_ = request.text;
    if (const HWND window = child_window()) {
        SetWindowTextW(window, text_.c_str());  // its EN_CHANGE raises the text-changed event
    }
    notify_semantics_changed();
    return true;
}

HWND Win32Edit::create_window(HWND parent) {
    const DWORD style = WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | (read_only_ ? ES_READONLY : 0);
    const HWND window =
        CreateWindowExW(0, L"EDIT", text_.c_str(), style, 0, 0, 1, 1, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id())),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (window != nullptr) {
        SendMessageW(window, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(placeholder_.c_str()));
        SendMessageW(window, EM_LIMITTEXT, static_cast<WPARAM>(limit_), 0);
    }
    return window;
}

void Win32Edit::apply_style(const ui::graphics::Palette& palette) {
    if (const HWND window = child_window()) {
        platform::install_edit_style(window, platform::scale_palette(palette, host_scale()),
                                     platform::scaled_edit_metrics(host_scale()));
    }
}

bool Win32Edit::translate_notification(const platform::NativeNotification& notification, Event& event) {
    if (notification.kind != 0 || notification.code != EN_CHANGE) {
        return false;
    }
    event.kind = EventKind::text_changed;
    event.text = text();
    text_ = event.text;
    notify_semantics_changed();
    return true;
}

std::uint32_t Win32Edit::native_traits() const {
    return 31;
}

}  // namespace win32_ui::modern
