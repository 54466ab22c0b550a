// Naming the modal box on its owner, and finding it again from the owner.
#include "win32_ui/platform/modal_window.h"

namespace win32_ui::platform {

namespace {

// The owner's window property that holds the named box.
constexpr const wchar_t* modal_window_property = L"win32_ui.ModalWindow";
// Boxes opened from boxes: deeper than this is a loop of names, not of windows.
constexpr int max_modal_depth = 16;

HWND named_modal_window(HWND owner) {
    const auto named = static_cast<HWND>(GetPropW(owner, modal_window_property));
    return named != nullptr && IsWindow(named) && IsWindowVisible(named) ? named : nullptr;
}

// A tooltip or a menu popup is a tool window, and a window that takes no activation is no box.
bool takes_activation(HWND window) {
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    return (extended & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) == 0;
}

HWND owned_modal_window(HWND owner) {
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    EnumThreadWindows(
        GetWindowThreadProcessId(owner, nullptr),
        [](HWND window, LPARAM context) -> BOOL {
            auto* const s = reinterpret_cast<Search*>(context);
            if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) && IsWindowEnabled(window) &&
                takes_activation(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND direct_modal_window(HWND owner) {
    const HWND named = named_modal_window(owner);
    return named != nullptr ? named : owned_modal_window(owner);
}

}  // namespace

ModalWindowScope::ModalWindowScope(HWND owner, HWND modal) noexcept
    : owner_(owner), replaced_(static_cast<HWND>(GetPropW(owner, modal_window_property))) {
    SetPropW(owner_, modal_window_property, modal);
}

ModalWindowScope::~ModalWindowScope() {
    if (!IsWindow(owner_)) {
        return;  // the property went with the window
    }
    if (replaced_ != nullptr) {
        SetPropW(owner_, modal_window_property, replaced_);
    } else {
        RemovePropW(owner_, modal_window_property);
    }
}

HWND modal_window_of(HWND owner) {
    HWND modal = direct_modal_window(owner);
    for (int depth = 0; modal != nullptr && !IsWindowEnabled(modal) && depth < max_modal_depth; ++depth) {
        const HWND inner = direct_modal_window(modal);
        if (inner == nullptr) {
            break;
        }
        modal = inner;
    }
    return modal;
}

}  // namespace win32_ui::platform
