// The worker's start: its arguments configure the pipe client, the storage folder and the
// stop condition the live agent watches.
#include "agent/host/service_worker.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <windows.h>

#include "agent/host/pipe_access.h"
#include "base/unique_handle.h"
#include "support/scoped_environment_variable.h"

namespace vantrel {
namespace {

std::wstring handle_text(HANDLE handle) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

int never_run(const StopCondition&) {
    ADD_FAILURE() << "the live agent ran";
    return 99;
}

TEST(ServiceWorkerTest, LiveAgentStopsWhenTheEventIsSignalled) {
    const testing::ScopedEnvironmentVariable restore(L"LOCALAPPDATA", L"C:\\before");
    const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const int result = run_service_worker(L"S-1-5-21-1-2-3-1001", L"C:\\Users\\ana\\Local", handle_text(event.get()),
                                          [&](const StopCondition& stop_requested) {
                                              EXPECT_FALSE(stop_requested());
                                              SetEvent(event.get());
                                              EXPECT_TRUE(stop_requested());
                                              return 7;
                                          });
    EXPECT_EQ(result, 7);
    wchar_t value[64] = {};
    EXPECT_EQ(GetEnvironmentVariableW(L"LOCALAPPDATA", value, 64), 18u);
    EXPECT_STREQ(value, L"C:\\Users\\ana\\Local");
    EXPECT_STREQ(_wgetenv(L"LOCALAPPDATA"), L"C:\\Users\\ana\\Local");
    EXPECT_EQ(agent_pipe_access().client_sid, L"S-1-5-21-1-2-3-1001");
    EXPECT_EQ(agent_pipe_access().owner_sid, L"SY");
    // The handle belongs to the service; the worker leaves it open.
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(event.get(), &flags));
}

TEST(ServiceWorkerTest, BadArgumentsFailBeforeTheLiveAgentRuns) {
    const testing::ScopedEnvironmentVariable restore(L"LOCALAPPDATA", L"C:\\before");
    for (const wchar_t* text : {L"12x", L"0", L""}) {
        try {
            run_service_worker(L"S-1-5-21-1-2-3-1001", L"C:\\x", text, never_run);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "The Agent service stop handle is invalid");
        }
    }
    try {
        run_service_worker(L"S-1-5-21-1-2-3-1001", L"C:\\x", L"4000000", never_run);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(std::string(error.what()).rfind("The Agent service stop handle is unavailable", 0), 0u);
    }
    try {
        run_service_worker(L"", L"C:\\x", L"1", never_run);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "A pipe client SID is required");
    }
}

}  // namespace
}  // namespace vantrel
