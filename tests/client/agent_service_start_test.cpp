// Starting the installed service for real, in this run's own Wine prefix (or a test
// machine): a stand-in service is installed as "Vantrel.Agent" from the agent's folder under
// ProgramData, started, paused and kept stop-pending.
#include "client/agent_service_start.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include "base/agent_endpoints.h"
#include "base/known_folder.h"
#include "base/own_executable.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"
#include "client/agent_monitor_connection.h"
#include "client/monitor_session.h"
#include "support/fake_wait_clock.h"
#include "support/scoped_environment_variable.h"

namespace vantrel::runtime {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::FakeWaitClock;

TEST(StartsAgentServiceTest, WantsTheQuotedExecutableAndServiceSwitchInAnyCase) {
    const fs::path executable = L"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe";
    const struct {
        const wchar_t* configured;
        bool expected;
    } cases[] = {
        {L"\"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe\" --service", true},
        {L" \t\"c:\\programdata\\VANTREL\\agent\\vantrel.agent.EXE\" --SERVICE\r\n", true},
        {L"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe --service", false},
        {L"\"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe\" --serve", false},
        {L"\"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe\" --service --serve", false},
        {L"\"C:\\ProgramData\\Vantrel\\Agent\\Other.exe\" --service", false},
        {L"", false},
        {L"  ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(starts_agent_service(c.configured, executable), c.expected) << ::testing::PrintToString(c.configured);
    }
}

std::string refusal_text(std::uint32_t code) {
    return "refusal " + std::to_string(code);
}

TEST(AgentStartOutcomeTest, OnlyAStoppedServiceWhoseRunFailedSaysWhy) {
    const struct {
        const char* name;
        std::optional<AgentServiceExit> exit;
        std::optional<std::string> message;  // of the failed start; none: no outcome yet
    } cases[] = {
        {"starting, running or stopping", std::nullopt, std::nullopt},
        {"stopped without a failure", AgentServiceExit{0, 0}, std::nullopt},
        {"its worker refused", AgentServiceExit{ERROR_SERVICE_SPECIFIC_ERROR, 12}, "refusal 12"},
        {"it failed itself", AgentServiceExit{ERROR_NO_TOKEN, 0}, system_message(ERROR_NO_TOKEN)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AgentStartResult> outcome = agent_start_outcome(c.exit, refusal_text);
        ASSERT_EQ(outcome.has_value(), c.message.has_value());
        if (outcome) {
            EXPECT_EQ(outcome->state, AgentStartState::failed);
            EXPECT_EQ(outcome->message, *c.message);
        }
    }
}

// Generous bounds for the service manager on a loaded machine, not measurements.
constexpr int patience_ms = 60000;

class AgentServiceStartTest : public ::testing::Test {
protected:
    static fs::path agent_folder() { return agent_folder_chain(known_folder_path(CSIDL_COMMON_APPDATA)).back(); }
    static fs::path installed_executable() { return agent_folder() / installed_agent_file_name; }

    void SetUp() override {
        ASSERT_TRUE(manager_);
        ASSERT_TRUE(release_stop_);
        remove_service();
    }
    void TearDown() override { remove_service(); }

    // The stand-in as the agent service, configured with `command_line` (by default the
    // one the agent's installer writes).
    void install(const std::wstring& command_line = agent_service_command_line(installed_executable().wstring())) {
        fs::create_directories(agent_folder());
        fs::copy_file(fs::path(module_file_path()).parent_path() / L"vantrel_agent_service_stand_in.exe",
                      installed_executable(), fs::copy_options::overwrite_existing);
        service_.reset(CreateServiceW(manager_.get(), agent_service_name, L"Vantrel Agent", SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      command_line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(service_) << GetLastError();
    }

    // Installs the stand-in, has it started and asks it to stop: it stays stop-pending for
    // `milliseconds` (or until the test ends).
    void leave_stopping(int milliseconds) {
        install();
        std::ofstream(agent_folder() / L"stop-pending-ms.txt") << milliseconds;
        ASSERT_EQ(start_agent_service({}).state, AgentStartState::started);
        ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
        control(SERVICE_CONTROL_STOP);
        ASSERT_TRUE(wait_for_state(SERVICE_STOP_PENDING));
    }

    DWORD state() const {
        SERVICE_STATUS status{};
        return QueryServiceStatus(service_.get(), &status) ? status.dwCurrentState : 0;
    }

    bool wait_for_state(DWORD expected) const {
        for (int waited = 0; waited < patience_ms; waited += 10) {
            if (state() == expected) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    void control(DWORD code) const {
        SERVICE_STATUS status{};
        ASSERT_TRUE(ControlService(service_.get(), code, &status)) << GetLastError();
    }

    // The arguments of each start the stand-in saw.
    static std::vector<std::string> starts() {
        std::vector<std::string> lines;
        std::ifstream record(agent_folder() / L"starts.txt");
        for (std::string line; std::getline(record, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    static std::string session_id() {
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        return std::to_string(session);
    }

    // Stops and deletes whatever service "Vantrel.Agent" exists, and the stand-in's files.
    void remove_service() {
        service_.reset(OpenServiceW(manager_.get(), agent_service_name, SERVICE_ALL_ACCESS));
        if (service_) {
            SetEvent(release_stop_.get());
            SERVICE_STATUS status{};
            ControlService(service_.get(), SERVICE_CONTROL_CONTINUE, &status);
            ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
            EXPECT_TRUE(state() == SERVICE_STOPPED || wait_for_state(SERVICE_STOPPED));
            DeleteService(service_.get());
            service_.reset();
            ResetEvent(release_stop_.get());
        }
        std::error_code ignored;
        for (int attempt = 0; attempt < 100 && fs::exists(installed_executable(), ignored); ++attempt) {
            fs::remove(installed_executable(), ignored);  // the stopped process may hold it a moment
            Sleep(20);
        }
        fs::remove(agent_folder() / L"starts.txt", ignored);
        fs::remove(agent_folder() / L"stop-pending-ms.txt", ignored);
        fs::remove(agent_folder() / L"refusal.txt", ignored);
    }

    UniqueServiceHandle manager_{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    UniqueServiceHandle service_;
    UniqueHandle release_stop_{CreateEventW(nullptr, TRUE, FALSE, L"Global\\Vantrel.ClientTest.ReleaseStop")};
};

TEST_F(AgentServiceStartTest, WithoutTheServiceTheAnswerIsNotInstalled) {
    const AgentStartResult result = start_agent_service({});
    EXPECT_EQ(result.state, AgentStartState::not_installed);
    EXPECT_EQ(result.message, system_message(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(AgentServiceStartTest, StartsTheServiceForThisSessionAndThenFindsItRunning) {
    install();
    const AgentStartResult result = start_agent_service({});
    EXPECT_EQ(result.state, AgentStartState::started);
    EXPECT_EQ(result.message, "");
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    EXPECT_EQ(starts(), std::vector<std::string>{session_id()});

    const AgentStartResult again = start_agent_service({});
    EXPECT_EQ(again.state, AgentStartState::running);
    EXPECT_EQ(again.message, "Vantrel Agent is already running.");
}

TEST_F(AgentServiceStartTest, APausedServiceIsInAnUnsupportedState) {
    install();
    ASSERT_EQ(start_agent_service({}).state, AgentStartState::started);
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    control(SERVICE_CONTROL_PAUSE);
    ASSERT_TRUE(wait_for_state(SERVICE_PAUSED));
    const AgentStartResult result = start_agent_service({});
    EXPECT_EQ(result.state, AgentStartState::failed);
    EXPECT_EQ(result.message, "The installed Agent service is in an unsupported state.");
}

TEST_F(AgentServiceStartTest, AStoppingServiceIsStartedOnceItHasStopped) {
    ASSERT_NO_FATAL_FAILURE(leave_stopping(1500));
    const AgentStartResult result = start_agent_service({});
    EXPECT_EQ(result.state, AgentStartState::started);
    ASSERT_TRUE(wait_for_state(SERVICE_RUNNING));
    EXPECT_EQ(starts(), (std::vector<std::string>{session_id(), session_id()}));
}

TEST_F(AgentServiceStartTest, AServiceThatStaysStoppingRunsOutTheWait) {
    ASSERT_NO_FATAL_FAILURE(leave_stopping(patience_ms));
    FakeWaitClock clock;
    const AgentStartResult result = start_agent_service({}, clock);
    EXPECT_EQ(result.state, AgentStartState::failed);
    EXPECT_EQ(result.message, "Timed out while waiting for the Agent service to stop.");
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(15000));
}

// The session's stop reaches the starter's wait: the worker ends without a word.
TEST_F(AgentServiceStartTest, AStopEndsTheSessionsWaitForAStoppingService) {
    ASSERT_NO_FATAL_FAILURE(leave_stopping(patience_ms));
    FakeWaitClock clock(0, FakeWaitClock::Hold::briefly);
    int publications = 0;
    MonitorSession session(
        [&](const MonitorSnapshot&) { ++publications; },
        default_dependencies([](std::uint32_t code) { return std::to_string(code); },
                             {&client::system_pipe_opener(), &client::system_pipe_server_inspector(), &clock}),
        {}, clock);
    session.start();
    ASSERT_TRUE(clock.wait_until_held());  // the starter pauses between two looks at the service
    session.stop();
    EXPECT_EQ(publications, 0);
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_STOP_PENDING));
}

// The service that a start set going stops at once with its worker's refusal, as when the
// history database is newer than the agent: the session says why, not that a pipe is missing.
TEST_F(AgentServiceStartTest, ARefusalTheServiceStoppedWithBecomesTheSessionsMessage) {
    install();
    std::ofstream(agent_folder() / L"refusal.txt") << 12;
    const vantrel::testing::ScopedEnvironmentVariable nobody_serves(
        L"VANTREL_TEST_PIPE_NAME", L"Vantrel.ClientTest.NoAgent." + std::to_wstring(GetCurrentProcessId()));
    std::mutex mutex;
    std::condition_variable published;
    std::vector<MonitorSnapshot> snapshots;
    MonitorSession session(
        [&](const MonitorSnapshot& snapshot) {
            const std::lock_guard lock(mutex);
            snapshots.push_back(snapshot);
            published.notify_all();
        },
        default_dependencies(refusal_text), {1500, 100, 30000, 15000});
    session.start();
    std::unique_lock lock(mutex);
    const bool said_why = published.wait_for(lock, std::chrono::milliseconds(patience_ms), [&] {
        return !snapshots.empty() && snapshots.back().message == refusal_text(12);
    });
    lock.unlock();
    session.stop();
    ASSERT_TRUE(said_why) << (snapshots.empty() ? "nothing published" : snapshots.back().message);
    EXPECT_EQ(snapshots.front().state, MonitorState::starting);
    EXPECT_EQ(snapshots.back().state, MonitorState::unavailable);
    EXPECT_FALSE(snapshots.back().offer_elevated_start);  // the outage is younger than the grace
    const std::optional<AgentServiceExit> exit = stopped_agent_service_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->win32_exit_code, static_cast<std::uint32_t>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(exit->service_exit_code, 12u);
}

TEST_F(AgentServiceStartTest, AServiceThatRunsNoAgentWhereOneBelongsIsNotStarted) {
    const std::wstring unquoted = installed_executable().wstring() + L" --service";
    install(unquoted);
    EXPECT_EQ(start_agent_service({}).message,
              "The installed Agent service must be repaired before it can be started.");
    EXPECT_TRUE(starts().empty());

    ASSERT_TRUE(DeleteService(service_.get()));
    service_.reset();
    install();
    fs::remove(installed_executable());
    EXPECT_EQ(start_agent_service({}).message,
              "The installed Agent service must be repaired before it can be started.");
    EXPECT_EQ(state(), static_cast<DWORD>(SERVICE_STOPPED));
}

}  // namespace
}  // namespace vantrel::runtime
