#include "base/agent_endpoints.h"

#include <stdexcept>

#include <windows.h>

#include "base/own_executable.h"

namespace vantrel {
namespace {

constexpr DWORD max_pipe_name_characters = 128;

bool is_pipe_name_character(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
           c == L'_';
}

}  // namespace

std::wstring diagnostic_pipe_name(const wchar_t* variable, const wchar_t* default_name) {
    const DWORD required = GetEnvironmentVariableW(variable, nullptr, 0);
    if (required == 0) {
        return default_name;
    }
    if (required > max_pipe_name_characters + 1) {
        throw std::invalid_argument("Diagnostic pipe name is too long");
    }
    std::wstring value(required, L'\0');
    const DWORD length = GetEnvironmentVariableW(variable, value.data(), required);
    if (length == 0 || length >= required) {
        throw std::runtime_error("Unable to read diagnostic pipe name");
    }
    value.resize(length);
    for (const wchar_t c : value) {
        if (!is_pipe_name_character(c)) {
            throw std::invalid_argument("Diagnostic pipe name contains invalid characters");
        }
    }
    return L"\\\\.\\pipe\\" + value;
}

std::vector<std::filesystem::path> agent_folder_chain(const std::filesystem::path& program_data) {
    const std::filesystem::path product = program_data / L"Vantrel";
    return {product, product / L"Agent"};
}

std::wstring agent_service_command_line(std::wstring_view installed_executable) {
    return quote_argument(installed_executable) + L" --service";
}

}  // namespace vantrel
