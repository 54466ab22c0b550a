// The JSON text rules both ends of the agent pipe write by: one keyed object writer that
// places its own commas, the one string escaper (for UTF-8 and for UTF-16 texts), and number,
// Boolean, array and byte-sequence output. Everything appends to a std::string that its
// caller owns and writes no whitespace; nothing keeps state beyond the object being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// Appends `utf8` as a quoted JSON string. The quotation mark and the backslash are escaped,
// bytes below 0x20 by their short escape where JSON has one ("\b", "\t", "\n", "\f", "\r")
// and otherwise as "\u00" and two lower-case digits; every other byte, "/", 0x7F and all
// bytes from 0x80 up included, is copied as it stands, unchecked.
void escape_json_string(std::string& out, std::string_view utf8);

// The same for a UTF-16 text, converted to UTF-8 on the way without a temporary copy; a
// lone surrogate becomes U+FFFD.
void escape_json_string(std::string& out, std::wstring_view utf16);

// Plain decimal digits in every locale: no grouping, no sign for unsigned values.
void append_unsigned(std::string& out, std::uint64_t value);
void append_signed(std::string& out, std::int64_t value);

void append_bool(std::string& out, bool value);

// A quoted string of lower-case hexadecimal digits, two per byte, high nibble first.
void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes);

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

// One JSON object appended member by member: the constructor opens it, each member
// brings its own comma and key, `end` closes it. Keys are written as given, so they must be
// plain ASCII names, as every key of the protocol is. Lives on the stack of the function
// that writes the object; the text must outlive it.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    // Starts the member `key` and returns the text, to which the caller appends exactly
    // one value (a nested object, an array, or anything the functions above write).
    std::string& member(std::string_view key) {
        // One resize and one copy: a full delta writes over half a million keys.
        const std::size_t start = out_.size();
        const std::size_t separator = first_member_ ? 0 : 1;
        first_member_ = false;
        out_.resize(start + separator + key.size() + 3);
        char* cursor = out_.data() + start;
        if (separator != 0) {
            *cursor++ = ',';
        }
        *cursor++ = '"';
        std::memcpy(cursor, key.data(), key.size());
        cursor[key.size()] = '"';
        cursor[key.size() + 1] = ':';
        return out_;
    }

    void number(std::string_view key, std::uint64_t value) { append_unsigned(member(key), value); }
    void signed_number(std::string_view key, std::int64_t value) { append_signed(member(key), value); }
    void boolean(std::string_view key, bool value) { append_bool(member(key), value); }
    void string(std::string_view key, std::string_view utf8) { escape_json_string(member(key), utf8); }
    void string(std::string_view key, std::wstring_view utf16) { escape_json_string(member(key), utf16); }
    void null(std::string_view key) { member(key).append("null"); }

    // The value, or null when there is none; the key is written either way.
    void optional_number(std::string_view key, const std::optional<std::uint64_t>& value);
    void optional_signed_number(std::string_view key, const std::optional<std::int64_t>& value);

    // Closes the object; nothing may be added afterwards.
    void end() { out_.push_back('}'); }

private:
    std::string& out_;
    bool first_member_ = true;
};

}  // namespace vantrel
