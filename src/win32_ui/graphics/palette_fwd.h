// Names the theme palette for code that only passes one along by pointer (the layout pass).
#pragma once

namespace win32_ui::ui::graphics {

struct Palette;

}  // namespace win32_ui::ui::graphics
