// The rounded surface that lies behind menus and grouped content.
#pragma once

#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

// Fills its content box with the surface colour inside a thin border; a selected card fades
// towards the accent. It has no children: a panel lays content over it. Owned by its parent
// group; UI thread only.
class Card : public Widget {
public:
    Card();

protected:
    void draw_content(PaintContext& context) override;
};

}  // namespace win32_ui::modern
