// The pipe protocol's JSON output rules.
#include "agent/host/json_writer.h"

#include <charconv>

namespace vantrel {
namespace {

static_assert(sizeof(wchar_t) == 2, "agent texts are UTF-16");

constexpr char lower_hex_digits[] = "0123456789abcdef";
constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::wstring_view cut_protocol_text(std::wstring_view text) {
    if (text.size() <= max_protocol_text_units) {
        return text;
    }
    const bool splits_pair = is_high_surrogate(static_cast<char16_t>(text[max_protocol_text_units - 1]));
    return text.substr(0, splits_pair ? max_protocol_text_units - 1 : max_protocol_text_units);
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

bool needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escaped(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default: break;
    }
    const char escape[] = {'\\', 'u', '0', '0', lower_hex_digits[byte >> 4], lower_hex_digits[byte & 0x0F]};
    out.append(escape, sizeof(escape));
}

// Walks the cut text code point by code point, pairing surrogates and replacing lone ones.
template <typename CodePointSink>
void for_each_code_point(std::wstring_view text, CodePointSink&& sink) {
    text = cut_protocol_text(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = static_cast<char16_t>(text[i]);
        if (is_high_surrogate(unit)) {
            const char32_t next = i + 1 < text.size() ? static_cast<char16_t>(text[i + 1]) : 0;
            if (is_low_surrogate(next)) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                unit = replacement_character;
            }
        } else if (is_low_surrogate(unit)) {
            unit = replacement_character;
        }
        sink(unit);
    }
}

}  // namespace

std::string to_protocol_utf8(std::wstring_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for_each_code_point(text, [&utf8](char32_t code_point) { append_utf8(utf8, code_point); });
    return utf8;
}

void escape_json_string(std::string& out, std::string_view utf8) {
    out.push_back('"');
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (needs_escape(byte)) {
            out.append(utf8.data() + run_start, i - run_start);
            append_escaped(out, byte);
            run_start = i + 1;
        }
    }
    out.append(utf8.data() + run_start, utf8.size() - run_start);
    out.push_back('"');
}

void append_protocol_string(std::string& out, std::wstring_view text) {
    out.push_back('"');
    for_each_code_point(text, [&out](char32_t code_point) {
        if (code_point < 0x80 && needs_escape(static_cast<unsigned char>(code_point))) {
            append_escaped(out, static_cast<unsigned char>(code_point));
        } else {
            append_utf8(out, code_point);
        }
    });
    out.push_back('"');
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, result.ptr);
}

void append_signed(std::string& out, std::int64_t value) {
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, result.ptr);
}

void append_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
    out.push_back('"');
    for (const std::uint8_t byte : bytes) {
        out.push_back(lower_hex_digits[byte >> 4]);
        out.push_back(lower_hex_digits[byte & 0x0F]);
    }
    out.push_back('"');
}

}  // namespace vantrel
