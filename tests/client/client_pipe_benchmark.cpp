// Measures the desktop's end of the agent pipes under the agent's own pipe server: reading
// a frame of the 16 MiB limit through the pipe client beside a plain loop of blocking
// ReadFile calls into one buffer over the same bytes, and the whole round trip of a one-shot query (open,
// server check, handshake, request, reply) against the agent's query service, back to back.
// Not a test: it prints one line per case.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

#include "agent/host/ipc_frame.h"
#include "agent/host/pipe_server.h"
#include "agent/host/query_service.h"
#include "base/agent_endpoints.h"
#include "client/agent_messages.h"
#include "client/agent_pipe_client.h"
#include "client/agent_query_client.h"
#include "support/agent/test_pipe_client.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr int frames_per_client = 4;
constexpr int rounds = 9;
constexpr int queries = 200;

double since_ms(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The agent's serving loop on a pipe of the benchmark's own, sending each client
// `frames_per_client` frames of the largest size.
class FrameServer {
public:
    FrameServer() : payload_(client::max_agent_frame_bytes, 'x') {}

    void serve_clients(std::uint32_t count) {
        server_.emplace([this, count](std::stop_token stop) {
            vantrel::serve_clients(
                name_, count,
                [this](PipeConnection& connection) {
                    connection.limit_time(std::chrono::minutes(5));
                    for (int frame = 0; frame < frames_per_client; ++frame) {
                        write_frame(connection, payload_);
                    }
                },
                system_pipe_client_inspector(), stop);
        });
        testing::wait_for_listening_server(name_);
    }

    const std::wstring& name() const { return name_; }

private:
    const std::wstring name_ = testing::unique_pipe_name();
    const std::string payload_;
    std::optional<testing::StoppableServer> server_;
};

// Milliseconds per frame.
double read_with_raw_loop(const std::wstring& name) {
    testing::TestPipeClient pipe(name);  // blocking, opened once the instance is free
    std::string buffer(4 + client::max_agent_frame_bytes, '\0');
    const auto started = Clock::now();
    for (int frame = 0; frame < frames_per_client; ++frame) {
        for (std::size_t done = 0; done < buffer.size();) {
            DWORD got = 0;
            if (!ReadFile(pipe.handle(), buffer.data() + done, static_cast<DWORD>(buffer.size() - done), &got,
                          nullptr) ||
                got == 0) {
                throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "ReadFile");
            }
            done += got;
        }
    }
    return since_ms(started) / frames_per_client;
}

// Milliseconds per frame, read into one string as the live connection reads, or into a
// fresh string each (its allocation, first touched by the read, counted in).
double read_with_pipe_client(const std::wstring& name, bool fresh_strings) {
    client::AgentPipeClient pipe(name);
    pipe.connect(20000);
    std::string payload;
    const auto started = Clock::now();
    for (int frame = 0; frame < frames_per_client; ++frame) {
        if (fresh_strings) {
            payload = pipe.read_frame();
        } else {
            pipe.read_frame(payload);
        }
        if (payload.size() != client::max_agent_frame_bytes) {
            throw std::runtime_error("a short frame");
        }
    }
    return since_ms(started) / frames_per_client;
}

void measure_frames() {
    std::vector<double> raw;
    std::vector<double> client;
    std::vector<double> client_fresh;
    for (int round = 0; round < rounds; ++round) {
        FrameServer server;
        server.serve_clients(3);
        // The order turns each round, so none gains from it.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: raw.push_back(read_with_raw_loop(server.name())); break;
            case 1: client.push_back(read_with_pipe_client(server.name(), false)); break;
            default: client_fresh.push_back(read_with_pipe_client(server.name(), true)); break;
            }
        }
    }
    const double raw_ms = median(raw);
    const double client_ms = median(client);
    std::printf(
        "frame_read bytes=%zu raw_readfile_ms=%.1f pipe_client_ms=%.1f ratio=%.3f "
        "pipe_client_fresh_string_ms=%.1f (median of %d rounds)\n",
        client::max_agent_frame_bytes, raw_ms, client_ms, client_ms / raw_ms, median(client_fresh), rounds);
}

// Against the agent's own query service without policies: the reply is its refusal.
void measure_queries() {
    const std::wstring name = testing::unique_pipe_name();
    SetEnvironmentVariableW(query_pipe_variable, name.substr(std::wstring_view(L"\\\\.\\pipe\\").size()).c_str());
    testing::StoppableServer server([&](std::stop_token stop) { serve_queries(std::move(stop), name, nullptr); });
    testing::wait_for_listening_server(name);
    const client::AgentQueryClient client;
    std::vector<double> round_trips;
    for (int query = 0; query < queries; ++query) {
        const auto started = Clock::now();
        try {
            client.query_agent_network_policies(client::policy_list_timeout_ms);
        } catch (const client::AgentError&) {
        }
        round_trips.push_back(since_ms(started));
    }
    std::sort(round_trips.begin(), round_trips.end());
    std::printf("query_round_trip median_ms=%.2f p90_ms=%.2f max_ms=%.2f (%d back to back)\n", median(round_trips),
                round_trips[round_trips.size() * 9 / 10], round_trips.back(), queries);
}

}  // namespace

int main() {
    try {
        measure_frames();
        measure_queries();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_client_pipe_benchmark: %s\n", error.what());
        return 1;
    }
}
