// The UTF-16 to UTF-8 conversion of every text the history store writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Texts longer than this many UTF-16 units are cut before they are stored.
inline constexpr std::size_t max_storage_text_units = 65536;

// The UTF-8 form of `text` for the database: cut to its first 65536 units (65535 when
// the last unit kept would be a high surrogate, so no pair is split), with every lone
// surrogate stored as U+FFFD. A lone surrogate is legal in NTFS file names, so refusing
// one would make every persistence step fail while such a process is seen. Never throws
// for any input.
std::string to_storage_utf8(std::wstring_view text);

// Appends that UTF-8 form to `out`: a text written for every row reuses one buffer.
void append_storage_utf8(std::string& out, std::wstring_view text);

}  // namespace vantrel
