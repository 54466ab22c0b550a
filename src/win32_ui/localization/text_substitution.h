// Substitution of the placeholders of keyed texts: "{count}" and the positional {0}, {1}, ...
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace win32_ui::modern {

// Every "{count}" replaced by `count_text`, left to right; inserted text is not scanned again.
std::wstring replace_count_placeholder(std::wstring_view text, std::wstring_view count_text);

// One left-to-right pass that replaces each placeholder by its argument: "{", an index in
// plain decimal without leading zeros, "}", with the index below the number of arguments.
// Anything else stays as it is ("{01}", "{10}" with fewer than eleven arguments, "{count}").
// Inserted text is never scanned again, so an argument holding "{1}" (a path, a host name,
// a program name) appears unchanged.
std::wstring substitute_arguments(std::wstring_view text, std::span<const std::wstring> arguments);

}  // namespace win32_ui::modern
