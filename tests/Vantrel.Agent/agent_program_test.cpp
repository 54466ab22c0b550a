// Runs Vantrel.Agent.exe as a user would: its exit codes, its output, its diagnostic
// modes served to real pipe clients, and the resources in its file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
// winsock2.h (through the loopback connection) brings in windows.h; it must come first.
#include "support/loopback_connection.h"

#include <sddl.h>
#include <shlobj.h>

#include "agent/host/agent_service_setup.h"
#include "agent/host/instance_mutex.h"
#include "agent/host/pipe_access.h"
#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/service_parameters.h"
#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"
#include "base/known_folder.h"
#include "base/own_executable.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "base/version.h"
#include "support/agent/agent_log_file.h"
#include "support/agent/fixture_programs.h"
#include "support/agent/installed_agent_service.h"
#include "support/agent/old_history.h"
#include "support/agent/other_program_locks.h"
#include "support/agent/salvage_script.h"
#include "support/agent/test_pipe_client.h"
#include "support/agent/told_salvage.h"
#include "support/scoped_environment_variable.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

using testing::hello_request;
using testing::protocol_request;
using testing::ScopedEnvironmentVariable;
using testing::TestPipeClient;

// Only a safety net for a program that never ends, so the suite fails instead of hanging.
constexpr DWORD program_patience_ms = 60000;

std::wstring agent_program() {
    return testing::fixture_program(VANTREL_AGENT_PROGRAM);
}

std::wstring pipe_client_program() {
    return testing::fixture_program(VANTREL_PIPE_CLIENT_PROGRAM);
}

// An anonymous pipe whose write end the child inherits and whose read end the test drains.
struct OutputPipe {
    OutputPipe() {
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!CreatePipe(&read, &write, &inheritable, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        read_end.reset(read);
        write_end.reset(write);
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }

    // Everything the child wrote, with the line ends of a console program's text mode
    // turned back into line feeds.
    std::string drain() {
        std::string text;
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(read_end.get(), buffer, sizeof(buffer), &count, nullptr) && count > 0) {
            text.append(buffer, count);
        }
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
            text.erase(at, 1);
        }
        return text;
    }

    UniqueHandle read_end;
    UniqueHandle write_end;
};

struct Finished {
    DWORD exit_code = 0;
    std::string output;
    std::string errors;
};

// One run of a program with the test's environment; ends with the test at the latest.
class ProgramRun {
public:
    ProgramRun(const std::wstring& program, const std::vector<std::wstring>& arguments)
        : job_(CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        std::wstring command_line = quote_argument(program);
        for (const std::wstring& argument : arguments) {
            command_line += L' ' + quote_argument(argument);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output_.write_end.get();
        startup.hStdError = errors_.write_end.get();
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &process)) {
            throw std::runtime_error("CreateProcessW failed");
        }
        process_.reset(process.hProcess);
        const UniqueHandle thread(process.hThread);
        AssignProcessToJobObject(job_.get(), process_.get());
        ResumeThread(thread.get());
        output_.write_end.reset();
        errors_.write_end.reset();
    }

    // Ends the program on the spot, as a crash, a kill or a service's job object ends it.
    void end_at_once() {
        TerminateProcess(process_.get(), 1);
        EXPECT_EQ(WaitForSingleObject(process_.get(), program_patience_ms), WAIT_OBJECT_0);
    }

    Finished finish() {
        Finished finished;
        finished.output = output_.drain();
        finished.errors = errors_.drain();
        EXPECT_EQ(WaitForSingleObject(process_.get(), program_patience_ms), WAIT_OBJECT_0) << "the program hung";
        GetExitCodeProcess(process_.get(), &finished.exit_code);
        return finished;
    }

private:
    UniqueHandle job_;
    OutputPipe output_;
    OutputPipe errors_;
    UniqueHandle process_;
};

