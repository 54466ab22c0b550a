#include "child_process.h"

#include <stdexcept>

#include "agent/identity/system_time.h"
#include "base/own_executable.h"
#include "base/win32_error.h"
#include "support/agent/fixture_programs.h"

namespace vantrel::testing {

ChildProcess::ChildProcess() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (!job_) {
        throw_last_error("CreateJobObjectW failed");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        throw_last_error("SetInformationJobObject failed");
    }

    const std::wstring path = image_path();
    std::wstring command_line = quote_argument(path);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &information)) {
        throw_last_error("CreateProcessW failed");
    }
    process_.reset(information.hProcess);
    const UniqueHandle thread(information.hThread);
    pid_ = information.dwProcessId;
    if (!AssignProcessToJobObject(job_.get(), process_.get())) {
        TerminateProcess(process_.get(), 1);
        throw_last_error("AssignProcessToJobObject failed");
    }
}

std::wstring ChildProcess::image_path() {
    return fixture_program(L"vantrel_identity_test_child.exe");
}

std::uint64_t ChildProcess::start_utc_100ns() const {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process_.get(), &creation, &exit, &kernel, &user)) {
        throw_last_error("GetProcessTimes failed");
    }
    return filetime_to_100ns(creation);
}

void ChildProcess::terminate() {
    TerminateProcess(process_.get(), 1);
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
        throw std::runtime_error("the test child did not end");
    }
}

}  // namespace vantrel::testing
