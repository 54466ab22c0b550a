// The hosted drop-down list.
#include "win32_ui/platform/win32_combo_box.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "win32_ui/platform/themed_controls.h"

namespace win32_ui::modern {

namespace {

constexpr ui::graphics::Size control_size{120, 32};  // DIPs
constexpr float minimum_window_height = 160;         // DIPs: room for the open list
constexpr float smallest_fitted_height = 16;         // DIPs; a lower arranged height keeps the last
constexpr float largest_item_height = 1000;          // DIPs

void add_strings(HWND window, const std::vector<std::wstring>& items) {
    for (const std::wstring& item : items) {
        SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
}

}  // namespace

Win32ComboBox::Win32ComboBox(std::int32_t control_id) : Win32NativeHost(control_id, control_size) {}

void Win32ComboBox::set_items(std::vector<std::wstring> items) {
    items_ = std::move(items);
    selection_ = -1;
    notify_semantics_changed();
    if (const HWND window = child_window()) {
        SendMessageW(window, CB_RESETCONTENT, 0, 0);
        add_strings(window, items_);
    }
}

bool Win32ComboBox::select(int index) {
    if (index < -1 || index >= static_cast<int>(items_.size())) {
        return false;
    }
    if (const HWND window = child_window()) {
        // CB_ERR is also the answer to a cleared selection.
        if (SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR && index != -1) {
            return false;
        }
    }
    selection_ = index;
    notify_semantics_changed();
    return true;
}

bool Win32ComboBox::holds_keys() const {
    const HWND list = window();
    return list != nullptr && SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

int Win32ComboBox::selection() const {
    if (const HWND window = child_window()) {
        return static_cast<int>(SendMessageW(window, CB_GETCURSEL, 0, 0));
    }
    return selection_;
}

std::wstring Win32ComboBox::selected_text() const {
    const int index = selection();
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(index)]
                                                                 : std::wstring();
}

Win32ComboBox& Win32ComboBox::on_selection_changed(std::function<void(int index)> handler) {
    add_event_handler(EventKind::selection_changed,
                      [handler = std::move(handler)](Event& event) { handler(event.index); });
    return *this;
}

void Win32ComboBox::describe_semantics(Semantics& semantics) const {
    Win32NativeHost::describe_semantics(semantics);
    semantics.role = SemanticsRole::combo_box;
    semantics.value = selected_text();
    semantics.add_actions(semantics_action::select);
}

bool Win32ComboBox::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action != semantics_action::select || !std::isfinite(request.value)) {
        return Win32NativeHost::perform_semantics_action(request);
    }
    const double index = std::round(request.value);  // halves away from zero
    if (index < -1 || index >= static_cast<double>(items_.size())) {
        return false;
    }
    return select(static_cast<int>(index));
}

HWND Win32ComboBox::create_window(HWND parent) {
    const DWORD style = WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
    const HWND window =
        CreateWindowExW(0, L"COMBOBOX", L"", style, 0, 0, 1, static_cast<int>(minimum_window_height), parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id())),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (window != nullptr) {
        add_strings(window, items_);
        if (selection_ >= 0) {
            SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(selection_), 0);
        }
    }
    return window;
}

void Win32ComboBox::apply_style(const ui::graphics::Palette& palette) {
    const HWND window = child_window();
    if (window == nullptr) {
        return;
    }
    ui::graphics::Palette with_height = palette;
    with_height.metrics[0] = item_height_;  // the control height the face is drawn for
    platform::install_combo_style(window, platform::scale_palette(with_height, host_scale()),
                                  platform::scaled_combo_metrics(host_scale()));
}

void Win32ComboBox::fit_height(float arranged_height, const ui::graphics::Palette& palette) {
    if (!std::isfinite(arranged_height) || arranged_height < smallest_fitted_height) {
        return;
    }
    const auto height = static_cast<std::int32_t>(std::lround(std::min(arranged_height, largest_item_height)));
    if (height != item_height_) {
        item_height_ = height;
        apply_style(palette);
    }
}

bool Win32ComboBox::translate_notification(const platform::NativeNotification& notification, Event& event) {
    if (notification.kind != 0) {
        return false;
    }
    switch (notification.code) {
    case CBN_SELCHANGE:
        event.kind = EventKind::selection_changed;
        selection_ = selection();
        event.index = selection_;
        notify_semantics_changed();
        return true;
    case CBN_DROPDOWN: event.kind = EventKind::drop_down_opened; return true;
    case CBN_CLOSEUP: event.kind = EventKind::drop_down_closed; return true;
    default: return false;
    }
}

float Win32ComboBox::window_height(float arranged_height) const {
    return std::max(arranged_height, minimum_window_height);
}

std::uint32_t Win32ComboBox::native_traits() const {
    return 55;
}

}  // namespace win32_ui::modern
