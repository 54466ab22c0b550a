// The pipe protocol's JSON output rules: UTF-16 to UTF-8 conversion with its length cut,
// string escaping and number, boolean and byte-sequence output. Every writer appends to
// a std::string that the message writer owns; nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// The most UTF-16 code units of one text that go on the wire; longer texts are cut.
inline constexpr std::size_t max_protocol_text_units = 32768;

// The UTF-8 form of an agent text, cut to `max_protocol_text_units` (one unit earlier
// when the cut would split a surrogate pair). A lone surrogate becomes U+FFFD: one odd
// file name must not cost the whole message. Never throws for any input.
std::string to_protocol_utf8(std::wstring_view text);

// Appends `utf8` as a quoted JSON string. Only the quotation mark, the backslash and
// bytes below 0x20 are escaped; "/", 0x7F and every byte from 0x80 pass unchanged.
void escape_json_string(std::string& out, std::string_view utf8);

// Appends a UTF-16 text as a quoted JSON string: `to_protocol_utf8` and
// `escape_json_string` in one pass, without a temporary copy of the text.
void append_protocol_string(std::string& out, std::wstring_view text);

// Plain decimal digits in every locale: no grouping, no sign for unsigned values.
void append_unsigned(std::string& out, std::uint64_t value);
void append_signed(std::string& out, std::int64_t value);

void append_bool(std::string& out, bool value);

// "[", the elements separated by "," and "]"; `write_element(out, element)` appends one.
template <typename Range, typename ElementWriter>
void append_array(std::string& out, const Range& elements, ElementWriter&& write_element) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : elements) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        write_element(out, element);
    }
    out.push_back(']');
}

// A quoted string of lower-case hexadecimal digits, two per byte, high nibble first.
void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace vantrel
