// Text formats from GDI fonts, the per-thread format and layout caches, and measuring.
#include "win32_ui/graphics/directwrite_text.h"

#include <algorithm>
#include <bit>
#include <cwchar>
#include <exception>
#include <limits>

#include "win32_ui/graphics/direct2d_fault_injection.h"
#include "win32_ui/graphics/graphics_factories.h"
#include "win32_ui/graphics/thread_graphics.h"

namespace win32_ui::ui::graphics {
namespace {

using Microsoft::WRL::ComPtr;

constexpr float unbounded_box = 1000000;  // pixels: a box no single line of a window reaches

// A fixed-length name of a key as DirectWrite takes it, terminated even when it fills its array.
template <std::size_t units>
std::array<wchar_t, units + 1> terminated(const std::array<wchar_t, units>& name) noexcept {
    std::array<wchar_t, units + 1> copy{};
    std::copy(name.begin(), name.end(), copy.begin());
    return copy;
}

HRESULT create_format(const TextFormatKey& key, ComPtr<IDWriteTextFormat>& out) {
    IDWriteFactory* factory = directwrite_factory();
    if (factory == nullptr) {
        return E_NOINTERFACE;
    }
    ComPtr<IDWriteTextFormat> format;
    HRESULT result = factory->CreateTextFormat(
        terminated(key.face).data(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(directwrite_weight(key.weight)),
        key.italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
        font_size_from_height(key.height), terminated(key.locale).data(), format.GetAddressOf());
    if (SUCCEEDED(result)) {
        result = format->SetTextAlignment(static_cast<DWRITE_TEXT_ALIGNMENT>(key.options.text_alignment));
    }
    if (SUCCEEDED(result)) {
        result =
            format->SetParagraphAlignment(static_cast<DWRITE_PARAGRAPH_ALIGNMENT>(key.options.paragraph_alignment));
    }
    if (SUCCEEDED(result)) {
        result = format->SetReadingDirection(static_cast<DWRITE_READING_DIRECTION>(key.options.reading_direction));
    }
    if (SUCCEEDED(result)) {
        result = format->SetWordWrapping(static_cast<DWRITE_WORD_WRAPPING>(key.options.word_wrapping));
    }
    if (SUCCEEDED(result)) {
        out = std::move(format);
    }
    return result;
}

// Null when the sign cannot be made: the text is then cut at the box edge instead.
ComPtr<IDWriteInlineObject> ellipsis_sign(IDWriteTextFormat* format) noexcept {
    ComPtr<IDWriteInlineObject> sign;
    if (IDWriteFactory* factory = directwrite_factory()) {
        factory->CreateEllipsisTrimmingSign(format, sign.GetAddressOf());
    }
    return sign;
}

}  // namespace

TextFormatKey make_text_format_key(HFONT font, const TextLayoutOptions& options) {
    LOGFONTW logfont{};
    logfont.lfHeight = -12;
    logfont.lfWeight = FW_NORMAL;
    std::wcsncpy(logfont.lfFaceName, L"Segoe UI", face_name_units);
    if (font != nullptr) {
        LOGFONTW of_font{};
        if (GetObjectW(font, sizeof(of_font), &of_font) == sizeof(of_font)) {
            logfont = of_font;
        }
    }
    TextFormatKey key;
    key.font = font;
    std::copy(std::begin(logfont.lfFaceName), std::end(logfont.lfFaceName), key.face.begin());
    key.height = logfont.lfHeight;
    key.weight = logfont.lfWeight;
    key.italic = logfont.lfItalic;
    key.locale = TextCaches::for_this_thread().locale();
    key.options = options;
    return key;
}

TextCaches& TextCaches::for_this_thread() {
    return ThreadGraphics::for_this_thread().text();
}

const std::array<wchar_t, locale_name_units>& TextCaches::locale() {
    if (!locale_) {
        std::array<wchar_t, locale_name_units> name{};
        if (GetUserDefaultLocaleName(name.data(), static_cast<int>(name.size())) == 0) {
            name = {};
            std::wcsncpy(name.data(), L"en-US", name.size());
        }
        locale_ = name;
    }
    return *locale_;
}

HRESULT TextCaches::cached_text_format(const TextFormatKey& key, bool want_ellipsis, CachedTextFormat& out) {
    if (const HRESULT injected = injected_failure(Direct2dCall::text_format); FAILED(injected)) {
        return injected;
    }
    FormatEntry* entry = formats_.find([&key](const FormatEntry& cached) { return cached.key == key; });
    if (entry == nullptr) {
        ComPtr<IDWriteTextFormat> format;
        if (const HRESULT result = create_format(key, format); FAILED(result)) {
            return result;
        }
        entry = &formats_.insert({key, {std::move(format), nullptr}}, 0);
    }
    if (want_ellipsis && !entry->cached.ellipsis) {
        entry->cached.ellipsis = ellipsis_sign(entry->cached.format.Get());
    }
    out.format = entry->cached.format;
    out.ellipsis = want_ellipsis ? entry->cached.ellipsis : nullptr;
    return S_OK;
}

HRESULT TextCaches::cached_text_layout(const TextFormatKey& key, const CachedTextFormat& format, std::wstring_view text,
                                       float width, float height, bool want_ellipsis, ComPtr<IDWriteTextLayout>& out) {
    if (const HRESULT injected = injected_failure(Direct2dCall::text_layout); FAILED(injected)) {
        return injected;
    }
    if (!format.format) {
        return E_POINTER;
    }
    if (text.size() > std::numeric_limits<UINT32>::max()) {
        return E_INVALIDARG;
    }
    const bool trimmed = want_ellipsis && format.ellipsis;
    const auto width_bits = std::bit_cast<std::uint32_t>(width);
    const auto height_bits = std::bit_cast<std::uint32_t>(height);
    const std::uint64_t hash = text_layout_hash(key, width_bits, height_bits, trimmed, text);
    const LayoutEntry* cached = layouts_.find([&](const LayoutEntry& entry) {
        return entry.hash == hash && entry.width_bits == width_bits && entry.height_bits == height_bits &&
               entry.trimmed == trimmed && entry.key == key && entry.text == text;
    });
    if (cached != nullptr) {
        out = cached->layout;
        return S_OK;
    }
    IDWriteFactory* factory = directwrite_factory();
    if (factory == nullptr) {
        return E_NOINTERFACE;
    }
    ComPtr<IDWriteTextLayout> layout;
    HRESULT result = factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format.format.Get(),
                                               width, height, layout.GetAddressOf());
    if (SUCCEEDED(result) && trimmed) {
        const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
        result = layout->SetTrimming(&trimming, format.ellipsis.Get());
    }
    if (FAILED(result)) {
        return result;
    }
    if (layouts_.admits(text.size())) {
        layouts_.insert({hash, key, std::wstring(text), width_bits, height_bits, trimmed, layout}, text.size());
    }
    out = std::move(layout);
    return S_OK;
}

std::optional<Size> measure_text_directwrite(HFONT font, std::wstring_view text) noexcept {
    if (text.empty()) {
        return Size{0, 0};
    }
    if (text.size() > std::numeric_limits<UINT32>::max() || directwrite_factory() == nullptr) {
        return std::nullopt;
    }
    try {
        TextCaches& caches = TextCaches::for_this_thread();
        const TextFormatKey key = make_text_format_key(
            font, text_layout_options(HorizontalAlignment::leading, VerticalAlignment::centre, true, false));
        CachedTextFormat format;
        ComPtr<IDWriteTextLayout> layout;
        DWRITE_TEXT_METRICS metrics{};
        if (FAILED(caches.cached_text_format(key, false, format)) ||
            FAILED(caches.cached_text_layout(key, format, text, unbounded_box, unbounded_box, false, layout)) ||
            FAILED(layout->GetMetrics(&metrics))) {
            return std::nullopt;
        }
        return Size{metrics.widthIncludingTrailingWhitespace, metrics.height};
    } catch (const std::exception&) {
        return std::nullopt;  // no thread state or no memory: the caller measures with GDI
    }
}

}  // namespace win32_ui::ui::graphics
