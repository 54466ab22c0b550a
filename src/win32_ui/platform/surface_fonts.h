// The six fonts a surface draws and measures text with, sized for its window's DPI and zoom,
// and the text measurer its layout passes use.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/unique_handle.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/layout/layout_context.h"

namespace win32_ui::platform {

inline constexpr std::size_t surface_font_count = 6;

// "Segoe UI" in text-style order (font handle = style + 1): 22 pt semibold, 15 pt semibold,
// 11 pt, 9 pt, 11 pt semibold, 12 pt semibold. Owned by the surface; UI thread only.
class FontSet {
public:
    // Replaces every font; one that cannot be made stays null.
    void create(std::uint32_t dpi, float scale);
    // In text-style order, for the canvas of a frame; valid until the next create.
    std::array<HFONT, surface_font_count> handles() const noexcept;
    // Null for a handle outside 1 to 6 or a font that could not be made.
    HFONT font(std::uint32_t font_handle) const noexcept;

private:
    std::array<vantrel::UniqueFont, surface_font_count> fonts_;
};

// Measures with DirectWrite first and GDI second, in the fonts and at the DPI and zoom the
// surface has at the moment of the call. A member of the surface; UI thread only.
class SurfaceTextMeasurer final : public layout::TextMeasurer {
public:
    // All three must outlive the measurer.
    SurfaceTextMeasurer(const FontSet& fonts, const std::uint32_t& dpi, const float& scale) noexcept
        : fonts_(fonts), dpi_(dpi), scale_(scale) {}

    // DIPs; empty for a handle outside 1 to 6, a missing font or a failed measurement.
    std::optional<ui::graphics::Size> measure(std::wstring_view text, std::uint32_t font_handle) override;

private:
    const FontSet& fonts_;
    const std::uint32_t& dpi_;
    const float& scale_;
};

}  // namespace win32_ui::platform
