// Plural categories and the rules that pick one for a count in a language.
#pragma once

#include <cstdint>
#include <string_view>

namespace win32_ui::modern {

enum class PluralCategory : std::uint32_t {
    zero = 0,
    one = 1,
    two = 2,
    few = 3,
    many = 4,
    other = 5,
};

// "zero", "one", "two", "few", "many" or "other"; any value above other gives "other".
std::wstring_view plural_category_name(PluralCategory category) noexcept;

// The category of `count` by the rules of the locale's language (ar; ru and uk; pl; cs and
// sk; fr; ja, ko, th, vi and zh; English rules for every other language). A count that is
// not finite is always other.
PluralCategory plural_category(std::wstring_view locale, double count);

}  // namespace win32_ui::modern
