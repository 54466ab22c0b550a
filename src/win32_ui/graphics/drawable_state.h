// The interaction state of a view as a bit set, which drawing code reads to pick its colours.
#pragma once

#include <cstdint>

namespace win32_ui::ui::graphics {

using DrawableState = std::uint32_t;

namespace drawable_state {
inline constexpr DrawableState enabled = 1;
inline constexpr DrawableState pressed = 2;
inline constexpr DrawableState hovered = 4;  // at least one pointer is over the view
inline constexpr DrawableState focused = 8;
inline constexpr DrawableState checked = 16;
inline constexpr DrawableState selected = 32;

// Whether the change from `previous` to `current` sets the bit.
constexpr bool gained(DrawableState bit, DrawableState previous, DrawableState current) noexcept {
    return (current & bit) != 0 && (previous & bit) == 0;
}
}  // namespace drawable_state

}  // namespace win32_ui::ui::graphics
