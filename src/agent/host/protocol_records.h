// JSON objects for the agent's records inside protocol messages. Each writer appends
// one value to the message text its caller owns, by the protocol's writer rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/identity/process_identity.h"
#include "agent/policy/network_policy.h"

namespace vantrel {

// {"value":...}: an application key's UTF-16 text wrapped in an object.
void write_application_key(std::string& out, std::wstring_view key);

// The text as a string when present, null otherwise; a present empty text stays "".
void write_optional_text(std::string& out, const std::optional<std::wstring>& text);

// One process instance. Its application key is derived here, from the identity as it
// stands, so the key always matches the texts written beside it.
void write_process(std::string& out, const ProcessIdentity& process);

// One policy with its subjects. Policy texts are UTF-8 already and go out as they are
// held, escaped but neither converted nor cut.
void write_network_policy(std::string& out, const NetworkPolicy& policy);

}  // namespace vantrel
