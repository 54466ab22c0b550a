// Starts the idle test child so tests can observe a real second process.
#pragma once

#include <cstdint>
#include <string>

#include "base/unique_handle.h"

namespace vantrel::testing {

// Owns one running child process, which a kill-on-close job ends with the test
// even when the test fails. Used by one test on one thread.
class ChildProcess {
public:
    ChildProcess();  // starts vantrel_identity_test_child.exe from the test executable's folder
    ~ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    static std::wstring image_path();

    std::uint32_t pid() const noexcept { return pid_; }
    std::uint64_t start_utc_100ns() const;  // creation time as GetProcessTimes reports it
    HANDLE handle() const noexcept { return process_.get(); }

    void terminate();  // ends the child and waits for it; the handle stays open

private:
    UniqueHandle job_;
    UniqueHandle process_;
    std::uint32_t pid_ = 0;
};

}  // namespace vantrel::testing
