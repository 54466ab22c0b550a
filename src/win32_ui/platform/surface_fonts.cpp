// Creating the surface fonts and measuring text in them.
#include "win32_ui/platform/surface_fonts.h"

#include <climits>
#include <cmath>

#include "win32_ui/graphics/directwrite_text.h"
#include "win32_ui/platform/dpi_scale.h"

namespace win32_ui::platform {

namespace {

struct FontStyle {
    float points;
    int weight;
};

constexpr std::array<FontStyle, surface_font_count> font_styles{{
    {22, FW_SEMIBOLD},
    {15, FW_SEMIBOLD},
    {11, FW_NORMAL},
    {9, FW_NORMAL},
    {11, FW_SEMIBOLD},
    {12, FW_SEMIBOLD},
}};

std::optional<ui::graphics::Size> measure_with_gdi(HFONT font, std::wstring_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const vantrel::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) {
        return std::nullopt;
    }
    const HGDIOBJ previous = SelectObject(dc.get(), font);
    if (previous == nullptr || previous == HGDI_ERROR) {
        return std::nullopt;
    }
    SIZE extent{};
    const BOOL measured = GetTextExtentPoint32W(dc.get(), text.data(), static_cast<int>(text.size()), &extent);
    SelectObject(dc.get(), previous);
    if (!measured) {
        return std::nullopt;
    }
    return ui::graphics::Size{static_cast<float>(extent.cx), static_cast<float>(extent.cy)};
}

}  // namespace

void FontSet::create(std::uint32_t dpi, float scale) {
    const DpiScale conversion(static_cast<float>(dpi), scale);
    for (vantrel::UniqueFont& font : fonts_) {
        font.reset();
    }
    for (std::size_t index = 0; index < fonts_.size(); ++index) {
        // A negative height asks for the character height rather than the cell height.
        const int height = -static_cast<int>(std::lround(conversion.points_to_pixels(font_styles[index].points)));
        fonts_[index].reset(CreateFontW(height, 0, 0, 0, font_styles[index].weight, FALSE, FALSE, FALSE,
                                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                        DEFAULT_PITCH, L"Segoe UI"));
    }
}

std::array<HFONT, surface_font_count> FontSet::handles() const noexcept {
    std::array<HFONT, surface_font_count> handles{};
    for (std::size_t index = 0; index < fonts_.size(); ++index) {
        handles[index] = fonts_[index].get();
    }
    return handles;
}

HFONT FontSet::font(std::uint32_t font_handle) const noexcept {
    return font_handle >= 1 && font_handle <= surface_font_count ? fonts_[font_handle - 1].get() : nullptr;
}

std::optional<ui::graphics::Size> SurfaceTextMeasurer::measure(std::wstring_view text, std::uint32_t font_handle) {
    const HFONT font = fonts_.font(font_handle);
    if (font == nullptr) {
        return std::nullopt;
    }
    std::optional<ui::graphics::Size> pixels = ui::graphics::measure_text_directwrite(font, text);
    if (!pixels) {
        pixels = measure_with_gdi(font, text);
    }
    if (!pixels) {
        return std::nullopt;
    }
    const DpiScale conversion(static_cast<float>(dpi_), scale_);
    return ui::graphics::Size{conversion.to_dips(pixels->width), conversion.to_dips(pixels->height)};
}

}  // namespace win32_ui::platform
