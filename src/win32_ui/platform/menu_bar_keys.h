// The keys that take the keyboard to a window's menu bar and back, as on Windows: F10, or Alt
// pressed and released with nothing else between, move the focus to the bar's first menu and
// remember where it was; Escape, or F10 or Alt again (also in a menu the bar opened), give it
// back there.
#pragma once

#include "win32_ui/modern/view_events.h"

namespace win32_ui::modern {

class View;
class ViewRoot;

// Part of a window's surface, over its view root (which outlives it); without a menu bar in the
// tree it handles nothing, and the window's default handling sees the keys. UI thread only.
class MenuBarKeys {
public:
    explicit MenuBarKeys(ViewRoot& root) noexcept : root_(root) {}

    // Every key of the window, before it is routed: follows whether Alt is pressed alone.
    void observe(const KeyEvent& event) noexcept;
    // A pointer press or the keyboard leaving the window: Alt was not pressed alone.
    void interrupt() noexcept { alt_alone_ = false; }
    // A key no view handled; true when it moved the focus to the bar or back (or was F10 or a
    // lone Alt while the bar held the focus with nowhere to go back to).
    bool handle(const KeyEvent& event);
    // The focus moved: once it is out of the bar, the way back is forgotten.
    void focus_changed(View* current) noexcept;
    // A menu opened from the bar was closed by F10 or Alt: a focus on the bar goes back to where
    // it was before the keyboard came (it stays with nowhere to go back to). True when it moved.
    bool leave();

private:
    bool toggle();

    ViewRoot& root_;
    bool alt_alone_ = false;           // Alt is down, and no other key or press came since
    bool alt_released_alone_ = false;  // the key being handled is Alt released alone
};

}  // namespace win32_ui::modern