Finished run_agent(const std::vector<std::wstring>& arguments) {
    return ProgramRun(agent_program(), arguments).finish();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

std::wstring ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(AgentProgramTest, WithoutAModeItPrintsTheUsageAndExits2) {
    const Finished finished = run_agent({});
    EXPECT_EQ(finished.exit_code, 2u);
    EXPECT_EQ(finished.output, "");
    EXPECT_EQ(finished.errors,
              "Usage: Vantrel.Agent.exe --serve|--service|--install-service|--uninstall-service|"
              "--install-service-or-serve|--service-worker|--serve-live-once|--serve-once|--serve-diagnostic-once|"
              "--serve-diagnostic-twice|--serve-diagnostic-thrice\n");
}

TEST(AgentProgramTest, UnknownModeFailsWithExitCode1AndALogLine) {
    const testing::AgentLogMark log_mark;
    const Finished finished = run_agent({L"--bogus"});
    EXPECT_EQ(finished.exit_code, 1u);
    EXPECT_EQ(finished.output, "");
    EXPECT_EQ(finished.errors, "Agent failed: Unknown Agent mode\n");
    // Other suites of the run may log meanwhile: the line is looked for among the new ones.
    EXPECT_NE(log_mark.logged_since().find("Z [ERROR] [AgentService] VANTREL-AGENT-001 Unknown Agent mode\n"),
              std::string::npos);
}

TEST(AgentProgramTest, DiagnosticTwiceServesTwoMonitorClientsAndQueriesThenExits0) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::wstring monitor_name = testing::unique_pipe_name().substr(9);
    const std::wstring query_name = monitor_name + L".Query";
    const ScopedEnvironmentVariable monitor_variable(L"VANTREL_TEST_PIPE_NAME", monitor_name);
    const ScopedEnvironmentVariable query_variable(L"VANTREL_TEST_QUERY_PIPE_NAME", query_name);
    ProgramRun agent(agent_program(), {L"--serve-diagnostic-twice"});

    const std::wstring query_pipe = L"\\\\.\\pipe\\" + query_name;
    {
        TestPipeClient empty_frame(query_pipe);
        empty_frame.write_bytes(std::string(4, '\0'));
        EXPECT_TRUE(empty_frame.server_hung_up());
    }
    {
        TestPipeClient client(query_pipe);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        client.write_frame(protocol_request("listNetworkPolicies", ""));
        EXPECT_EQ(client.read_frame(),
                  write_error(2, "networkPolicyUnavailable",
                              "Network policy management is unavailable in diagnostic mode.", false));
    }
    // The storage status through the pipe client program, as a reviewer would ask for it.
    const Finished status =
        ProgramRun(pipe_client_program(),
                   {query_name, ascii(protocol_request("getStorageStatus", R"("requestId":"s-1")"))})
            .finish();
    EXPECT_EQ(status.exit_code, 0u) << status.errors;
    const std::vector<std::string> status_lines = lines(status.output);
    ASSERT_EQ(status_lines.size(), 2u) << status.output;
    EXPECT_EQ(status_lines[0], write_hello(1, true, false));
    // The database's size depends on its journal files: only the rest is compared.
    const std::string status_head =
        R"({"protocolVersion":1,"messageType":"storageStatus","sequence":2,"payload":{"requestId":"s-1",)"
        R"("retentionDays":30,"databaseBytes":)";
    const std::string status_tail = R"(,"cacheBytes":0,"errorCode":"","errorMessage":"","salvage":null}})";
    EXPECT_EQ(status_lines[1].substr(0, status_head.size()), status_head) << status_lines[1];
    EXPECT_TRUE(status_lines[1].ends_with(status_tail)) << status_lines[1];

    CollectorSnapshot empty;
    empty.health.storageAvailable = true;
    for (const std::uint64_t first_sequence : {1, 3}) {
        SCOPED_TRACE(first_sequence);
        TestPipeClient client(L"\\\\.\\pipe\\" + monitor_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(first_sequence, false, true));
        EXPECT_EQ(client.read_frame(), write_snapshot(empty, first_sequence + 1, {}, nullptr));
        EXPECT_TRUE(client.server_hung_up());
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    EXPECT_EQ(finished.errors, "");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Flows of the unowned network to or from `port` in the agent's database; `ended` picks
// the closed ones, else the open ones.
std::int64_t stored_loopback_flows(const std::filesystem::path& database, std::uint16_t port, bool ended) {
    return HistoryStore(database, StoreOpenMode::reader)
        .query_int64(
            "SELECT count(*) FROM network_flow f JOIN application a ON a.id=f.application_id "
            "JOIN remote_endpoint r ON r.id=f.remote_endpoint_id "
            "WHERE a.application_key='system:unowned-network' AND r.port=" +
            std::to_string(port) + " AND f.ended_utc_100ns IS " + (ended ? "NOT NULL;" : "NULL;"));
}

// Reads whatever the server still sends until it hangs up; the frames read.
std::size_t frames_until_hang_up(TestPipeClient& client) {
    for (std::size_t frames = 0;; ++frames) {
        try {
            client.read_frame();
        } catch (const std::exception&) {
            return frames;
        }
    }
}

// The live agent as the README's main job starts it, watched through the monitor pipe and
// its database: the stream's sequence chain, the processes of every fifth delta, the
// health, the stored flow of a connection while it is open and after the shutdown
// closed it, and a second agent that leaves at once.
TEST(AgentProgramTest, LiveOnceStreamsStoresAndClosesTheOpenFlowAtShutdown) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::filesystem::path database = folder.path() / L"Vantrel" / L"Data" / L"vantrel.db";
    // Open before the agent starts, so its first look at the connection tables finds it. Wine
    // reports no owning process for TCP table rows, so the agent sees it as the unowned network's.
    const testing::LoopbackConnection connection;
    ProgramRun agent(agent_program(), {L"--serve-live-once"});
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        const std::string snapshot = client.read_frame();
        EXPECT_TRUE(snapshot.starts_with(R"({"protocolVersion":1,"messageType":"snapshot","sequence":2,)"));
        std::string delta;
        for (std::uint64_t sequence = 3; sequence <= 7; ++sequence) {
            SCOPED_TRACE(sequence);
            delta = client.read_frame();
            EXPECT_TRUE(contains(delta, R"("messageType":"delta","sequence":)" + std::to_string(sequence) +
                                            R"(,"payload":{"previousSequence":)" + std::to_string(sequence - 1) +
                                            R"(,"sequence":)" + std::to_string(sequence) + ","))
                << delta.substr(0, 200);
            EXPECT_EQ(contains(delta, R"("processes":[{)"), sequence == 7);
        }
        // Wine has no kernel trace: its failures are counted, and the database takes the
        // snapshots all the same.
        EXPECT_FALSE(contains(delta, R"("etwFailures":0,)"));
        EXPECT_TRUE(contains(delta, R"("storageAvailable":true,)"));
        EXPECT_TRUE(contains(delta, R"("port":)" + std::to_string(connection.server_port()) + ","));

        EXPECT_GE(stored_loopback_flows(database, connection.server_port(), false), 1);
        EXPECT_GE(HistoryStore(database, StoreOpenMode::reader).query_int64("SELECT count(*) FROM collector_health;"),
                  1);

        const Finished second = run_agent({L"--serve", L"ignored"});
        EXPECT_EQ(second.exit_code, 0u);
        EXPECT_EQ(second.output + second.errors, "");
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    EXPECT_EQ(stored_loopback_flows(database, connection.server_port(), false), 0);
    EXPECT_GE(stored_loopback_flows(database, connection.server_port(), true), 1);
}

// The storage status once the storage thread's open is done with the file; the monitor
// client's stream goes on meanwhile.
std::string storage_status_when_ready(TestPipeClient& monitor) {
    for (;;) {
        TestPipeClient query(query_pipe_name);
        query.write_frame(hello_request);
        query.read_frame();
        query.write_frame(protocol_request("getStorageStatus", R"("requestId":"s")"));
        std::string status = query.read_frame();
        if (!contains(status, R"("errorCode":"historyPreparing")")) {
            return status;
        }
        monitor.read_frame();
    }
}

// A clear the agent was killed in the middle of: the instant it was asked is stored before any
// batch, so the batches done stay done and the next start clears the rest up to that instant,
// while what the next run stores stays.
TEST(AgentProgramTest, AClearTheAgentWasKilledDuringIsFinishedUpToItsInstantAtTheNextStart) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::filesystem::path database = folder.path() / L"Vantrel" / L"Data" / L"vantrel.db";
    constexpr std::int64_t old_flows = 200000;  // twenty batches
    {
        HistoryStore store(database, StoreOpenMode::writer);
        testing::add_old_flows(store, static_cast<int>(old_flows));
    }
    const std::string old_flows_left = "SELECT count(*) FROM network_flow WHERE ended_utc_100ns<" +
                                       std::to_string(precise_system_time_utc_100ns() - 864000000000ULL) + ";";
    {
        ProgramRun agent(agent_program(), {L"--serve-live-once"});
        TestPipeClient monitor(monitor_pipe_name);
        monitor.write_frame(hello_request);
        monitor.read_frame();
        EXPECT_TRUE(contains(storage_status_when_ready(monitor), R"("errorCode":"",)"));
        TestPipeClient clearing(query_pipe_name);
        clearing.write_frame(hello_request);
        clearing.read_frame();
        clearing.write_frame(protocol_request("clearHistory", R"("requestId":"c")"));
        HistoryStore reader(database, StoreOpenMode::reader);
        while (reader.query_int64(old_flows_left) == old_flows) {
            Sleep(1);
        }
        agent.end_at_once();
    }
    std::string stored_after_the_instant;
    {
        HistoryStore killed(database, StoreOpenMode::reader);
        EXPECT_GT(killed.query_int64(old_flows_left), 0);
        ASSERT_EQ(killed.query_int64("SELECT count(*) FROM product_setting WHERE key='historyClearBefore';"), 1);
        const std::int64_t clear_before =
            killed.query_int64("SELECT integer_value FROM product_setting WHERE key='historyClearBefore';");
        stored_after_the_instant =
            "SELECT count(*) FROM collector_health WHERE utc_100ns>=" + std::to_string(clear_before) + ";";
    }

    ProgramRun agent(agent_program(), {L"--serve-live-once"});
    {
        TestPipeClient monitor(monitor_pipe_name);
        monitor.write_frame(hello_request);
        monitor.read_frame();
        HistoryStore reader(database, StoreOpenMode::reader);
        while (reader.query_int64("SELECT count(*) FROM product_setting WHERE key='historyClearBefore';") != 0) {
            monitor.read_frame();
        }
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    HistoryStore next_start(database, StoreOpenMode::reader);
    EXPECT_EQ(next_start.query_int64(old_flows_left), 0);
    EXPECT_GT(next_start.query_int64(stored_after_the_instant), 0);
}

// A user who creates the agent's instance mutex first must not keep the agent from running
// unnoticed (it used to leave at once with 0, as if another agent served the pipes).
// The coordinator holds the database open for the agent's whole run, so the run's first open
// must find a damaged file and move it aside before that, or the agent could not start.
TEST(AgentProgramTest, LiveAgentMovesADatabaseThatIsNoDatabaseAsideAndStarts) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::filesystem::path data = folder.path() / L"Vantrel" / L"Data";
    std::filesystem::create_directories(data);
    std::ofstream(data / L"vantrel.db", std::ios::binary) << std::string(8192, 'x');
    ProgramRun agent(agent_program(), {L"--serve-live-once"});
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        EXPECT_TRUE(client.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"snapshot",)"));
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    std::size_t moved_aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        moved_aside += entry.path().filename().wstring().starts_with(L"vantrel.db.corrupt-");
    }
    EXPECT_EQ(moved_aside, 1u);
    EXPECT_GE(
        HistoryStore(data / L"vantrel.db", StoreOpenMode::reader).query_int64("SELECT count(*) FROM collector_health;"),
        1);
}

