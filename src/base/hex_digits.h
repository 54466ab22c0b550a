// Hexadecimal digits as the pipe protocol writes and reads them (JSON "\u" escapes,
// address bytes).
#pragma once

namespace vantrel {

inline constexpr char lower_hex_digits[] = "0123456789abcdef";

// The value of one hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char digit) noexcept {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

}  // namespace vantrel
