// What both layout passes receive from the host: the surface's DPI, theme, localisation
// revision, flow direction and text measurer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/palette_fwd.h"

namespace win32_ui::layout {

// Any value other than right_to_left lays out left to right.
enum class FlowDirection : std::uint32_t {
    left_to_right = 0,
    right_to_left = 1,
};

// Measures text in the surface's fonts. Implemented by the window surface; UI thread only.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The extent of `text` in DIPs in the font with the 1-based `font_index` (a widget's text
    // style + 1); empty when it cannot be measured, and the caller then estimates.
    virtual std::optional<ui::graphics::Size> measure(std::wstring_view text, std::uint32_t font_index) = 0;
};

// Built by the host for one layout pass and passed by reference to measure and arrange.
// A change of any field makes every cached measure miss.
struct LayoutContext {
    std::uint32_t dpi = 96;                          // at least 1
    const ui::graphics::Palette* palette = nullptr;  // not owned; compared by identity only
    std::uint64_t localization_revision = 0;
    FlowDirection flow_direction = FlowDirection::left_to_right;
    TextMeasurer* text_measurer = nullptr;  // not owned; may be null

    bool is_right_to_left() const noexcept { return flow_direction == FlowDirection::right_to_left; }
    friend bool operator==(const LayoutContext&, const LayoutContext&) = default;
};

}  // namespace win32_ui::layout
