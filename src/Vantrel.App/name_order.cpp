// Comparing names as Windows lists them.
#include "Vantrel.App/name_order.h"

#include <cstddef>

namespace vantrel::ui {
namespace {

constexpr bool is_digit(wchar_t unit) noexcept {
    return unit >= L'0' && unit <= L'9';
}

constexpr bool is_ascii_letter(wchar_t unit) noexcept {
    return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

// Where a unit lists: white space and punctuation (ASCII and Latin-1's signs) first, then
// digits, then letters and everything else.
int unit_class(wchar_t unit) noexcept {
    constexpr int sign = 0;
    constexpr int digit = 1;
    constexpr int letter = 2;
    if (is_digit(unit)) {
        return digit;
    }
    if (unit < 0x80) {
        return is_ascii_letter(unit) ? letter : sign;
    }
    if (unit < 0xC0 || unit == 0xD7 || unit == 0xF7) {
        return sign;
    }
    return letter;
}

// The lower-case letter of an upper-case one of the Latin-1, Greek and Cyrillic blocks.
wchar_t folded(wchar_t unit) noexcept {
    const bool shifts_by_32 = (unit >= L'A' && unit <= L'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) ||
                              (unit >= 0x391 && unit <= 0x3A9 && unit != 0x3A2) || (unit >= 0x410 && unit <= 0x42F);
    if (shifts_by_32) {
        return static_cast<wchar_t>(unit + 0x20);
    }
    if (unit >= 0x400 && unit <= 0x40F) {
        return static_cast<wchar_t>(unit + 0x50);
    }
    return unit;
}

std::size_t digits_end(std::wstring_view text, std::size_t at) noexcept {
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at;
}

std::size_t zeros_end(std::wstring_view text, std::size_t at, std::size_t end) noexcept {
    while (at < end && text[at] == L'0') {
        ++at;
    }
    return at;
}

int sign_of(bool less) noexcept {
    return less ? -1 : 1;
}

}  // namespace

int compare_names(std::wstring_view left, std::wstring_view right) noexcept {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        const wchar_t a = left[i];
        const wchar_t b = right[j];
        if (is_digit(a) && is_digit(b)) {
            // Two numbers: the one with more significant digits is larger; of two as long,
            // the first differing digit decides. Any length compares, not only 64 bits.
            const std::size_t left_end = digits_end(left, i);
            const std::size_t right_end = digits_end(right, j);
            const std::size_t left_first = zeros_end(left, i, left_end);
            const std::size_t right_first = zeros_end(right, j, right_end);
            const std::size_t left_length = left_end - left_first;
            const std::size_t right_length = right_end - right_first;
            if (left_length != right_length) {
                return sign_of(left_length < right_length);
            }
            const int digits = left.substr(left_first, left_length).compare(right.substr(right_first, right_length));
            if (digits != 0) {
                return sign_of(digits < 0);
            }
            i = left_end;
            j = right_end;
            continue;
        }
        const int a_class = unit_class(a);
        const int b_class = unit_class(b);
        if (a_class != b_class) {
            return sign_of(a_class < b_class);
        }
        const wchar_t a_folded = folded(a);
        const wchar_t b_folded = folded(b);
        if (a_folded != b_folded) {
            return sign_of(a_folded < b_folded);
        }
        ++i;
        ++j;
    }
    if (i < left.size()) {
        return 1;
    }
    return j < right.size() ? -1 : 0;
}

}  // namespace vantrel::ui
