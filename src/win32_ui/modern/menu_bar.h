// The row of flat buttons that open a window's menus, kept by the keyboard as a Windows menu
// bar or toolbar is: one Tab stop for the whole row, Left and Right among its buttons, Home and
// End to the first and last, Down to open a menu, and a click that leaves the keyboard focus
// where it was.
#pragma once

#include <cstdint>
#include <string>

#include "win32_ui/modern/button.h"
#include "win32_ui/modern/grid_panel.h"

namespace win32_ui::modern {

// Its buttons stand left to right in fixed columns with a gap between them, whatever the flow
// direction. Tab stops at one of them: the button that last had the focus while it can take
// it, else the first that can. Owned by its parent group; UI thread only.
class MenuBar : public GridPanel {
public:
    explicit MenuBar(float gap);

    // A flat button `width` DIPs wide after the others; it does not take the focus when clicked.
    Button& add_menu(std::uint32_t command_id, std::wstring text, float width);

    // The button Tab stops at; null when none can take the focus.
    View* tab_stop() const;
    // Gives the focus to the first button that can take it; false when none can.
    bool focus_first_button(FocusOrigin origin);
    bool holds_focus() const;

    // The bar a view belongs to (the view itself or an ancestor); null when none.
    static MenuBar* of(View* view) noexcept;
    // The first shown bar of a tree, in pre-order; null when there is none.
    static MenuBar* find(View& root);

private:
    class MenuButton;

    void on_button_focused(const View& button) noexcept { last_focused_ = &button; }
    void move_among_buttons(KeyEvent& event);
    // The next or previous button that can take the focus, wrapping around; null when none.
    View* neighbour(const View& from, bool forward) const;
    // The first or last button that can take the focus; null when none.
    View* outermost(bool last) const;

    const View* last_focused_ = nullptr;  // one of the children, which live as long as the bar
};

}  // namespace win32_ui::modern
