#include "base/utf.h"

#include <algorithm>
#include <system_error>

#include "base/win32_category.h"

namespace vantrel {
namespace {

struct LeadByte {
    int continuations;          // bytes that follow
    unsigned char second_low;   // the range of the first continuation byte, which rules
    unsigned char second_high;  // out overlong forms, surrogates and values above U+10FFFF
    char32_t payload;
};

// Well-formed UTF-8 as the Unicode standard's table gives it; `continuations` of -1 marks a
// byte that never starts a character.
LeadByte classify(unsigned char byte) noexcept {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {1, 0x80, 0xBF, static_cast<char32_t>(byte & 0x1F)};
    }
    if (byte == 0xE0) {
        return {2, 0xA0, 0xBF, 0};
    }
    if (byte == 0xED) {
        return {2, 0x80, 0x9F, 0xD};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {2, 0x80, 0xBF, static_cast<char32_t>(byte & 0x0F)};
    }
    if (byte == 0xF0) {
        return {3, 0x90, 0xBF, 0};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {3, 0x80, 0xBF, static_cast<char32_t>(byte & 0x07)};
    }
    if (byte == 0xF4) {
        return {3, 0x80, 0x8F, 4};
    }
    return {-1, 0, 0, 0};
}

// One step through UTF-8 text: the code point of the well-formed sequence at an index and
// the index after it; or, for bytes that do not start one, U+FFFD and the index to go on
// from: after the longest start of a well-formed sequence, at the byte that broke it.
struct Utf8Step {
    bool valid;
    char32_t code_point;
    std::size_t next;
};

Utf8Step decode_utf8_at(std::string_view text, std::size_t i) noexcept {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        return {true, lead, i + 1};
    }
    const LeadByte form = classify(lead);
    char32_t code_point = form.payload;
    std::size_t next = i + 1;
    bool valid = form.continuations > 0;
    for (int k = 0; valid && k < form.continuations; ++k, ++next) {
        const unsigned char low = k == 0 ? form.second_low : 0x80;
        const unsigned char high = k == 0 ? form.second_high : 0xBF;
        const auto byte = next < text.size() ? static_cast<unsigned char>(text[next]) : 0;
        valid = next < text.size() && byte >= low && byte <= high;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (valid) {
        return {true, code_point, next};
    }
    return {false, replacement_character, form.continuations > 0 ? next - 1 : i + 1};
}

void append_utf16(std::wstring& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<wchar_t>(code_point));
        return;
    }
    code_point -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
}

[[noreturn]] void throw_invalid_utf8() {
    throw std::system_error(no_unicode_translation, win32_category(), "Text is not valid UTF-8");
}

}  // namespace

void throw_invalid_utf16() {
    throw std::system_error(no_unicode_translation, win32_category(), "Text is not valid UTF-16");
}

std::wstring_view cut_utf16(std::wstring_view text, std::size_t max_units) noexcept {
    if (text.size() <= max_units) {
        return text;
    }
    const bool splits_pair = max_units > 0 && is_high_surrogate(static_cast<char32_t>(text[max_units - 1]));
    return text.substr(0, splits_pair ? max_units - 1 : max_units);
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string utf16_to_utf8(std::wstring_view text, Utf16ToUtf8Options options) {
    text = cut_utf16(text, options.max_units);
    std::string utf8;
    utf8.reserve(text.size());
    for_each_code_point(text, options.invalid, [&utf8](char32_t code_point) { append_utf8(utf8, code_point); });
    return utf8;
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8_at(text, i);
        if (!step.valid) {
            return false;
        }
        i = step.next;
    }
    return true;
}

bool holds_control_character(std::string_view text, TextKind kind) noexcept {
    const auto refused = [kind](char byte) {
        const bool layout = byte == '\t' || byte == '\n' || byte == '\r';
        return static_cast<unsigned char>(byte) < 0x20 && !(layout && kind == TextKind::shown_name);
    };
    return std::any_of(text.begin(), text.end(), refused);
}

std::wstring utf8_to_utf16(std::string_view text, InvalidText invalid) {
    std::wstring utf16;
    utf16.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8_at(text, i);
        if (!step.valid && invalid == InvalidText::refuse) {
            throw_invalid_utf8();
        }
        append_utf16(utf16, step.code_point);
        i = step.next;
    }
    return utf16;
}

}  // namespace vantrel
