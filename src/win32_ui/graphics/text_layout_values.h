// The values behind DirectWrite text, kept apart from DirectWrite itself: the key a text
// format is cached under, the layout options a text style asks for, the hash that finds a
// cached layout, and the font size and weight a GDI font maps to.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::ui::graphics {

inline constexpr std::size_t face_name_units = 32;    // LF_FACESIZE
inline constexpr std::size_t locale_name_units = 85;  // LOCALE_NAME_MAX_LENGTH

// The four settings of a DirectWrite format that come from a draw, with DirectWrite's own
// numbers: text alignment 0 leading, 1 trailing, 2 centre; paragraph alignment 0 near,
// 1 far, 2 centre; reading direction 0 left to right, 1 right to left; word wrapping 0 wrap,
// 1 no wrap.
struct TextLayoutOptions {
    std::uint32_t text_alignment = 0;
    std::uint32_t paragraph_alignment = 0;
    std::uint32_t reading_direction = 0;
    std::uint32_t word_wrapping = 0;
    friend bool operator==(const TextLayoutOptions&, const TextLayoutOptions&) = default;
};

// An alignment outside the known values counts as leading horizontally and centre vertically.
TextLayoutOptions text_layout_options(HorizontalAlignment horizontal, VerticalAlignment vertical, bool single_line,
                                      bool right_to_left) noexcept;

// What a format depends on; equal keys share one format. Face and locale are compared over
// their whole fixed length.
struct TextFormatKey {
    const void* font = nullptr;  // the HFONT the key was made from (may be null); not owned
    std::array<wchar_t, face_name_units> face{};
    std::int32_t height = 0;  // LOGFONTW height: negative for a character height in pixels
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::array<wchar_t, locale_name_units> locale{};
    TextLayoutOptions options;
    friend bool operator==(const TextFormatKey&, const TextFormatKey&) = default;
};

// Only shortens the search for a cached layout: a hit is confirmed by comparing everything.
// The box is given as the bit patterns of its float width and height.
std::uint64_t text_layout_hash(const TextFormatKey& key, std::uint32_t width_bits, std::uint32_t height_bits,
                               bool trimmed, std::wstring_view text) noexcept;

// The DirectWrite size of a LOGFONTW height: max(|height|, 1) pixels.
float font_size_from_height(std::int32_t height) noexcept;

// A LOGFONTW weight within DirectWrite's 1..999.
std::int32_t directwrite_weight(std::int32_t weight) noexcept;

}  // namespace win32_ui::ui::graphics
