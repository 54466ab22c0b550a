// The agent's rule for its UTF-16 texts on the pipe: converted to UTF-8 and cut to a
// length the desktop accepts. Everything else of the protocol's JSON output (the keyed
// object writer, the string escaper, numbers, Booleans, arrays and byte sequences) is the
// one writer both ends share, which this header brings along.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json_writer.h"

namespace vantrel {

// The most UTF-16 code units of one text that go on the wire; longer texts are cut.
inline constexpr std::size_t max_protocol_text_units = 32768;

// The part of an agent text that goes on the wire: at most `max_protocol_text_units`
// units, one fewer when the cut would split a surrogate pair.
std::wstring_view protocol_text(std::wstring_view text) noexcept;

// The UTF-8 form of `protocol_text`. A lone surrogate becomes U+FFFD: one odd file name
// must not cost the whole message. Never throws for any input.
std::string to_protocol_utf8(std::wstring_view text);

// Appends `protocol_text` as a quoted JSON string, converted and escaped in one pass.
void append_protocol_string(std::string& out, std::wstring_view text);

}  // namespace vantrel