// 30000 flows of the last day, closed, with one page of an index overwritten: every row stays
// readable, the retention keeps them all, and a salvage carries them in more than one round.
void write_history_with_a_damaged_index(const std::filesystem::path& database) {
    {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        const std::uint64_t a_day_ago =
            ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - 864000000000;
        HistoryStore store(database, StoreOpenMode::writer);
        store.exec(
            "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\a.exe');"
            "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,10,1);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<30000) INSERT INTO "
            "network_flow(process_instance_id,application_id,protocol,started_utc_100ns,ended_utc_100ns,bytes_sent,"
            "bytes_received,confidence) SELECT 1,1,6," +
            std::to_string(a_day_ago) + "+i," + std::to_string(a_day_ago) +
            "+i+1,i,2*i,1 FROM n;"
            "PRAGMA wal_checkpoint(TRUNCATE);");
    }
    const auto root = static_cast<std::streamoff>(
        HistoryStore(database, StoreOpenMode::reader)
            .query_int64("SELECT rootpage FROM sqlite_schema WHERE name='ix_network_flow_ended';"));
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((root - 1) * 4096);
    file << std::string(4096, '\xa5');
}

std::optional<std::filesystem::path> file_starting(const std::filesystem::path& folder, const std::wstring& start) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().wstring().starts_with(start)) {
            return entry.path();
        }
    }
    return std::nullopt;
}

