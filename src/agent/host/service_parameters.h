// The agent service's "Parameters" key: the installing user, that user's local
// application-data folder and the installed version, written by the installer and read
// by the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// A REG_SZ value of the key, without its trailing nulls; absent when the key or the
// value is missing. Throws std::runtime_error "Agent service configuration is invalid"
// for another type or a size below 2 or above 65536 bytes, "Agent service configuration
// is empty" for a value of nulls only, and a std::system_error for a failed call.
std::optional<std::wstring> read_service_parameter(std::wstring_view name);

// Creates the key and writes "ClientSid", "LocalAppData" and "InstalledVersion" in that
// order; values written before a failure stay.
void write_service_parameters(std::wstring_view client_sid, std::wstring_view local_app_data,
                              std::wstring_view version);

}  // namespace vantrel
