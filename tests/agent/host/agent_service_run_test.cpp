// The agent service's decisions: status reports, exit codes, the user check, the
// worker's command line and the stop sequence, through a scripted system.
#include "agent/host/agent_service_run.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"

namespace vantrel {
namespace {

constexpr wchar_t user_sid[] = L"S-1-5-21-1-2-3-1001";

// Scripted answers and a record of every call. Handles are real unnamed events, so the
// run's owners close them as they would close processes and jobs.
class FakeServiceSessionApi final : public ServiceSessionApi {
public:
    std::vector<SERVICE_STATUS> reports;
    std::vector<std::string> log_lines;
    std::vector<std::string> calls;
    std::optional<std::wstring> client_sid = std::wstring(user_sid);
    std::optional<std::wstring> local_app_data_parameter;
    std::function<SessionUser(std::uint32_t)> on_session_user = [](std::uint32_t) {
        return SessionUser{user_sid, L"C:\\Users\\ana\\AppData\\Local"};
    };
    std::function<WorkerWait()> on_wait_for_worker_or_stop = [] { return WorkerWait::worker_ended; };
    std::deque<bool> worker_waits;  // answers of wait_for_worker, in order
    std::optional<std::uint32_t> worker_exit_code = 0;
    std::uint32_t launched_session = 0;
    std::wstring launched_command_line;
    HANDLE stop_event = nullptr;
    std::function<void()> on_launch = [] {};

    // Throws instead of reporting a status in one of `refused_states`.
    std::vector<DWORD> refused_states;
    bool log_fails = false;
    bool signal_fails = false;

