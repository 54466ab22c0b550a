// DirectWrite text for the Direct2D canvas and the host's text measurer: GDI fonts turned into
// text formats, and formats and laid-out texts cached per thread.
#pragma once

#include <dwrite.h>
#include <windows.h>
#include <wrl/client.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/lru_cache.h"
#include "win32_ui/graphics/text_layout_values.h"

namespace win32_ui::ui::graphics {

// The extent of a single line of text in the font (null: "Segoe UI", 12 pixels, regular), in
// pixels, trailing spaces included; an empty text measures 0 × 0. Empty when DirectWrite is
// missing or cannot lay the text out: the caller then measures with GDI.
std::optional<Size> measure_text_directwrite(HFONT font, std::wstring_view text) noexcept;

// The key of a format for the font (its LOGFONTW; the defaults without a font or when its
// LOGFONTW cannot be read) with the thread's locale and the given options.
TextFormatKey make_text_format_key(HFONT font, const TextLayoutOptions& options);

struct CachedTextFormat {
    Microsoft::WRL::ComPtr<IDWriteTextFormat> format;
    Microsoft::WRL::ComPtr<IDWriteInlineObject> ellipsis;  // the trimming sign; null when not wanted or not made
};

// The thread's formats (at most 64) and laid-out texts (at most 512, holding at most 131072
// UTF-16 units of text), each forgetting the least recently used first. Owned by the thread's
// graphics state; touched by its thread only.
class TextCaches {
public:
    static constexpr std::size_t max_formats = 64;
    static constexpr std::size_t max_layouts = 512;
    static constexpr std::uint64_t max_layout_units = 0x20000;

    // Throws std::system_error when the thread's slot cannot be made.
    static TextCaches& for_this_thread();

    TextCaches() = default;
    TextCaches(const TextCaches&) = delete;
    TextCaches& operator=(const TextCaches&) = delete;

    // GetUserDefaultLocaleName, read on the thread's first use; "en-US" when it fails.
    const std::array<wchar_t, locale_name_units>& locale();

    // The format of the key, with an ellipsis sign when wanted and it can be made.
    HRESULT cached_text_format(const TextFormatKey& key, bool want_ellipsis, CachedTextFormat& out);

    // The text laid out in the format within a box of width × height pixels, trimmed with the
    // format's ellipsis when wanted and present. A text beyond the unit bound is laid out for
    // this call only.
    HRESULT cached_text_layout(const TextFormatKey& key, const CachedTextFormat& format, std::wstring_view text,
                               float width, float height, bool want_ellipsis,
                               Microsoft::WRL::ComPtr<IDWriteTextLayout>& out);

    CacheStatistics format_statistics() const noexcept { return formats_.statistics(); }
    CacheStatistics layout_statistics() const noexcept { return layouts_.statistics(); }

private:
    struct FormatEntry {
        TextFormatKey key;
        CachedTextFormat cached;
    };
    struct LayoutEntry {
        std::uint64_t hash;  // shortens the search; a hit compares everything else too
        TextFormatKey key;
        std::wstring text;
        std::uint32_t width_bits;  // the box, as the bit patterns of its floats
        std::uint32_t height_bits;
        bool trimmed;
        Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    };

    std::optional<std::array<wchar_t, locale_name_units>> locale_;
    LruCache<FormatEntry> formats_{max_formats};
    LruCache<LayoutEntry> layouts_{max_layouts, max_layout_units};
};

}  // namespace win32_ui::ui::graphics