// The write lock of a database, held by another program.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& database) {
        const std::string name = database.string();
        if (sqlite3_open_v2(name.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(connection_, 60000);
            held_ = sqlite3_exec(connection_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~WriteLock() { sqlite3_close(connection_); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const noexcept { return held_; }

private:
    sqlite3* connection_ = nullptr;
    bool held_ = false;
};

// The agent ended on the spot after it moved a damaged history aside and while it carries its
// rows over (a kill, a crash, the job object of a service that stopped): its next start
// finishes the carry-over with every row of the damaged file, and tells the desktop of the
// salvage.
TEST(AgentProgramTest, AnAgentEndedDuringTheCarryOverFinishesItAtItsNextStart) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::filesystem::path data = folder.path() / L"Vantrel" / L"Data";
    const std::filesystem::path database = data / L"vantrel.db";
    const std::filesystem::path damaged = folder.path() / L"damaged.db";
    write_history_with_a_damaged_index(damaged);
    std::uint64_t expected_rows = 0;
    {
        const std::filesystem::path uninterrupted = folder.path() / L"uninterrupted" / L"vantrel.db";
        std::filesystem::create_directories(uninterrupted.parent_path());
        std::filesystem::copy_file(damaged, uninterrupted);
        testing::ToldSalvage told;
        const HistoryStore salvaged(uninterrupted, StoreOpenMode::writer, told.options());
        ASSERT_TRUE(told.salvage());
        expected_rows = told.salvage()->rows_carried;
    }
    ASSERT_GT(expected_rows, 30000u);

    // Caught between the rename and the end of the carry-over: the write lock of the new file
    // holds the carry-over there. A run that was quicker is tried again.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(damaged, database);
        ProgramRun agent(agent_program(), {L"--serve-live-once"});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(program_patience_ms);
        while (!file_starting(data, L"vantrel.db.corrupt-") && std::chrono::steady_clock::now() < give_up) {
            Sleep(1);
        }
        std::optional<WriteLock> lock;
        while ((!lock || !lock->held()) && std::chrono::steady_clock::now() < give_up) {
            lock.emplace(database);
        }
        caught = lock && lock->held() && std::filesystem::exists(data / L"vantrel.db.recovered");
        agent.end_at_once();
    }
    // Which tables the rounds before the lock carried depends on the machine's speed: only the
    // copy left beside the new file says the carry-over was under way.
    ASSERT_TRUE(caught) << "every run ended its salvage before the test could hold it";

    ProgramRun agent(agent_program(), {L"--serve-live-once"});
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        client.read_frame();
        // Until the storage thread has finished the salvage and opened the history.
        std::string status;
        for (;;) {
            TestPipeClient query(query_pipe_name);
            query.write_frame(hello_request);
            query.read_frame();
            query.write_frame(protocol_request("getStorageStatus", R"("requestId":"s")"));
            status = query.read_frame();
            if (!contains(status, R"("errorCode":"historyPreparing")")) {
                break;
            }
            client.read_frame();  // the stream goes on meanwhile
        }
        EXPECT_TRUE(contains(status, R"("errorCode":"","errorMessage":"","salvage":{"backupPath":)")) << status;
        EXPECT_TRUE(contains(status, R"("rowsCarried":)" + std::to_string(expected_rows) + R"(,"rowsLeftOut":0,)"))
            << status;
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    EXPECT_FALSE(std::filesystem::exists(data / L"vantrel.db.recovered"));
    HistoryStore store(database, StoreOpenMode::reader);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow WHERE id<=30000 AND process_instance_id=1 AND "
                                "application_id=1 AND bytes_received=2*id AND ended_utc_100ns=started_utc_100ns+1;"),
              30000);
}

std::string query_reply(const std::string& request) {
    TestPipeClient query(query_pipe_name);
    query.write_frame(hello_request);
    query.read_frame();
    query.write_frame(request);
    return query.read_frame();
}

// The block "p-1" is listed by the running agent as enforced.
void expect_block_listed_as_enforced() {
    const std::string listed = query_reply(protocol_request("listNetworkPolicies", ""));
    EXPECT_TRUE(contains(listed, R"("policyId":"p-1",)")) << listed;
    EXPECT_TRUE(contains(listed, R"("enforcementState":1,)")) << listed;
}

// A profile whose history the live agent fixture finds damaged at its start.
struct DamagedHistoryStart {
    DamagedHistoryStart() {
        std::filesystem::create_directories(data);
        write_history_with_a_damaged_index(database);
    }

    // Starts the fixture and holds it once the history's preparation says `stage` (the event it
    // then waits for never comes); `while_held` runs then, and the agent is ended on the spot
    // after it, as a kill or a crash would end it.
    void end_at_once_while_preparing(const std::string& stage, const std::function<void()>& while_held) const {
        const std::wstring release_name = L"Vantrel.Test.Release." + std::to_wstring(GetCurrentProcessId());
        const UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, release_name.c_str()));
        ProgramRun agent(fixture, {L"The history is being prepared: " + utf8_to_utf16(stage), release_name});
        TestPipeClient monitor(monitor_pipe_name);
        monitor.write_frame(hello_request);
        monitor.read_frame();
        while (!contains(query_reply(protocol_request("getStorageStatus", R"("requestId":"s")")), stage)) {
            monitor.read_frame();
        }
        while_held();
        agent.end_at_once();
    }

    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data{L"LOCALAPPDATA", folder.path().wstring()};
    const std::filesystem::path data = folder.path() / L"Vantrel" / L"Data";
    const std::filesystem::path database = data / L"vantrel.db";
    const std::wstring fixture = testing::fixture_program(L"vantrel_live_agent_fixture.exe");
};

// A block a client asks while the agent's history has not passed its check (here: it was found
// damaged and the agent is held before it sets the file aside), answered as done and enforced;
// then the agent is ended on the spot (a kill, a crash) before anything may write into the
// file. The next start enforces and lists the block, and its history takes it.
TEST(AgentProgramTest, ABlockAnsweredBeforeTheHistoryPassedItsCheckOutlastsAKill) {
    const DamagedHistoryStart start;
    const std::string block = protocol_request(
        "enableNetworkPolicy",
        R"("requestId":"b-1","policy":{"policyId":"p-1","scope":0,"applicationKey":"file:c:\\apps\\a.exe",)"
        R"("displayName":"A","targetFamily":null,"targetAddressHex":"","sourceSurface":"test",)"
        R"("imagePaths":["c:\\apps\\a.exe"]})");
    start.end_at_once_while_preparing("setting the damaged database aside", [&] {
        const std::string answer = query_reply(block);
        EXPECT_TRUE(contains(answer, R"("errorCode":"","errorMessage":"")")) << answer;
        EXPECT_TRUE(contains(answer, R"("enforcementState":1,)")) << answer;
    });
    EXPECT_TRUE(std::filesystem::exists(start.data / L"vantrel.db.policies"));

    ProgramRun agent(start.fixture, {});
    {
        TestPipeClient monitor(monitor_pipe_name);
        monitor.write_frame(hello_request);
        monitor.read_frame();
        expect_block_listed_as_enforced();
        // Until the salvage is done and the history has taken the block.
        while (std::filesystem::exists(start.data / L"vantrel.db.policies")) {
            monitor.read_frame();
        }
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    HistoryStore store(start.database, StoreOpenMode::reader);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_policy WHERE policy_id='p-1' AND desired_state=1;"), 1);
}

// The agent ended on the spot after it moved a damaged history aside and before its salvage
// kept a first report (as it begins to count the copy), and the copy's plan is lost to damage
// before the next start. The copy was the only way to the damaged file's rows besides that
// file: the next start reads them out of it again, carries every one and tells the desktop.
TEST(AgentProgramTest, ACopyDamagedAfterAKillBeforeTheSalvagesFirstReportIsReadOutAgainAndTold) {
    const DamagedHistoryStart start;
    start.end_at_once_while_preparing("carrying over what the damaged database held", [] {});
    ASSERT_TRUE(file_starting(start.data, L"vantrel.db.corrupt-")) << "the damaged file was not moved aside";
    ASSERT_EQ(HistoryStore(start.database, StoreOpenMode::reader).query_int64("SELECT count(*) FROM salvage_report;"),
              0);
    ASSERT_TRUE(testing::wipe_root_page(start.data / L"vantrel.db.recovered", "salvage_plan"));

    ProgramRun agent(start.fixture, {});
    {
        TestPipeClient monitor(monitor_pipe_name);
        monitor.write_frame(hello_request);
        monitor.read_frame();
        std::string status;
        for (;;) {
            status = query_reply(protocol_request("getStorageStatus", R"("requestId":"s")"));
            if (!contains(status, R"("errorCode":"historyPreparing")")) {
                break;
            }
            monitor.read_frame();
        }
        EXPECT_TRUE(contains(status, R"("errorCode":"","errorMessage":"","salvage":{"backupPath":)")) << status;
        EXPECT_TRUE(contains(status, R"(,"rowsLeftOut":0,)")) << status;
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    HistoryStore store(start.database, StoreOpenMode::reader);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_flow WHERE id<=30000 AND process_instance_id=1 AND "
                                "application_id=1 AND bytes_received=2*id AND ended_utc_100ns=started_utc_100ns+1;"),
              30000);
}

