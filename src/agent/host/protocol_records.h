// JSON objects for the agent's records inside protocol messages. Each writer appends
// one value to the message text its caller owns, by the protocol's writer rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// {"value":...}: an application key's UTF-16 text wrapped in an object.
void write_application_key(std::string& out, std::wstring_view key);

// The text as a string when present, null otherwise; a present empty text stays "".
void write_optional_text(std::string& out, const std::optional<std::wstring>& text);

}  // namespace vantrel
