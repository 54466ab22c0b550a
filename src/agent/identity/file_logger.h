// A size-bounded, rotating, thread-safe text log that several processes append to.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <windows.h>

namespace vantrel {

enum class LogLevel : int { debug = 0, info = 1, warn = 2, error = 3 };

// "DEBUG", "INFO", "WARN", "ERROR"; any other value is "UNKNOWN".
std::string_view log_level_name(LogLevel level) noexcept;

// One line: "2024-03-05T07:08:09.045Z [ERROR] [component] message\n", the message cut
// to its first 16384 bytes with CR and LF turned into spaces.
std::string format_log_line(const SYSTEMTIME& utc, LogLevel level, std::string_view component,
                            std::string_view message);

// Appends lines to one file, rotating it into ".1" ... "." + max_files before a line
// would grow it past max_bytes. The file is opened for every line with full sharing,
// so other processes may append and rotate too; lines of this process never
// interleave. Any thread may write.
class FileLogger {
public:
    // Creates the log's folder with its missing ancestors. Throws std::invalid_argument
    // for an empty component or a zero max_bytes; max_files may be 0 (no rotated files).
    FileLogger(std::wstring path, std::string component, std::uint64_t max_bytes, std::uint64_t max_files);

    // Throws "Unable to open log file" or "FileTimeToSystemTime failed"; a failed
    // rotation is silent.
    void write(LogLevel level, std::string_view message);

private:
    void rotate_for(std::uint64_t line_bytes) const;

    std::wstring path_;
    std::string component_;
    std::uint64_t max_bytes_;
    std::uint64_t max_files_;  // rotated files kept beside the current one
    std::mutex mutex_;         // held from formatting a line until its file is closed
};

}  // namespace vantrel
