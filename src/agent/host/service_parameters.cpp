#include "agent/host/service_parameters.h"

#include <stdexcept>
#include <vector>

#include <windows.h>

#include "agent/host/agent_service_setup.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr DWORD largest_parameter_bytes = 65536;

void write_text(HKEY key, const wchar_t* name, std::wstring_view text) {
    const std::wstring value(text);  // with its terminating null
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    if (result != ERROR_SUCCESS) {
        throw_win32_error(static_cast<std::uint32_t>(result), "RegSetValueExW failed");
    }
}

}  // namespace

std::optional<std::wstring> read_service_parameter(std::wstring_view name) {
    const std::wstring value_name(name);
    UniqueRegistryKey key;
    LSTATUS result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, agent_service_parameters_key, 0, KEY_QUERY_VALUE, key.put());
    if (result == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    if (result != ERROR_SUCCESS) {
        throw_win32_error(static_cast<std::uint32_t>(result), "RegOpenKeyExW failed");
    }
    DWORD type = 0;
    DWORD size = 0;
    result = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ || size < sizeof(wchar_t) || size > largest_parameter_bytes) {
        throw std::runtime_error("Agent service configuration is invalid");
    }
    // One more character than the value holds, so an odd or unterminated size still
    // fits and the text always ends in a null.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = size;
    result =
        RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read);
    if (result != ERROR_SUCCESS) {
        throw_win32_error(static_cast<std::uint32_t>(result), "RegQueryValueExW failed");
    }
    std::wstring text(buffer.data(), read / sizeof(wchar_t));
    text.erase(text.find_last_not_of(L'\0') + 1);
    if (text.empty()) {
        throw std::runtime_error("Agent service configuration is empty");
    }
    return text;
}

void write_service_parameters(std::wstring_view client_sid, std::wstring_view local_app_data,
                              std::wstring_view version) {
    UniqueRegistryKey key;
    const LSTATUS result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, agent_service_parameters_key, 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (result != ERROR_SUCCESS) {
        throw_win32_error(static_cast<std::uint32_t>(result), "RegCreateKeyExW failed");
    }
    write_text(key.get(), L"ClientSid", client_sid);
    write_text(key.get(), L"LocalAppData", local_app_data);
    write_text(key.get(), L"InstalledVersion", version);
}

}  // namespace vantrel
