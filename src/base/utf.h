// The one UTF-16/UTF-8 conversion of the program. Text is UTF-16 in collection records and
// the user interface, UTF-8 on the wire, in the database and in policy records; each use
// picks what happens to text that does not convert and how long a text may be.
// Free of any system header: wchar_t holds UTF-16 code units on Windows; where it is wider
// (native test builds), a unit above 0xFFFF is taken as a whole code point.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace vantrel {

// What a conversion does with input that is not valid in its encoding: lone surrogates in
// UTF-16; overlong forms, encoded surrogates, values above U+10FFFF and cut sequences in UTF-8.
enum class InvalidText {
    refuse,   // throw std::system_error with `no_unicode_translation` (`win32_category`)
    replace,  // U+FFFD for each invalid unit or sequence
};

// The platform's code for text that does not convert (ERROR_NO_UNICODE_TRANSLATION), so a
// refusal reads the same to callers that report Win32 codes.
inline constexpr int no_unicode_translation = 1113;

inline constexpr std::size_t unlimited_units = std::numeric_limits<std::size_t>::max();

struct Utf16ToUtf8Options {
    InvalidText invalid = InvalidText::refuse;
    std::size_t max_units = unlimited_units;  // longer text is cut first; a pair is never split
};

// The text cut to at most `max_units` UTF-16 units, one fewer when the last unit kept would
// be a high surrogate.
std::wstring_view cut_utf16(std::wstring_view text, std::size_t max_units) noexcept;

std::string utf16_to_utf8(std::wstring_view text, Utf16ToUtf8Options options = {});
std::wstring utf8_to_utf16(std::string_view text, InvalidText invalid = InvalidText::refuse);

// True when `text` is well-formed UTF-8: what `utf8_to_utf16` converts without refusing.
bool is_valid_utf8(std::string_view text) noexcept;

// What a text is, for the control characters it may hold.
enum class TextKind {
    identifier,  // a path, key, id or address: no control character at all
    // A name a program gives itself for the user (a display name, description or publisher,
    // as its version resource has it): the TAB, LF and CR that lay such a name out.
    shown_name,
};

// True when `text` holds a C0 control character (a byte below 0x20, NUL included) that a
// text of `kind` may not hold. DEL and the C1 controls are never counted: a Windows file
// name may hold them.
bool holds_control_character(std::string_view text, TextKind kind = TextKind::identifier) noexcept;

// Appends the UTF-8 bytes of one code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

[[noreturn]] void throw_invalid_utf16();

constexpr bool is_high_surrogate(char32_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(char32_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline constexpr char32_t replacement_character = 0xFFFD;

// Calls `sink(char32_t)` for each code point of UTF-16 `text`, pairing surrogates; a lone
// surrogate is refused or replaced as `invalid` says.
template <typename CodePointSink>
void for_each_code_point(std::wstring_view text, InvalidText invalid, CodePointSink&& sink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto unit = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) > 2) {
            if (unit > 0xFFFF) {
                if (unit > 0x10FFFF && invalid == InvalidText::refuse) {
                    throw_invalid_utf16();
                }
                sink(unit > 0x10FFFF ? replacement_character : unit);
                continue;
            }
        }
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(static_cast<char32_t>(text[i + 1]))) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (invalid == InvalidText::refuse) {
                throw_invalid_utf16();
            }
            unit = replacement_character;
        }
        sink(unit);
    }
}

}  // namespace vantrel
