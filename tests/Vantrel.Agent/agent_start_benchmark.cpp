// Measures how long a live agent takes from its start to its first live snapshot, and to a
// history it no longer prepares, on a copy of a given history database (for example the
// query benchmark's 90-day database with its rollups marked as an earlier build's). Not a
// test: it prints its figures.
//
//     vantrel_agent_start_benchmark.exe <agent program> <history database> [--earlier-rollups]
//
// The database is copied into the folder "agent-start" beside it, which the agent takes as
// its LOCALAPPDATA; the copy is not timed. With --earlier-rollups the copy's rollups are
// marked as an earlier build's, which the agent sums again. The agent runs as
// "--serve-live-once" on the real pipe names: run it in a prefix of its own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <windows.h>

#include "agent/host/ipc_frame.h"
#include "base/agent_endpoints.h"
#include "base/unique_handle.h"
#include "support/agent/blocking_pipe_stream.h"
#include "support/agent/test_pipe_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto patience = std::chrono::minutes(20);  // a rebuild before the pipes took five

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens `pipe` once the agent serves it; throws after `patience`.
vantrel::UniqueFileHandle open_when_served(const std::wstring& pipe) {
    const auto give_up = Clock::now() + patience;
    for (;;) {
        HANDLE handle = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return vantrel::UniqueFileHandle(handle);
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || Clock::now() > give_up) {
            throw std::runtime_error("the agent never served " + std::string(pipe.begin(), pipe.end()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The query pipe's answer to one request, once the agent serves the pipe.
std::string query(const std::string& request) {
    const vantrel::UniqueFileHandle pipe = open_when_served(vantrel::query_pipe_name);
    vantrel::testing::BlockingPipeStream stream(pipe.get());
    vantrel::write_frame(stream, vantrel::testing::hello_request);
    vantrel::read_frame(stream);
    vantrel::write_frame(stream, request);
    return vantrel::read_frame(stream);
}

// Marks the rollups of the database at `path` as an earlier build's (3).
void mark_rollups_as_an_earlier_builds(const fs::path& path) {
    sqlite3* connection = nullptr;
    const std::string name = path.string();
    const int opened = sqlite3_open_v2(name.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    const int marked = opened == SQLITE_OK
                           ? sqlite3_exec(connection, "UPDATE rollup_state SET current=3;", nullptr, nullptr, nullptr)
                           : opened;
    sqlite3_close(connection);
    if (marked != SQLITE_OK) {
        throw std::runtime_error("the copy's rollups could not be marked");
    }
}

class AgentProcess {
public:
    explicit AgentProcess(const fs::path& program) {
        std::wstring command_line = L"\"" + program.wstring() + L"\" --serve-live-once";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            throw std::runtime_error("CreateProcessW failed");
        }
        process_.reset(process.hProcess);
        CloseHandle(process.hThread);
    }

    DWORD wait() {
        WaitForSingleObject(process_.get(), INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    vantrel::UniqueHandle process_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc > 3 && std::string(argv[3]) != "--earlier-rollups")) {
        std::fprintf(stderr,
                     "usage: vantrel_agent_start_benchmark <agent program> <history database> "
                     "[--earlier-rollups]\n");
        return 2;
    }
    const fs::path program = argv[1];
    const fs::path database = argv[2];
    const fs::path work = database.parent_path() / L"agent-start";
    try {
        fs::remove_all(work);
        const fs::path data = work / L"Vantrel" / L"Data";
        fs::create_directories(data);
        std::printf("copying %ls (%llu MiB)...\n", database.c_str(),
                    static_cast<unsigned long long>(fs::file_size(database) >> 20));
        std::fflush(stdout);
        fs::copy_file(database, data / L"vantrel.db");
        if (argc > 3) {
            mark_rollups_as_an_earlier_builds(data / L"vantrel.db");
        }
        SetEnvironmentVariableW(L"LOCALAPPDATA", work.c_str());

        const Clock::time_point start = Clock::now();
        AgentProcess agent(program);
        {
            const vantrel::UniqueFileHandle monitor = open_when_served(vantrel::monitor_pipe_name);
            vantrel::testing::BlockingPipeStream stream(monitor.get());
            vantrel::write_frame(stream, vantrel::testing::hello_request);
            vantrel::read_frame(stream);
            const std::string snapshot = vantrel::read_frame(stream);
            std::printf("first live snapshot after %.2f s (%zu bytes)\n", seconds_since(start), snapshot.size());
            std::fflush(stdout);

            const std::string status_request =
                vantrel::testing::protocol_request("getStorageStatus", R"("requestId":"b")");
            std::string status = query(status_request);
            std::printf("storage status at %.2f s: %s\n", seconds_since(start), status.c_str());
            std::fflush(stdout);
            while (status.find(R"("errorCode":"historyPreparing")") != std::string::npos) {
                // The stream goes on while the agent prepares the history; its frames are read
                // so the pipe never fills.
                vantrel::read_frame(stream);
                status = query(status_request);
            }
            std::printf("history ready after %.2f s: %s\n", seconds_since(start), status.c_str());
        }
        std::printf("agent exit code %lu after %.2f s\n", agent.wait(), seconds_since(start));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
