#include "agent/identity/file_logger.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr std::size_t max_message_bytes = 16384;

std::wstring parent_folder(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return {};
    }
    const std::size_t end = path.find_last_not_of(L"\\/", separator);
    return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

SYSTEMTIME current_utc_time() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&now, &utc)) {
        throw_last_error("FileTimeToSystemTime failed");
    }
    return utc;
}

std::wstring rotated_name(const std::wstring& path, std::uint64_t index) {
    return path + L"." + std::to_wstring(index);
}

}  // namespace

std::string_view log_level_name(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
    }
    return "UNKNOWN";
}

std::string format_log_line(const SYSTEMTIME& utc, LogLevel level, std::string_view component,
                            std::string_view message) {
    char time[32];
    std::snprintf(time, sizeof time, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                  utc.wMinute, utc.wSecond, utc.wMilliseconds);
    std::string text(message.substr(0, max_message_bytes));
    std::replace_if(
        text.begin(), text.end(), [](char byte) { return byte == '\r' || byte == '\n'; }, ' ');

    std::string line(time);
    line.append(" [").append(log_level_name(level)).append("] [").append(component).append("] ");
    line.append(text).push_back('\n');
    return line;
}

FileLogger::FileLogger(std::wstring path, std::string component, std::uint64_t max_bytes, std::uint64_t max_files)
    : path_(std::move(path)), component_(std::move(component)), max_bytes_(max_bytes), max_files_(max_files) {
    if (max_bytes_ == 0 || component_.empty()) {
        throw std::invalid_argument("Log component and maximum size must be non-empty");
    }
    const std::filesystem::path folder(parent_folder(path_));
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            throw std::filesystem::filesystem_error("create_directories", folder, in_win32_category(error));
        }
    }
}

void FileLogger::write(LogLevel level, std::string_view message) {
    const std::lock_guard lock(mutex_);
    const std::string line = format_log_line(current_utc_time(), level, component_, message);
    rotate_for(line.size());

    const UniqueFileHandle file(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw std::runtime_error("Unable to open log file");
    }
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void FileLogger::rotate_for(std::uint64_t line_bytes) const {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &attributes)) {
        return;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    if (size + line_bytes <= max_bytes_) {
        return;
    }
    if (max_files_ == 0) {
        DeleteFileW(path_.c_str());
        return;
    }
    // Another process may be rotating too: whatever fails here, the line still goes
    // to whatever file is then at the path.
    DeleteFileW(rotated_name(path_, max_files_).c_str());
    for (std::uint64_t index = max_files_; index >= 2; --index) {
        MoveFileExW(rotated_name(path_, index - 1).c_str(), rotated_name(path_, index).c_str(),
                    MOVEFILE_REPLACE_EXISTING);
    }
    MoveFileExW(path_.c_str(), rotated_name(path_, 1).c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace vantrel
