// Entering and leaving the menu bar from the keyboard.
#include "win32_ui/platform/menu_bar_keys.h"

#include <cstdint>

#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::modern {

namespace {

constexpr std::uint32_t alt_key_code = 0x12;  // VK_MENU
constexpr Key f10 = static_cast<Key>(static_cast<std::uint32_t>(Key::f1) + 9);

}  // namespace

void MenuBarKeys::observe(const KeyEvent& event) noexcept {
    alt_released_alone_ = false;
    switch (event.kind) {
    case KeyEventKind::key_down:
        if (event.code != alt_key_code) {
            alt_alone_ = false;
        } else if (!event.was_down) {
            alt_alone_ = true;
        }
        break;
    case KeyEventKind::key_up:
        if (event.code == alt_key_code) {
            alt_released_alone_ = alt_alone_ && event.modifiers == 0;
            alt_alone_ = false;
        }
        break;
    default: break;
    }
}

bool MenuBarKeys::handle(const KeyEvent& event) {
    if (event.kind == KeyEventKind::key_up && event.code == alt_key_code) {
        return alt_released_alone_ && toggle();
    }
    if (event.kind != KeyEventKind::key_down || event.modifiers != 0) {
        return false;
    }
    if (event.key == f10) {
        return is_auto_repeat(event) ? MenuBar::of(root_.focus_manager().focused()) != nullptr : toggle();
    }
    return event.key == Key::escape && leave();
}

void MenuBarKeys::focus_changed(View* current) noexcept {
    if (MenuBar::of(current) == nullptr) {
        root_.focus_manager().forget_remembered_focus();
    }
}

bool MenuBarKeys::leave() {
    FocusManager& focus = root_.focus_manager();
    return MenuBar::of(focus.focused()) != nullptr && focus.restore_focus();
}

bool MenuBarKeys::toggle() {
    MenuBar* const bar = root_.root() != nullptr ? MenuBar::find(*root_.root()) : nullptr;
    if (bar == nullptr) {
        return false;
    }
    FocusManager& focus = root_.focus_manager();
    if (MenuBar::of(focus.focused()) == bar) {
        // With nowhere to go back to it stays, and shows its ring: the keyboard is in the bar.
        if (!focus.restore_focus()) {
            focus.set_focus(focus.focused(), FocusOrigin::keyboard);
        }
        return true;
    }
    focus.remember_focus();
    // As on Windows, the keys that enter the bar land on its first menu; Tab keeps the last one.
    if (!bar->focus_first_button(FocusOrigin::keyboard)) {
        focus.forget_remembered_focus();
        return false;
    }
    return true;
}

}  // namespace win32_ui::modern
