#include "agent/host/service_worker_arguments.h"

#include <cwchar>
#include <stdexcept>

#include "base/own_executable.h"

namespace vantrel {

std::uint32_t parse_service_session_id(std::uint32_t argument_count, const wchar_t* const* arguments) {
    if (argument_count != 2 || arguments == nullptr || arguments[1] == nullptr) {
        throw std::invalid_argument("The Agent service requires a session identifier");
    }
    const wchar_t* text = arguments[1];
    wchar_t* end = nullptr;
    // unsigned long is 32 bits on Windows, the width of a session id.
    const unsigned long value = std::wcstoul(text, &end, 10);
    if (end == text || *end != L'\0' || value == 0) {
        throw std::invalid_argument("The Agent service session identifier is invalid");
    }
    return static_cast<std::uint32_t>(value);
}

std::wstring service_worker_command_line(std::wstring_view executable, std::wstring_view user_sid,
                                         std::wstring_view local_app_data, std::uint64_t stop_event_value) {
    return quote_argument(executable) + L" --service-worker " + quote_argument(user_sid) + L" " +
           quote_argument(local_app_data) + L" " + std::to_wstring(stop_event_value);
}

std::uint64_t parse_stop_handle_value(const std::wstring& text) {
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0' || value == 0) {
        throw std::invalid_argument("The Agent service stop handle is invalid");
    }
    return value;
}

}  // namespace vantrel
