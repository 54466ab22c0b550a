// The flat, rounded, palette-driven look of the hosted edit and combo box: a subclass per
// window with its style record paints the combo box's closed face and the edit's frame while
// the system keeps their behaviour, and the owner-drawn list items of the combo box.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win32_ui/graphics/palette.h"
#include "win32_ui/platform/themed_control_values.h"

namespace win32_ui::platform {

// Window subclass ids ("WICB", "WIED").
inline constexpr UINT_PTR combo_style_subclass_id = 0x57494342;
inline constexpr UINT_PTR edit_style_subclass_id = 0x57494544;

// The first call subclasses the window with a style record that lives until its WM_NCDESTROY;
// later calls replace the palette and metrics (a combo box keeps its hover and press state).
// The palette's colour 0 is the colour around the rounded outline (see scale_palette); the
// combo box's first metric is its control height. False when the window cannot be
// subclassed: it then keeps the system look.
bool install_combo_style(HWND combo, const ui::graphics::Palette& palette, const ComboMetrics& metrics);
bool install_edit_style(HWND edit, const ui::graphics::Palette& palette, const EditMetrics& metrics);

// WM_DRAWITEM of a themed owner-drawn combo box (its closed face or a list item); false for
// anything else, which the caller leaves to default processing.
bool draw_combo_item(const DRAWITEMSTRUCT& item) noexcept;

// EM_SETMARGINS with both margins in pixels at the DPI.
void set_edit_margins(HWND edit, std::uint32_t dpi, std::int32_t left, std::int32_t right);

}  // namespace win32_ui::platform
