// The agent's reader of request texts, made of the pipe's one JSON reader with the rules
// the agent's requests have always been read by: a top-level key lookup, typed getters and
// the duplicate-key guard. Every function takes a read-only view, keeps no state and never
// throws for bad input: a malformed text, a limit, a duplicate or a type mismatch gives an
// empty result, without a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"

namespace vantrel {

inline constexpr std::size_t max_request_document_bytes = 524288;
inline constexpr std::size_t max_request_string_bytes = 4096;
inline constexpr std::size_t max_request_array_strings = 64;

// The raw text of the value of the top-level member named `key`, or nothing when the
// document is malformed anywhere, larger than `max_request_document_bytes`, lacks the
// key or holds it twice at the top level. Keys are compared as written, escapes and all.
std::optional<std::string_view> find_json_key(std::string_view document, std::string_view key);

// False when a listed name occurs as a key more than once in the object `text`, at any
// depth. String values are never taken for keys, so a display name "scope" is fine.
// False as well when `text` is not a well-formed JSON value.
bool keys_occur_once(std::string_view text, std::initializer_list<std::string_view> keys);

// Decimal digits only (no sign, fraction or exponent) that fit in 64 bits.
std::optional<std::uint64_t> parse_unsigned_value(std::string_view value_text);

// The first JSON string in a value text, decoded; nothing when it escapes a surrogate,
// decodes to more than `max_request_string_bytes` or holds a control character (a byte
// below 0x20, however it was escaped) that a text of `kind` may not hold.
std::optional<std::string> parse_string_value(std::string_view value_text, TextKind kind = TextKind::identifier);

std::optional<std::uint64_t> get_unsigned_field(std::string_view text, std::string_view key);
std::optional<std::string> get_string_field(std::string_view text, std::string_view key,
                                            TextKind kind = TextKind::identifier);

// An optional string member: empty when it is missing or its value holds no string (null,
// a number), else read as by `get_string_field`. A string that is there but does not read
// (a control character, an escaped surrogate, too long) gives nothing: the request is
// refused rather than read as if the member were absent.
std::optional<std::string> get_optional_string_field(std::string_view text, std::string_view key);

// An array of at most `max_request_array_strings` strings, each decoded and refused as by
// `get_string_field`; any other element refuses the whole array.
std::optional<std::vector<std::string>> get_string_array_field(std::string_view text, std::string_view key);

}  // namespace vantrel