// The agent ended on the spot after it moved a damaged history aside and before its salvage
// kept a first report, and the copy's plan damaged before the next start: the copy named the
// damaged file, and the new file is as good as empty. The next start still enforces and lists
// the block the damaged file keeps from its first answer on, keeps it once the salvage has
// carried the rows, and the rows record this run's attempt.
TEST(AgentProgramTest, ABlockOfAHistoryKilledPastItsMoveAsideIsEnforcedAndListedFromTheStart) {
    const DamagedHistoryStart start;
    {
        HistoryStore store(start.database, StoreOpenMode::reader);
        store.exec(
            "INSERT INTO network_policy(policy_id,scope,application_key,display_name,target_family,target_address,"
            "desired_state,created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state,last_error_code,"
            "last_error_message,last_attempt_utc_100ns,filter_count) VALUES('p-1',0,'file:c:\\apps\\a.exe','A',0,"
            "x'',1,1,1,'test',1,0,'',1,4);"
            "INSERT INTO network_policy_subject VALUES('p-1',0,'c:\\apps\\a.exe','c:\\apps\\a.exe');");
    }
    start.end_at_once_while_preparing("carrying over what the damaged database held", [] {});
    ASSERT_TRUE(file_starting(start.data, L"vantrel.db.corrupt-")) << "the damaged file was not moved aside";
    ASSERT_TRUE(testing::wipe_root_page(start.data / L"vantrel.db.recovered", "salvage_plan"));
    const std::uint64_t started = precise_system_time_utc_100ns();

    ProgramRun agent(start.fixture, {});
    {
        TestPipeClient monitor(monitor_pipe_name);
        monitor.write_frame(hello_request);
        monitor.read_frame();
        expect_block_listed_as_enforced();
        EXPECT_FALSE(contains(storage_status_when_ready(monitor), R"("salvage":null)"));
        expect_block_listed_as_enforced();
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    HistoryStore store(start.database, StoreOpenMode::reader);
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM network_policy WHERE policy_id='p-1' AND desired_state=1 AND "
                                "last_attempt_utc_100ns>=" +
                                std::to_string(started) + ";"),
              1);
}

// Another program holds a read snapshot while a client's retention change trims a long history:
// the trim waits for that reader, and says so, while the persistence steps go on storing what the
// agent collects meanwhile. Ended on the spot during that hold, the agent loses none of it.
TEST(AgentProgramTest, AReaderHoldingATrimNeverStopsTheStoringAndAKillDuringItLosesNothingStored) {
    constexpr int frame_patience = 120;  // a delta every second; only a safety net
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::filesystem::path database = folder.path() / L"Vantrel" / L"Data" / L"vantrel.db";
    {
        HistoryStore store(database, StoreOpenMode::writer);
        testing::add_old_flows(store, 150000);
    }
    ProgramRun agent(testing::fixture_program(L"vantrel_live_agent_fixture.exe"), {});
    TestPipeClient monitor(monitor_pipe_name);
    monitor.write_frame(hello_request);
    monitor.read_frame();
    storage_status_when_ready(monitor);
    const testing::ReadSnapshot reader(database);
    ASSERT_TRUE(reader.reading());
    std::thread client([] {
        try {
            query_reply(protocol_request("setHistoryRetention", R"("requestId":"r-1","retentionDays":1)"));
        } catch (const std::exception&) {
            // The agent was ended before it could answer.
        }
    });
    const auto trim_held = [] {
        return contains(query_reply(protocol_request("getStorageStatus", R"("requestId":"s")")),
                        "waiting for another program to finish reading it");
    };
    // Until `condition` holds, a monitor frame (about a second) at a time: false when it never did.
    const auto comes_true = [&monitor](const std::function<bool()>& condition) {
        for (int frame = 0; frame < frame_patience; ++frame) {
            if (condition()) {
                return true;
            }
            monitor.read_frame();
        }
        return false;
    };
    const bool held = comes_true(trim_held);
    const testing::LoopbackConnection connection;  // opened while the reader holds
    const bool stored =
        held && comes_true([&] { return stored_loopback_flows(database, connection.server_port(), false) != 0; });
    const bool held_still = stored && trim_held();

    agent.end_at_once();
    client.join();
    ASSERT_TRUE(held) << "the trim never waited for the reader";
    EXPECT_TRUE(stored) << "nothing was stored while the reader held the trim";
    EXPECT_TRUE(held_still);
    EXPECT_EQ(stored_loopback_flows(database, connection.server_port(), false), 1);
}

