// What the scaffold's tests and demo need to act inside a modal loop they cannot return from:
// steps posted to run when the loop dispatches them, keys posted as the keyboard would, and
// the dialog's buttons.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/unique_handle.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/view.h"

namespace vantrel::testing {

// A message-only window that runs one posted step per message, in order, on the UI thread
// (from whichever message loop dispatches it). A step that throws counts as a swallowed
// exception.
class ModalScript {
public:
    ModalScript();  // throws std::runtime_error when the window cannot be made
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    void post(std::function<void()> step);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

    std::deque<std::function<void()>> steps_;
    UniqueWindow window_;
};

// WM_KEYDOWN then WM_KEYUP of the key, posted (TranslateMessage adds the WM_CHAR).
void post_key(HWND window, UINT virtual_key);
// WM_KEYDOWN then WM_KEYUP of the key, sent: the window has handled it when this returns.
void send_key(HWND window, UINT virtual_key);
// "tab", "enter", "escape", "space"; none for other names.
std::optional<UINT> virtual_key_named(std::wstring_view name);
// The keys of a space-separated list of names; none when a name is unknown.
std::optional<std::vector<UINT>> virtual_keys_named(std::wstring_view names);
// Each key in turn, as post_key.
void post_keys(HWND window, const std::vector<UINT>& keys);

// The buttons of a tree in pre-order.
std::vector<win32_ui::modern::Button*> buttons_of(win32_ui::modern::View& root);

}  // namespace vantrel::testing
