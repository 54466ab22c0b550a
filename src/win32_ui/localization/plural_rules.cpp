// The per-language plural rules.
#include "win32_ui/localization/plural_rules.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "win32_ui/localization/locale_tag.h"

namespace win32_ui::modern {
namespace {

// The absolute value of a count, and its decimal digits when it is a whole number below 2^63.
struct PluralOperands {
    double n = 0;
    std::optional<std::uint64_t> i;

    explicit PluralOperands(double count) : n(std::fabs(count)) {
        if (n == std::floor(n) && n < 9223372036854775808.0) {
            i = static_cast<std::uint64_t>(n);
        }
    }

    bool is_integer() const noexcept { return i.has_value(); }
    std::uint64_t mod10() const noexcept { return *i % 10; }
    std::uint64_t mod100() const noexcept { return *i % 100; }
    bool mod10_in_2_to_4_outside_teens() const noexcept {
        return mod10() >= 2 && mod10() <= 4 && !(mod100() >= 12 && mod100() <= 14);
    }
};

PluralCategory arabic(const PluralOperands& op) {
    if (op.n == 0) {
        return PluralCategory::zero;
    }
    if (op.n == 1) {
        return PluralCategory::one;
    }
    if (op.n == 2) {
        return PluralCategory::two;
    }
    if (op.is_integer() && op.mod100() >= 3 && op.mod100() <= 10) {
        return PluralCategory::few;
    }
    if (op.is_integer() && op.mod100() >= 11) {
        return PluralCategory::many;
    }
    return PluralCategory::other;
}

PluralCategory east_slavic(const PluralOperands& op) {
    if (!op.is_integer()) {
        return PluralCategory::other;
    }
    if (op.mod10() == 1 && op.mod100() != 11) {
        return PluralCategory::one;
    }
    if (op.mod10_in_2_to_4_outside_teens()) {
        return PluralCategory::few;
    }
    return PluralCategory::many;
}

PluralCategory polish(const PluralOperands& op) {
    if (!op.is_integer()) {
        return PluralCategory::other;
    }
    if (*op.i == 1) {
        return PluralCategory::one;
    }
    if (op.mod10_in_2_to_4_outside_teens()) {
        return PluralCategory::few;
    }
    return PluralCategory::many;
}

PluralCategory czech(const PluralOperands& op) {
    if (op.is_integer() && *op.i == 1) {
        return PluralCategory::one;
    }
    if (op.is_integer() && *op.i >= 2 && *op.i <= 4) {
        return PluralCategory::few;
    }
    return PluralCategory::other;
}

// Whole 0 and 1 only: fractions below 2 are other here, unlike common plural data.
PluralCategory french(const PluralOperands& op) {
    return op.is_integer() && *op.i <= 1 ? PluralCategory::one : PluralCategory::other;
}

PluralCategory english(const PluralOperands& op) {
    return op.n == 1 ? PluralCategory::one : PluralCategory::other;
}

}  // namespace

std::wstring_view plural_category_name(PluralCategory category) noexcept {
    static constexpr std::array<std::wstring_view, 6> names{L"zero", L"one", L"two", L"few", L"many", L"other"};
    const auto index = static_cast<std::uint32_t>(category);
    return index < names.size() ? names[index] : names.back();
}

PluralCategory plural_category(std::wstring_view locale, double count) {
    if (!std::isfinite(count)) {
        return PluralCategory::other;
    }
    const PluralOperands operands(count);
    const std::wstring language = language_subtag(locale);
    if (language == L"ar") {
        return arabic(operands);
    }
    if (language == L"ru" || language == L"uk") {
        return east_slavic(operands);
    }
    if (language == L"pl") {
        return polish(operands);
    }
    if (language == L"cs" || language == L"sk") {
        return czech(operands);
    }
    if (language == L"fr") {
        return french(operands);
    }
    if (language == L"ja" || language == L"ko" || language == L"th" || language == L"vi" || language == L"zh") {
        return PluralCategory::other;
    }
    return english(operands);
}

}  // namespace win32_ui::modern