TEST(AgentProgramTest, InstanceMutexAUserCreatedFirstFailsTheAgent) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const UniqueHandle squatter(CreateMutexW(nullptr, FALSE, L"Global\\Vantrel.Agent.v1"));
    ASSERT_TRUE(squatter);
    const testing::AgentLogMark log_mark;
    const Finished finished = run_agent({L"--serve"});
    EXPECT_EQ(finished.exit_code, 1u);
    EXPECT_EQ(finished.errors, "Agent failed: The Agent instance mutex is held by another program\n");
    EXPECT_NE(log_mark.logged_since().find(
                  "Z [ERROR] [AgentService] VANTREL-AGENT-001 The Agent instance mutex is held by another program\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Vantrel" / L"Data" / L"vantrel.db"));
}

// Whether a monitor message lists an open flow from the loopback port `local` to the
// loopback port `remote`.
bool lists_open_loopback_flow(const std::string& message, std::uint16_t local, std::uint16_t remote) {
    const std::string local_endpoint =
        R"("local":{"family":4,"addressHex":"7f000001","scopeId":0,"port":)" + std::to_string(local) + ",";
    const std::string remote_endpoint =
        R"("remote":{"family":4,"addressHex":"7f000001","scopeId":0,"port":)" + std::to_string(remote) + ",";
    for (std::size_t at = message.find(local_endpoint); at != std::string::npos;
         at = message.find(local_endpoint, at + 1)) {
        const std::size_t after_local = message.find("},", at) + 2;
        const std::size_t ended = message.find(R"("endedTicks":)", at);
        if (message.compare(after_local, remote_endpoint.size(), remote_endpoint) == 0 && ended != std::string::npos &&
            message.compare(ended, 17, R"("endedTicks":null)") == 0) {
            return true;
        }
    }
    return false;
}

// The open flows a monitor message lists for both sides of the connections.
std::size_t open_loopback_flows(const std::string& message,
                                const std::vector<std::unique_ptr<testing::LoopbackConnection>>& connections) {
    std::size_t open = 0;
    for (const auto& connection : connections) {
        open += lists_open_loopback_flow(message, connection->client_port(), connection->server_port());
        open += lists_open_loopback_flow(message, connection->server_port(), connection->client_port());
    }
    return open;
}

std::uint64_t last_calibration(const std::string& message) {
    const std::string key = R"("lastSnapshotUtc100ns":)";
    const std::size_t at = message.find(key);
    return at == std::string::npos ? 0 : std::stoull(message.substr(at + key.size(), 20));
}

// Wine has no kernel trace, so the connection tables are the agent's only word on when
// a connection closes: the flows of connections that left them end within two
// calibrations (the first may have read the tables before they closed), and the open
// flows in the stream fall back.
TEST(AgentProgramTest, LiveStreamShowsClosedConnectionsEndedWithinTwoCalibrations) {
    constexpr std::size_t connection_count = 20;
    constexpr int delta_patience = 40;  // a calibration about every 5 s, a delta every second
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    std::vector<std::unique_ptr<testing::LoopbackConnection>> connections;
    for (std::size_t i = 0; i < connection_count; ++i) {
        connections.push_back(std::make_unique<testing::LoopbackConnection>());
    }
    ProgramRun agent(agent_program(), {L"--serve-live-once"});
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        std::string message = client.read_frame();
        for (int delta = 0; open_loopback_flows(message, connections) < 2 * connection_count; ++delta) {
            ASSERT_LT(delta, delta_patience) << "the held connections never showed as open flows";
            message = client.read_frame();
        }
        const std::uint64_t seen_open = last_calibration(message);
        for (const auto& connection : connections) {
            connection->reset();
        }

        std::vector<std::uint64_t> calibrations_since;
        for (int delta = 0; calibrations_since.size() < 2; ++delta) {
            ASSERT_LT(delta, delta_patience) << "fewer than two calibrations came";
            message = client.read_frame();
            const std::uint64_t calibration = last_calibration(message);
            if (calibration != seen_open && (calibrations_since.empty() || calibrations_since.back() != calibration)) {
                calibrations_since.push_back(calibration);
            }
        }
        EXPECT_EQ(open_loopback_flows(message, connections), 0u) << message.substr(0, 4000);
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
}

TEST(AgentProgramTest, ServeOnceCollectsStoresAndServesOneSnapshot) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    ProgramRun agent(agent_program(), {L"--serve-once"});
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        const std::string snapshot = client.read_frame();
        EXPECT_TRUE(snapshot.starts_with(R"({"protocolVersion":1,"messageType":"snapshot","sequence":2,)"));
        EXPECT_TRUE(contains(snapshot, R"("storageAvailable":true,)"));
        EXPECT_TRUE(client.server_hung_up());
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    EXPECT_GE(HistoryStore(folder.path() / L"Vantrel" / L"Data" / L"vantrel.db", StoreOpenMode::reader)
                  .query_int64("SELECT count(*) FROM collector_health;"),
              1);
}

// Beside a live agent the one-shot mode refuses before it collects: it would write the
// history that agent's storage thread prepares and wait for a client on that agent's pipe.
TEST(AgentProgramTest, ServeOnceRefusesBesideALiveAgent) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const UniqueHandle live_agent = take_instance_mutex();
    ASSERT_TRUE(live_agent);

    const Finished finished = run_agent({L"--serve-once"});

    EXPECT_EQ(finished.exit_code, 1u);
    EXPECT_EQ(finished.errors, "Agent failed: Another Agent is running; it already collects and stores the history\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"Vantrel" / L"Data" / L"vantrel.db"));
}

