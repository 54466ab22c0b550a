// The order in which Windows lists names: numbers inside a name compare by their value
// ("app2" before "app10", "Backup 8" before "Backup 77"), letters without regard to case.
// Free of system calls, so that every table sorts the same on any machine.
#pragma once

#include <string_view>

namespace vantrel::ui {

// Negative, zero or positive as `left` lists before, with or after `right`. Each name reads
// as runs: a run of decimal digits is a number compared by value (leading zeros do not
// count); any other unit compares one by one, with white space and punctuation before
// digits and digits before letters, as Explorer lists them, and letters of the Latin,
// Greek and Cyrillic alphabets folded to lower case. A name that is a prefix of another
// lists first. Names that differ only in case or in leading zeros compare equal.
int compare_names(std::wstring_view left, std::wstring_view right) noexcept;

}  // namespace vantrel::ui
