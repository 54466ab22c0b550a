// Layout options, format keys, the layout hash and font size and weight for DirectWrite text.
#include "win32_ui/graphics/text_layout_values.h"

#include <algorithm>
#include <cstdlib>

#include "base/stable_hash.h"

namespace win32_ui::ui::graphics {
namespace {

void add_units(vantrel::StableHash& hash, std::wstring_view units) noexcept {
    hash.add(units.size());
    hash.add_code_units(units);
}

}  // namespace

TextLayoutOptions text_layout_options(HorizontalAlignment horizontal, VerticalAlignment vertical, bool single_line,
                                      bool right_to_left) noexcept {
    TextLayoutOptions options;
    switch (horizontal) {
    case HorizontalAlignment::centre: options.text_alignment = 2; break;
    case HorizontalAlignment::trailing: options.text_alignment = 1; break;
    default: options.text_alignment = 0;
    }
    switch (vertical) {
    case VerticalAlignment::top: options.paragraph_alignment = 0; break;
    case VerticalAlignment::bottom: options.paragraph_alignment = 1; break;
    default: options.paragraph_alignment = 2;
    }
    options.reading_direction = right_to_left ? 1 : 0;
    options.word_wrapping = single_line ? 1 : 0;
    return options;
}

std::uint64_t text_layout_hash(const TextFormatKey& key, std::uint32_t width_bits, std::uint32_t height_bits,
                               bool trimmed, std::wstring_view text) noexcept {
    vantrel::StableHash hash;
    hash.add(reinterpret_cast<std::uintptr_t>(key.font));
    add_units(hash, {key.face.data(), key.face.size()});
    hash.add(static_cast<std::uint32_t>(key.height));
    hash.add(static_cast<std::uint32_t>(key.weight));
    hash.add(key.italic);
    add_units(hash, {key.locale.data(), key.locale.size()});
    hash.add(key.options.text_alignment);
    hash.add(key.options.paragraph_alignment);
    hash.add(key.options.reading_direction);
    hash.add(key.options.word_wrapping);
    hash.add(width_bits);
    hash.add(height_bits);
    hash.add(trimmed ? 1 : 0);
    add_units(hash, text);
    return hash.value();
}

float font_size_from_height(std::int32_t height) noexcept {
    return static_cast<float>(std::max<std::int64_t>(std::llabs(std::int64_t{height}), 1));
}

std::int32_t directwrite_weight(std::int32_t weight) noexcept {
    return std::clamp(weight, 1, 999);
}

}  // namespace win32_ui::ui::graphics