// Runs a diagnostic agent on pipes of its own and asks it to change the history in `database`,
// which holds `old_flows` flows of application 1: every change is refused and none is made.
void serve_diagnostic_beside(const std::filesystem::path& database, std::int64_t old_flows) {
    const std::wstring monitor_name = testing::unique_pipe_name().substr(9);
    const std::wstring query_name = monitor_name + L".Query";
    const ScopedEnvironmentVariable monitor_variable(L"VANTREL_TEST_PIPE_NAME", monitor_name);
    const ScopedEnvironmentVariable query_variable(L"VANTREL_TEST_QUERY_PIPE_NAME", query_name);
    ProgramRun diagnostic(agent_program(), {L"--serve-diagnostic-once"});
    const struct {
        const char* name;
        std::string request;
    } changes[] = {
        {"retention", protocol_request("setHistoryRetention", R"("requestId":"d-1","retentionDays":1)")},
        {"clear", protocol_request("clearHistory", R"("requestId":"d-2")")},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        TestPipeClient client(L"\\\\.\\pipe\\" + query_name);
        client.write_frame(hello_request);
        client.read_frame();
        client.write_frame(change.request);
        const std::string reply = client.read_frame();
        EXPECT_TRUE(contains(reply, R"("retentionDays":30,)")) << reply;
        EXPECT_TRUE(contains(reply, R"("errorCode":"storageUnavailable","errorMessage":"The history cannot be )"
                                    R"(changed in diagnostic mode: the Agent that collects it keeps it")"))
            << reply;
        HistoryStore reader(database, StoreOpenMode::reader);
        EXPECT_EQ(reader.query_int64("SELECT count(*) FROM network_flow WHERE application_id=1;"), old_flows);
        EXPECT_EQ(reader.retention_days(), 30u);
        EXPECT_EQ(reader.query_int64("SELECT count(*) FROM product_setting WHERE key='historyClearBefore';"), 0);
    }
    {
        TestPipeClient client(L"\\\\.\\pipe\\" + monitor_name);
        client.write_frame(hello_request);
        client.read_frame();
        client.read_frame();
    }
    const Finished diagnostic_finished = diagnostic.finish();
    EXPECT_EQ(diagnostic_finished.exit_code, 0u) << diagnostic_finished.errors;
}

// A diagnostic agent takes no instance mutex, so it runs beside the live agent on pipes of its
// own: it reads the live agent's history, and neither a retention change nor a clear sent to
// it changes anything there, while the live agent goes on storing.
TEST(AgentProgramTest, ADiagnosticAgentBesideALiveAgentLeavesItsHistoryAlone) {
    const testing::TemporaryFolder folder;
    const ScopedEnvironmentVariable local_app_data(L"LOCALAPPDATA", folder.path().wstring());
    const std::filesystem::path database = folder.path() / L"Vantrel" / L"Data" / L"vantrel.db";
    constexpr std::int64_t old_flows = 5000;  // ten days old: within the live agent's retention
    {
        HistoryStore store(database, StoreOpenMode::writer);
        testing::add_old_flows(store, static_cast<int>(old_flows));
    }
    ProgramRun live(agent_program(), {L"--serve-live-once"});
    {
        TestPipeClient live_monitor(monitor_pipe_name);
        live_monitor.write_frame(hello_request);
        live_monitor.read_frame();
        ASSERT_TRUE(contains(storage_status_when_ready(live_monitor), R"("errorCode":"",)"));
        serve_diagnostic_beside(database, old_flows);
        live_monitor.read_frame();  // the live agent still streams
    }
    const Finished live_finished = live.finish();
    EXPECT_EQ(live_finished.exit_code, 0u) << live_finished.errors;
    EXPECT_EQ(HistoryStore(database, StoreOpenMode::reader)
                  .query_int64("SELECT count(*) FROM network_flow WHERE application_id=1;"),
              old_flows);
}

// The service worker has no console: a refusal to start says why in the log and ends it
// with the refusal's code, which its service stops with for the desktop to read.
TEST(AgentProgramTest, AServiceWorkerThatRefusesToStartExitsWithTheRefusal) {
    const struct {
        const char* name;
        std::function<std::optional<UniqueHandle>(const std::filesystem::path& folder)> arrange;
        DWORD exit_code;
        std::string logged;  // after the code
    } cases[] = {
        {"a user's instance mutex",
         [](const std::filesystem::path&) {
             return std::optional<UniqueHandle>(CreateMutexW(nullptr, FALSE, L"Global\\Vantrel.Agent.v1"));
         },
         11, "The Agent instance mutex is held by another program\n"},
        {"an instance mutex of the user served",
         [](const std::filesystem::path&) {
             const std::wstring sddl = L"O:" + read_process_user_sid() + L"D:(A;;GA;;;WD)";
             UniqueLocalMemory descriptor;
             EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                              descriptor.put(), nullptr));
             SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
             return std::optional<UniqueHandle>(CreateMutexW(&attributes, FALSE, L"Global\\Vantrel.Agent.v1"));
         },
         15, "The Agent instance mutex is held by another program of this user\n"},
        {"a database of a newer build",
         [](const std::filesystem::path& folder) {
             HistoryStore(folder / L"Vantrel" / L"Data" / L"vantrel.db", StoreOpenMode::writer)
                 .exec("PRAGMA user_version=99;");
             return std::optional<UniqueHandle>();
         },
         12, "Database schema is newer than this Vantrel build\n"},
        {"a data folder that is a file",
         [](const std::filesystem::path& folder) {
             std::ofstream(folder / L"Vantrel") << "not a folder";
             return std::optional<UniqueHandle>();
         },
         13, ""},  // the file system's words
    };
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const UniqueHandle stop_event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(stop_event);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        const std::optional<UniqueHandle> held = c.arrange(folder.path());
        const testing::AgentLogMark log_mark;
        const Finished finished =
            ProgramRun(agent_program(), {L"--service-worker", read_process_user_sid(), folder.path().wstring(),
                                         std::to_wstring(reinterpret_cast<std::uintptr_t>(stop_event.get()))})
                .finish();
        EXPECT_EQ(finished.exit_code, c.exit_code) << finished.errors;
        EXPECT_NE(log_mark.logged_since().find("Z [ERROR] [AgentService] VANTREL-AGENT-001 " + c.logged),
                  std::string::npos);
    }
}

// The service's stop event ends the worker's live agent while a client is still
// connected: the stream ends, no next client is waited for, and the agent exits 0 after
// its final persistence.
TEST(AgentProgramTest, ServiceWorkerEndsPromptlyWhenItsStopEventIsSignalled) {
    const testing::TemporaryFolder folder;
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const UniqueHandle stop_event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(stop_event);
    ProgramRun agent(agent_program(), {L"--service-worker", read_process_user_sid(), folder.path().wstring(),
                                       std::to_wstring(reinterpret_cast<std::uintptr_t>(stop_event.get()))});
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        EXPECT_TRUE(client.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"snapshot",)"));
        ASSERT_TRUE(SetEvent(stop_event.get()));
        // A delta already under way may still come; then the agent hangs up.
        EXPECT_LE(frames_until_hang_up(client), 1u);
    }
    const Finished finished = agent.finish();
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    EXPECT_GE(HistoryStore(folder.path() / L"Vantrel" / L"Data" / L"vantrel.db", StoreOpenMode::reader)
                  .query_int64("SELECT count(*) FROM collector_health;"),
              1);
}

