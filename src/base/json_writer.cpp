// The JSON text rules both ends of the agent pipe write by.
#include "base/json_writer.h"

#include <charconv>

#include "base/hex_digits.h"
#include "base/utf.h"

namespace vantrel {
namespace {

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

}  // namespace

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

void escape_json_string(std::string& out, std::wstring_view utf16) {
    out.push_back('"');
    for_each_code_point(utf16, InvalidText::replace, [&out](char32_t code_point) {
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

void JsonObjectWriter::optional_number(std::string_view key, const std::optional<std::uint64_t>& value) {
    if (value) {
        number(key, *value);
    } else {
        null(key);
    }
}

void JsonObjectWriter::optional_signed_number(std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) {
        signed_number(key, *value);
    } else {
        null(key);
    }
}

}  // namespace vantrel
