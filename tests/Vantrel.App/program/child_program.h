// A program a test of the desktop program starts, with its standard output in a pipe the
// test reads when asked for; ended when the test is done with it.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/unique_handle.h"

namespace vantrel::testing {

// A program of the test's own; its standard output (when asked for) in a pipe the test reads.
class ChildProgram {
public:
    ChildProgram(const std::wstring& program, const std::wstring& arguments, bool read_output) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (read_output) {
            if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
                throw std::runtime_error("CreatePipe failed");
            }
            output_.reset(read_end);
            SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        }
        const UniqueHandle child_output(write_end);
        std::wstring command_line = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (read_output) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = write_end;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        }
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, read_output, 0, nullptr, nullptr,
                            &startup, &created)) {
            throw std::runtime_error("CreateProcessW failed");
        }
        CloseHandle(created.hThread);
        process_.reset(created.hProcess);
    }
    ~ChildProgram() { end(); }

    // Ends the program, which closes its end of the output pipe.
    void end() {
        TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), 5000);
    }

    // The next line of its output, without the line end; empty when it ended.
    std::string read_line() {
        std::string line;
        char byte = 0;
        DWORD read = 0;
        while (ReadFile(output_.get(), &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
            if (byte != '\r') {
                line += byte;
            }
        }
        return line;
    }

private:
    UniqueHandle process_;
    UniqueHandle output_;
};

}  // namespace vantrel::testing