    void report_status(const SERVICE_STATUS& status) override {
        if (std::ranges::find(refused_states, status.dwCurrentState) != refused_states.end()) {
            throw std::runtime_error("the manager is gone");
        }
        reports.push_back(status);
    }
    SessionUser session_user(std::uint32_t session) override { return on_session_user(session); }
    std::optional<std::wstring> read_parameter(const wchar_t* name) override {
        return std::wstring_view(name) == L"ClientSid" ? client_sid : local_app_data_parameter;
    }
    std::wstring executable_path() override { return L"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe"; }
    UniqueHandle create_stop_event() override {
        UniqueHandle event = make_event();
        stop_event = event.get();
        return event;
    }
    void signal(HANDLE event) override {
        calls.push_back("signal");
        if (signal_fails) {
            throw std::system_error(ERROR_INVALID_HANDLE, std::system_category(), "SetEvent failed");
        }
        SetEvent(event);
    }
    UniqueHandle create_kill_on_close_job() override { return make_event(); }
    UniqueHandle launch_worker(std::uint32_t session, const std::wstring&, const std::wstring& command_line,
                               HANDLE) override {
        calls.push_back("launch");
        launched_session = session;
        launched_command_line = command_line;
        on_launch();
        return make_event();
    }
    WorkerWait wait_for_worker_or_stop(HANDLE, HANDLE) override { return on_wait_for_worker_or_stop(); }
    bool wait_for_worker(HANDLE, std::uint32_t timeout_ms) override {
        calls.push_back("wait " + std::to_string(timeout_ms));
        const bool ended = worker_waits.front();
        worker_waits.pop_front();
        return ended;
    }
    void terminate_job(HANDLE) override { calls.push_back("terminate"); }
    std::optional<std::uint32_t> exit_code(HANDLE) override { return worker_exit_code; }
    void log(std::string_view message) override {
        if (log_fails) {
            throw std::runtime_error("Unable to open log file");
        }
        log_lines.emplace_back(message);
    }

private:
    static UniqueHandle make_event() { return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }
};

void run_for_session(AgentServiceRun& run, const wchar_t* session) {
    const wchar_t* arguments[] = {L"Vantrel.Agent", session};
    run.run(2, arguments);
}

struct StoppedCodes {
    DWORD win32;
    DWORD specific;
};

StoppedCodes final_codes(const FakeServiceSessionApi& api) {
    const SERVICE_STATUS& last = api.reports.back();
    EXPECT_EQ(last.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(last.dwCheckPoint, 0u);
    EXPECT_EQ(last.dwWaitHint, 0u);
    EXPECT_EQ(last.dwControlsAccepted, 0u);
    return {last.dwWin32ExitCode, last.dwServiceSpecificExitCode};
}

TEST(AgentServiceRunTest, WorkerThatEndsByItselfStopsTheServiceWithItsCode) {
    struct Case {
        std::optional<std::uint32_t> readable_code;
        StoppedCodes expected;
        const char* log_line;
    };
    const Case cases[] = {
        {0, {0, 0}, "Agent service worker exited with code 0"},
        {1, {1066, 1}, "Agent service worker exited with code 1"},
        {3221225477u, {1066, 3221225477u}, "Agent service worker exited with code 3221225477"},
        {std::nullopt, {1066, 1}, "Agent service worker exited with code 1"},  // the code could not be read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log_line);
        FakeServiceSessionApi api;
        api.worker_exit_code = c.readable_code;
        AgentServiceRun run(api);
        run_for_session(run, L"3");

        ASSERT_EQ(api.reports.size(), 3u);
        EXPECT_EQ(api.reports[0].dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
        EXPECT_EQ(api.reports[0].dwCheckPoint, 1u);
        EXPECT_EQ(api.reports[0].dwWaitHint, 15000u);
        EXPECT_EQ(api.reports[0].dwControlsAccepted, 0u);
        EXPECT_EQ(api.reports[0].dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
        EXPECT_EQ(api.reports[1].dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
        EXPECT_EQ(api.reports[1].dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
        EXPECT_EQ(api.reports[1].dwCheckPoint, 0u);
        const StoppedCodes codes = final_codes(api);
        EXPECT_EQ(codes.win32, c.expected.win32);
        EXPECT_EQ(codes.specific, c.expected.specific);
        EXPECT_EQ(api.log_lines, std::vector<std::string>{c.log_line});
    }
}

TEST(AgentServiceRunTest, WorkerCommandLineCarriesUserFolderAndInheritedEvent) {
    struct Case {
        std::optional<std::wstring> configured_folder;
        std::wstring expected_folder;
    };
    const Case cases[] = {
        {std::nullopt, L"C:\\Users\\ana\\AppData\\Local"},  // the session user's own folder
        {L"D:\\Profiles\\ana\\Local\\", L"D:\\Profiles\\ana\\Local\\\\"},
    };
    for (const Case& c : cases) {
        FakeServiceSessionApi api;
        api.local_app_data_parameter = c.configured_folder;
        AgentServiceRun run(api);
        run_for_session(run, L" +42");

        EXPECT_EQ(api.launched_session, 42u);
        const std::wstring expected = L"\"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe\" --service-worker \"" +
                                      std::wstring(user_sid) + L"\" \"" + c.expected_folder + L"\" " +
                                      std::to_wstring(reinterpret_cast<std::uintptr_t>(api.stop_event));
        EXPECT_EQ(api.launched_command_line, expected);
    }
}

TEST(AgentServiceRunTest, RefusedStartsStopWithTheirCodeAndStartNoWorker) {
    constexpr char other_user_refusal[] =
        "VANTREL-SVC-002 The requested session does not belong to the configured user";
    struct Case {
        const char* name;
        std::function<void(FakeServiceSessionApi&)> arrange;
        std::vector<const wchar_t*> arguments;
        StoppedCodes expected;
        const char* log_line;
    };
    const Case cases[] = {
        {"no session argument",
         [](FakeServiceSessionApi&) {},
         {L"Vantrel.Agent"},
         {1066, 1},
         "VANTREL-SVC-002 The Agent service requires a session identifier"},
        {"session 0",
         [](FakeServiceSessionApi&) {},
         {L"Vantrel.Agent", L"0"},
         {1066, 1},
         "VANTREL-SVC-002 The Agent service session identifier is invalid"},
        {"empty session",
         [](FakeServiceSessionApi&) {},
         {L"Vantrel.Agent", L""},
         {1066, 1},
         "VANTREL-SVC-002 The Agent service session identifier is invalid"},
        {"letters after the number",
         [](FakeServiceSessionApi&) {},
         {L"Vantrel.Agent", L"1x"},
         {1066, 1},
         "VANTREL-SVC-002 The Agent service session identifier is invalid"},
        {"three arguments",
         [](FakeServiceSessionApi&) {},
         {L"Vantrel.Agent", L"1", L"2"},
         {1066, 1},
         "VANTREL-SVC-002 The Agent service requires a session identifier"},
        {"nobody signed in",
         [](FakeServiceSessionApi& api) {
             api.on_session_user = [](std::uint32_t) -> SessionUser {
                 throw std::system_error(ERROR_NO_TOKEN, std::system_category(), "WTSQueryUserToken failed");
             };
         },
         {L"Vantrel.Agent", L"1"},
         {1008, 0},
         "VANTREL-SVC-001 win32=1008"},
        {"folder lookup fails with an HRESULT",
         [](FakeServiceSessionApi& api) {
             api.on_session_user = [](std::uint32_t) -> SessionUser {
                 throw std::system_error(static_cast<int>(0x80070002), std::system_category(),
                                         "SHGetKnownFolderPath LocalAppData failed");
             };
         },
         {L"Vantrel.Agent", L"1"},
         {0x80070002, 0},
         "VANTREL-SVC-001 win32=-2147024894"},
        // The desktop tells its user why from the service-specific code.
        {"another user signed in",
         [](FakeServiceSessionApi& api) { api.client_sid = L"S-1-5-21-1-2-3-1002"; },
         {L"Vantrel.Agent", L"1"},
         {1066, 14},
         other_user_refusal},
        {"the user's SID in other letter case",
         [](FakeServiceSessionApi& api) { api.client_sid = L"s-1-5-21-1-2-3-1001"; },
         {L"Vantrel.Agent", L"1"},
         {1066, 14},
         other_user_refusal},
        // A service without a configured user would serve whoever signed in to any
        // session a caller names.
        {"no configured user",
         [](FakeServiceSessionApi& api) { api.client_sid.reset(); },
         {L"Vantrel.Agent", L"1"},
         {1066, 14},
         other_user_refusal},
        {"configuration invalid",
         [](FakeServiceSessionApi& api) {
             api.on_session_user = [](std::uint32_t) -> SessionUser {
                 throw std::runtime_error("Agent service configuration is invalid");
             };
         },
         {L"Vantrel.Agent", L"1"},
         {1066, 1},
         "VANTREL-SVC-002 Agent service configuration is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceSessionApi api;
        c.arrange(api);
        AgentServiceRun run(api);
        run.run(static_cast<std::uint32_t>(c.arguments.size()), c.arguments.data());

        ASSERT_EQ(api.reports.size(), 2u);
        EXPECT_EQ(api.reports[0].dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
        const StoppedCodes codes = final_codes(api);
        EXPECT_EQ(codes.win32, c.expected.win32);
        EXPECT_EQ(codes.specific, c.expected.specific);
        EXPECT_EQ(api.log_lines, std::vector<std::string>{c.log_line});
        EXPECT_TRUE(api.calls.empty());  // no worker launched
    }
}

TEST(AgentServiceRunTest, StopRequestSignalsWorkerAndStopsCleanlyWhateverItsCode) {
    FakeServiceSessionApi api;
    AgentServiceRun run(api);
    api.on_wait_for_worker_or_stop = [&] {
        // The manager's stop arrives on the dispatcher thread while the worker runs.
        run.on_control(SERVICE_CONTROL_STOP);
        EXPECT_EQ(WaitForSingleObject(api.stop_event, 0), WAIT_OBJECT_0);
        return WorkerWait::stop_requested;
    };
    api.worker_waits = {true};
    api.worker_exit_code = 1;
    run_for_session(run, L"1");

    EXPECT_EQ(api.calls, (std::vector<std::string>{"launch", "signal", "wait 8000"}));
    ASSERT_EQ(api.reports.size(), 5u);
    EXPECT_EQ(api.reports[2].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(api.reports[2].dwWaitHint, 10000u);
    EXPECT_EQ(api.reports[2].dwCheckPoint, 1u);
    EXPECT_EQ(api.reports[2].dwControlsAccepted, 0u);
    EXPECT_EQ(api.reports[3].dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_EQ(api.reports[3].dwWaitHint, 8000u);
    EXPECT_EQ(api.reports[3].dwCheckPoint, 2u);
    const StoppedCodes codes = final_codes(api);
    EXPECT_EQ(codes.win32, 0u);
    EXPECT_EQ(codes.specific, 0u);
    EXPECT_EQ(api.log_lines, std::vector<std::string>{"Agent service worker exited with code 1"});
}

TEST(AgentServiceRunTest, WorkerPastItsGraceIsTerminatedWithItsJob) {
    struct Case {
        std::deque<bool> waits;
        std::vector<std::string> calls;
        StoppedCodes expected;
        std::vector<std::string> log_lines;
    };
    const Case cases[] = {
        {{false, true},
         {"wait 8000", "terminate", "wait 2000"},
         {0, 0},
         {"VANTREL-SVC-STOP-001 worker did not exit during grace period", "Agent service worker exited with code 1"}},
        {{false, false},
         {"wait 8000", "terminate", "wait 2000"},
         {1066, 1},
         {"VANTREL-SVC-STOP-001 worker did not exit during grace period",
          "VANTREL-SVC-002 Agent service worker did not terminate"}},
    };
    for (const Case& c : cases) {
        FakeServiceSessionApi api;
        api.on_wait_for_worker_or_stop = [] { return WorkerWait::stop_requested; };
        api.worker_waits = c.waits;
        api.worker_exit_code = 1;
        AgentServiceRun run(api);
        run_for_session(run, L"1");

        EXPECT_EQ(std::vector<std::string>(api.calls.begin() + 1, api.calls.end()), c.calls);
        const StoppedCodes codes = final_codes(api);
        EXPECT_EQ(codes.win32, c.expected.win32);
        EXPECT_EQ(codes.specific, c.expected.specific);
        EXPECT_EQ(api.log_lines, c.log_lines);
    }
}

TEST(AgentServiceRunTest, OtherControlsChangeNothing) {
    FakeServiceSessionApi api;
    AgentServiceRun run(api);
    for (const DWORD control :
         {static_cast<DWORD>(SERVICE_CONTROL_INTERROGATE), static_cast<DWORD>(SERVICE_CONTROL_PAUSE),
          static_cast<DWORD>(SERVICE_CONTROL_CONTINUE)}) {
        run.on_control(control);
    }
    EXPECT_TRUE(api.reports.empty());
    EXPECT_TRUE(api.calls.empty());
}

TEST(AgentServiceRunTest, StopBeforeTheWorkerStartsStillEndsIt) {
    FakeServiceSessionApi api;
    AgentServiceRun run(api);
    run.on_control(SERVICE_CONTROL_SHUTDOWN);  // only reported: there is no event yet
    EXPECT_EQ(api.reports.size(), 1u);
    api.on_launch = [&] { EXPECT_EQ(WaitForSingleObject(api.stop_event, 0), WAIT_OBJECT_0); };
    api.on_wait_for_worker_or_stop = [] { return WorkerWait::stop_requested; };
    api.worker_waits = {true};
    run_for_session(run, L"1");
    EXPECT_EQ(api.calls, (std::vector<std::string>{"signal", "launch", "wait 8000"}));
}

// The service main and the control handler are called by the system, which cannot take an
// exception: whatever fails in them, a report, the log or the stop event, ends them cleanly.
TEST(AgentServiceRunTest, FailingReportsLogAndSignalsEndTheEntryPointsCleanly) {
    const DWORD every_state[] = {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED};
    const struct {
        const char* name;
        std::function<void(FakeServiceSessionApi&)> arrange;
        std::vector<std::string> log_lines;
    } cases[] = {
        {"the first report",
         [](FakeServiceSessionApi& api) { api.refused_states = {SERVICE_START_PENDING}; },
         {"VANTREL-SVC-002 the manager is gone"}},
        {"every report",
         [&](FakeServiceSessionApi& api) { api.refused_states.assign(std::begin(every_state), std::end(every_state)); },
         {"VANTREL-SVC-002 the manager is gone"}},
        {"the last report",
         [](FakeServiceSessionApi& api) { api.refused_states = {SERVICE_STOPPED}; },
         {"Agent service worker exited with code 0", "VANTREL-SVC-002 the manager is gone"}},
        {"the log, after a failure",
         [](FakeServiceSessionApi& api) {
             api.log_fails = true;
             api.client_sid = L"S-1-5-21-1-2-3-1002";
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServiceSessionApi api;
        c.arrange(api);
        AgentServiceRun run(api);
        run_for_session(run, L"1");
        EXPECT_EQ(api.log_lines, c.log_lines);
    }

    FakeServiceSessionApi api;
    api.signal_fails = true;
    api.on_wait_for_worker_or_stop = [] { return WorkerWait::stop_requested; };
    api.worker_waits = {true};
    AgentServiceRun run(api);
    api.on_launch = [&] { run.on_control(SERVICE_CONTROL_STOP); };
    run_for_session(run, L"1");
    EXPECT_EQ(api.log_lines,
              (std::vector<std::string>{"VANTREL-SVC-001 win32=6", "Agent service worker exited with code 0"}));
    api.refused_states = {SERVICE_STOP_PENDING};
    run.on_control(SERVICE_CONTROL_STOP);
    EXPECT_EQ(api.log_lines.back(), "VANTREL-SVC-002 the manager is gone");
}

}  // namespace
}  // namespace vantrel
