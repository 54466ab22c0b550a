// Drives a page window's hosted native controls as a user does: a combo box choice and
// typing into an edit reach the window through the notifications the controls send.
#pragma once

#include <windows.h>

#include <string>

namespace vantrel::testing {

// The descendant window with the control id, or null.
inline HWND find_control(HWND root, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        root,
        [](HWND child, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            if (GetDlgCtrlID(child) == s->id) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Selects the item and tells the parent, as a choice in the open list does; false without
// such a combo box.
inline bool choose_item(HWND root, int id, int index) {
    const HWND combo = find_control(root, id);
    if (combo == nullptr) {
        return false;
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return true;
}

// Replaces the edit's text, which notifies the parent of the change; false without such an edit.
inline bool type_into(HWND root, int id, const std::wstring& text) {
    const HWND edit = find_control(root, id);
    return edit != nullptr && SetWindowTextW(edit, text.c_str());
}

// The combo box's selected item, or -1 (also without such a combo box).
inline int chosen_item(HWND root, int id) {
    const HWND combo = find_control(root, id);
    return combo != nullptr ? static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1;
}

}  // namespace vantrel::testing