// The stop the done-when of the stalled-client fault names: a monitor client that never
// reads and a query client that never writes hold both pipes, yet the worker ends within
// 2 s of its stop event, after a last persistence that closed the open flow.
TEST(AgentProgramTest, StopEventEndsTheWorkerWithin2sWhateverItsClientsDo) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"Vantrel" / L"Data" / L"vantrel.db";
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const UniqueHandle stop_event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(stop_event);
    const testing::LoopbackConnection connection;
    ProgramRun agent(agent_program(), {L"--service-worker", read_process_user_sid(), folder.path().wstring(),
                                       std::to_wstring(reinterpret_cast<std::uintptr_t>(stop_event.get()))});
    TestPipeClient deaf(monitor_pipe_name);
    deaf.write_frame(hello_request);
    TestPipeClient silent(query_pipe_name);
    // Setup, not a measurement: the storage thread has stored the open flow.
    for (int attempt = 0; attempt < 300; ++attempt) {
        try {
            if (std::filesystem::exists(database) &&
                stored_loopback_flows(database, connection.server_port(), false) > 0) {
                break;
            }
        } catch (const std::exception&) {
            // "database is locked": the agent has the file alone while it checks it at its start.
        }
        Sleep(100);
    }
    ASSERT_GE(stored_loopback_flows(database, connection.server_port(), false), 1);

    const auto stop_begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(SetEvent(stop_event.get()));
    const Finished finished = agent.finish();
    const auto stop_took = std::chrono::steady_clock::now() - stop_begin;
    EXPECT_EQ(finished.exit_code, 0u) << finished.errors;
    EXPECT_LT(stop_took, std::chrono::milliseconds(2000));
    EXPECT_EQ(stored_loopback_flows(database, connection.server_port(), false), 0);
    EXPECT_GE(stored_loopback_flows(database, connection.server_port(), true), 1);
}

// Uninstalls the agent service when the test ends, also when it fails on the way, so
// that neither the service nor its live agent on the monitor pipe outlives the test.
class ServiceRemoval {
public:
    ServiceRemoval() = default;
    ServiceRemoval(const ServiceRemoval&) = delete;
    ServiceRemoval& operator=(const ServiceRemoval&) = delete;

    ~ServiceRemoval() {
        if (!removed_) {
            try {
                run_agent({L"--uninstall-service"});
            } catch (const std::exception& error) {
                ADD_FAILURE() << "cleanup uninstall: " << error.what();
            }
        }
    }

    Finished uninstall() {
        removed_ = true;
        return run_agent({L"--uninstall-service"});
    }

private:
    bool removed_ = false;
};

// The program installed as the service in this run's own Wine prefix: the service and its
// parameters, the live agent its user-session worker serves on the monitor pipe, and a
// removal that ends the worker through its stop event and leaves nothing behind.
TEST(AgentProgramTest, InstallServiceServesTheUserAndUninstallServiceRemovesIt) {
    const std::filesystem::path agent_folder =
        std::filesystem::path(known_folder_path(CSIDL_COMMON_APPDATA)) / L"Vantrel" / L"Agent";
    const testing::AgentLogMark log_mark;
    ServiceRemoval removal;
    const Finished install = run_agent({L"--install-service"});
    ASSERT_EQ(install.exit_code, 0u) << install.errors;
    EXPECT_EQ(install.output + install.errors, "");

    const std::optional<testing::InstalledService> service = testing::installed_service();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->binary_path, quote_argument((agent_folder / L"Vantrel.Agent.exe").wstring()) + L" --service");
    EXPECT_EQ(read_service_parameter(L"ClientSid"), read_process_user_sid());
    EXPECT_EQ(read_service_parameter(L"LocalAppData"), known_folder_path(CSIDL_LOCAL_APPDATA));
    EXPECT_EQ(read_service_parameter(L"InstalledVersion"), agent_service_version);
    {
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        EXPECT_EQ(client.read_frame(), write_hello(1, true, false));
        EXPECT_TRUE(client.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"snapshot","sequence":2,)"));
    }

    const Finished uninstall = removal.uninstall();
    EXPECT_EQ(uninstall.exit_code, 0u) << uninstall.errors;
    EXPECT_EQ(uninstall.output + uninstall.errors, "");
    EXPECT_FALSE(testing::installed_service());
    EXPECT_FALSE(testing::parameters_key_exists());
    EXPECT_FALSE(std::filesystem::exists(agent_folder));
    // The worker saw the stop event and ended by itself within its grace.
    const std::string log = log_mark.logged_since();
    EXPECT_NE(log.find("Agent service worker exited with code 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("VANTREL-SVC-STOP-001"), std::string::npos) << log;
}

std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
        return L"(none)";
    }
    return std::wstring(value, wcsnlen(value, length));
}

TEST(AgentProgramTest, FileCarriesItsVersionInformation) {
    const std::wstring program = agent_program();
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00030000u);
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"CompanyName", L"Kelvarix"},
        {L"FileDescription", L"Vantrel Agent"},
        {L"FileVersion", L"" VANTREL_VERSION_TEXT},
        {L"InternalName", L"Vantrel.Agent.exe"},
        {L"OriginalFilename", L"Vantrel.Agent.exe"},
        {L"ProductName", L"Vantrel"},
        {L"ProductVersion", L"" VANTREL_VERSION_TEXT},
    };
    for (const auto& s : strings) {
        EXPECT_EQ(version_string(block, s.name), s.value) << ::testing::PrintToString(std::wstring(s.name));
    }
}

TEST(AgentProgramTest, ManifestRunsItAsInvoked) {
    const UniqueModule module(LoadLibraryExW(agent_program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module);
    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module.get(), resource)));
    const std::string manifest(data, SizeofResource(module.get(), resource));
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos)
        << manifest;
}

}  // namespace
}  // namespace vantrel
