#include "client/agent_pipe_client.h"

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/ipc_frame.h"
#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "client/agent_link_fakes.h"
#include "client/decoding_test_support.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"

namespace vantrel::client {
namespace {

using std::chrono::milliseconds;
using testing::error_text;
using testing::PipeAnswer;
using testing::ScriptedPipeOpener;
using testing::ScriptedServerInspector;
using vantrel::testing::FakeWaitClock;
using vantrel::testing::StoppableServer;
using vantrel::testing::unique_pipe_name;

static_assert(max_agent_frame_bytes == ipc_frame_max_payload);

constexpr DWORD pipe_missing = ERROR_FILE_NOT_FOUND;
constexpr DWORD pipe_busy = ERROR_SEM_TIMEOUT;  // what a wait for a busy pipe ends with

// What `connect` threw: the system error's call and code, or a text; "connected" when it
// returned.
struct ConnectOutcome {
    std::string call;
    int code = 0;

    friend bool operator==(const ConnectOutcome&, const ConnectOutcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ConnectOutcome& outcome) {
        return out << outcome.call << " " << outcome.code;
    }
};

ConnectOutcome connect_outcome(AgentPipeClient& client, std::int64_t timeout_ms) {
    try {
        client.connect(timeout_ms);
        return {"connected", 0};
    } catch (const std::system_error& error) {
        const std::string text = error.what();
        return {text.substr(0, text.find(':')), error.code().value()};
    } catch (const std::exception& error) {
        return {error.what(), 0};
    }
}

// The agent's pipe comes and goes: between two connections its name is missing for a
// moment, and while it serves someone else every wait for it times out.
TEST(AgentPipeClientTest, ConnectRidesOutBusyInstancesAndShortGapsOnly) {
    struct Case {
        const char* name;
        ScriptedPipeOpener::Script script;
        std::int64_t timeout_ms;
        ConnectOutcome expected;
        milliseconds elapsed;  // on the clock when `connect` returned, give or take one slice
    };
    const auto missing_until = [](milliseconds end) {
        return [end](milliseconds now) { return now < end ? PipeAnswer{pipe_missing} : PipeAnswer{}; };
    };
    const Case cases[] = {
        {"no agent: fails after the gap's second",
         missing_until(milliseconds::max()),
         1500,
         {"WaitNamedPipeW", ERROR_FILE_NOT_FOUND},
         milliseconds(1000)},
        {"no agent, shorter time-out",
         missing_until(milliseconds::max()),
         300,
         {"WaitNamedPipeW", ERROR_FILE_NOT_FOUND},
         milliseconds(300)},
        {"a gap between instances", missing_until(milliseconds(400)), 1500, {"connected", 0}, milliseconds(400)},
        {"busy until the time-out",
         [](milliseconds) { return PipeAnswer{pipe_busy}; },
         1000,
         {"WaitNamedPipeW", ERROR_SEM_TIMEOUT},
         milliseconds(1000)},
        {"another client takes each free instance",
         [](milliseconds) {
             return PipeAnswer{0, ERROR_PIPE_BUSY};
         },
         100,
         {"CreateFileW", ERROR_PIPE_BUSY},
         milliseconds(100)},
        {"gone between the wait and the open",
         [](milliseconds now) {
             return now < milliseconds(50) ? PipeAnswer{0, pipe_missing} : PipeAnswer{};
         },
         1500,
         {"connected", 0},
         milliseconds(50)},
        // Each run of a missing name gets its own second: busy in between starts it anew.
        {"busy between two gaps",
         [](milliseconds now) {
             if (now < milliseconds(500))
                 return PipeAnswer{pipe_missing};
             if (now < milliseconds(700))
                 return PipeAnswer{pipe_busy};
             if (now < milliseconds(1600))
                 return PipeAnswer{pipe_missing};
             return PipeAnswer{};
         },
         5000,
         {"connected", 0},
         milliseconds(1600)},
        {"a second gap too long",
         [](milliseconds now) {
             if (now < milliseconds(500))
                 return PipeAnswer{pipe_missing};
             if (now < milliseconds(700))
                 return PipeAnswer{pipe_busy};
             return PipeAnswer{pipe_missing};
         },
         5000,
         {"WaitNamedPipeW", ERROR_FILE_NOT_FOUND},
         milliseconds(1700)},
        {"refused",
         [](milliseconds) {
             return PipeAnswer{0, ERROR_ACCESS_DENIED};
         },
         1500,
         {"CreateFileW", ERROR_ACCESS_DENIED},
         milliseconds(2)},
        // Wine's WaitNamedPipeW fails with 676 at times while a served instance is replaced.
        {"a wait that fails otherwise finds no pipe either",
         [](milliseconds) { return PipeAnswer{676}; },
         1500,
         {"WaitNamedPipeW", 676},
         milliseconds(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaitClock clock;
        ScriptedPipeOpener opener(clock, c.script);
        ScriptedServerInspector inspector;
        AgentPipeClient client(L"\\\\.\\pipe\\Scripted", {}, {&opener, &inspector, &clock});
        EXPECT_EQ(connect_outcome(client, c.timeout_ms), c.expected);
        // The clock passes a limit by less than one of the 20 ms pauses or 25 ms waits.
        EXPECT_GE(clock.elapsed(), c.elapsed);
        EXPECT_LE(clock.elapsed(), c.elapsed + milliseconds(25));
    }
}

TEST(AgentPipeClientTest, OpensForIdentificationOnlyAndOverlapped) {
    FakeWaitClock clock;
    ScriptedPipeOpener opener(clock, [](milliseconds) { return PipeAnswer{}; });
    ScriptedServerInspector inspector;
    AgentPipeClient client(L"\\\\.\\pipe\\Scripted", {}, {&opener, &inspector, &clock});
    client.connect(1500);
    // Wine ignores these flags, so nothing else would notice them missing.
    ASSERT_EQ(opener.open_flags.size(), 1u);
    EXPECT_EQ(opener.open_flags[0], static_cast<DWORD>(0x40000000 | 0x00100000 | 0x00010000));
}

TEST(AgentPipeClientTest, StopEndsTheWaitForAMissingPipe) {
    FakeWaitClock clock;
    ScriptedPipeOpener opener(clock, [](milliseconds) { return PipeAnswer{pipe_missing}; });
    ScriptedServerInspector inspector;
    std::stop_source stop;
    stop.request_stop();
    AgentPipeClient client(L"\\\\.\\pipe\\Scripted", stop.get_token(), {&opener, &inspector, &clock});
    EXPECT_EQ(connect_outcome(client, 1500), (ConnectOutcome{"The Agent link was stopped", 0}));
    EXPECT_EQ(opener.waits, 1);
}

TEST(AgentPipeClientTest, TrustsOnlyAServerOfThisSessionThatIsLocalSystemOrElevated) {
    struct Case {
        const char* name;
        ScriptedServerInspector server;
        ConnectOutcome expected;
    };
    const auto server = [](std::uint32_t session, bool local_system, bool elevated, std::string failing = {}) {
        ScriptedServerInspector inspector;
        inspector.server_session = session;
        inspector.local_system = local_system;
        inspector.elevated = elevated;
        inspector.failing_call = std::move(failing);
        return inspector;
    };
    Case cases[] = {
        {"LocalSystem", server(1, true, false), {"connected", 0}},
        {"elevated", server(1, false, true), {"connected", 0}},
        {"another session, even as LocalSystem",
         server(2, true, true),
         {"The Agent pipe belongs to another Windows session", 0}},
        {"neither", server(1, false, false), {"The Agent is neither LocalSystem nor elevated", 0}},
        {"session unreadable",
         server(1, true, true, "GetNamedPipeServerSessionId"),
         {"GetNamedPipeServerSessionId", ERROR_ACCESS_DENIED}},
        {"owner unreadable", server(1, true, true, "GetSecurityInfo"), {"GetSecurityInfo", ERROR_ACCESS_DENIED}},
        {"elevation unreadable",
         server(1, false, true, "GetTokenInformation"),
         {"GetTokenInformation", ERROR_ACCESS_DENIED}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaitClock clock;
        ScriptedPipeOpener opener(clock, [](milliseconds) { return PipeAnswer{}; });
        AgentPipeClient client(L"\\\\.\\pipe\\Scripted", {}, {&opener, &c.server, &clock});
        EXPECT_EQ(connect_outcome(client, 1500), c.expected);
        if (c.expected.call == "connected") {
            continue;
        }
        EXPECT_EQ(error_text<std::logic_error>([&] { client.read_frame(); }), "The Agent pipe is not connected");
        EXPECT_EQ(error_text<std::logic_error>([&] { client.write_frame("{}"); }), "The Agent pipe is not connected");
    }
}

// A scripted agent on a pipe of the test's own: the agent's serving loop with a handler.
class ScriptedAgentTest : public ::testing::Test {
protected:
    void serve(std::uint32_t clients, PipeHandler handler) {
        server_.emplace([this, clients, handler = std::move(handler)](std::stop_token stop) {
            serve_clients(pipe_name_, clients, handler, system_pipe_client_inspector(), stop);
        });
    }

    std::unique_ptr<AgentPipeClient> connected_client(AgentPipeSystem system = {}, std::stop_token stop = {}) {
        vantrel::testing::wait_for_listening_server(pipe_name_);  // a fake clock would not wait for it
        auto client = std::make_unique<AgentPipeClient>(pipe_name_, std::move(stop), system);
        client->connect(20000);  // a bound for a loaded machine, not a measurement
        return client;
    }

    const std::wstring pipe_name_ = unique_pipe_name();
    std::optional<StoppableServer> server_;
};

void answer_hello(PipeConnection& connection) {
    read_frame(connection);
    write_frame(connection, testing::agent_hello());
}

// Keeps the connection open and silent, taking what the client writes, until it goes.
void stay_silent(PipeConnection& connection) {
    connection.limit_time(std::chrono::minutes(1));
    char buffer[256];
    while (connection.read_some(buffer, sizeof(buffer)) != 0) {
    }
}

TEST_F(ScriptedAgentTest, FramesArriveWholeHoweverTheServerCutsThem) {
    const std::string largest(max_agent_frame_bytes, 'x');
    serve(1, [&](PipeConnection& connection) {
        answer_hello(connection);
        const std::string request = read_frame(connection);
        // The length in two pieces, the payload in three.
        const std::string length = std::string("\x07\x00", 2) + std::string("\x00\x00", 2);
        write_pipe_bytes(connection, length.substr(0, 2));
        write_pipe_bytes(connection, length.substr(2));
        write_pipe_bytes(connection, request.substr(0, 1));
        write_pipe_bytes(connection, request.substr(1, 3));
        write_pipe_bytes(connection, request.substr(4));
        write_frame(connection, largest);
        write_frame(connection, "tail");
        stay_silent(connection);
    });
    const auto client = connected_client();
    const HelloMessage hello = client->handshake();
    EXPECT_EQ(hello.agentVersion, "1.0.3");
    EXPECT_TRUE(hello.elevated);
    client->write_frame("request");
    EXPECT_EQ(client->read_frame(), "request");
    std::string payload = "earlier";
    client->read_frame(payload);
    EXPECT_EQ(payload == largest, true);
    client->read_frame(payload);  // into the same string: the shorter frame replaces it whole
    EXPECT_EQ(payload, "tail");
}

TEST_F(ScriptedAgentTest, RefusesFramesOutOfRangeEitherWay) {
    const std::string lengths[] = {std::string("\x00\x00\x00\x00", 4), std::string("\x01\x00\x00\x01", 4)};
    serve(2, [&, next = 0](PipeConnection& connection) mutable {
        answer_hello(connection);
        write_pipe_bytes(connection, lengths[next++]);
        stay_silent(connection);
    });
    for (int i = 0; i < 2; ++i) {
        const auto client = connected_client();
        client->handshake();
        EXPECT_EQ(error_text([&] { client->read_frame(); }), "The Agent returned an invalid frame length");
        EXPECT_EQ(error_text<std::invalid_argument>([&] { client->write_frame(""); }),
                  "Agent frames must contain 1 byte to 16 MiB");
        EXPECT_EQ(error_text<std::invalid_argument>(
                      [&] { client->write_frame(std::string(max_agent_frame_bytes + 1, 'x')); }),
                  "Agent frames must contain 1 byte to 16 MiB");
    }
}

TEST_F(ScriptedAgentTest, HandshakeAcceptsOnlyHelloOfVersionOne) {
    const std::string replies[] = {
        R"({"protocolVersion":1,"messageType":"Hello","sequence":1,"payload":{"selectedVersion":1,"agentVersion":"1.0.3","elevated":true}})",
        R"({"protocolVersion":1,"messageType":"hello","sequence":1,"payload":{"selectedVersion":2,"agentVersion":"1.0.3","elevated":true}})",
        write_error(1, "unsupportedVersion", "No common protocol version", false),
    };
    serve(3, [&, next = 0](PipeConnection& connection) mutable {
        read_frame(connection);
        write_frame(connection, replies[next++]);
        stay_silent(connection);
    });
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        const auto client = connected_client();
        EXPECT_EQ(error_text([&] { client->handshake(); }), "The Agent returned an incompatible handshake");
    }
}

TEST_F(ScriptedAgentTest, ServerLeavingMidFrameFailsTheRead) {
    serve(1, [](PipeConnection& connection) {
        answer_hello(connection);
        write_pipe_bytes(connection, std::string("\x10\x00\x00\x00{", 5));
    });
    const auto client = connected_client();
    client->handshake();
    try {
        client->read_frame();
        ADD_FAILURE() << "read a frame the server never finished";
    } catch (const std::system_error& error) {
        // Wine reports the pipe as no longer connected, Windows as broken.
        EXPECT_TRUE(error.code().value() == ERROR_BROKEN_PIPE || error.code().value() == ERROR_PIPE_NOT_CONNECTED)
            << error.code().value();
        EXPECT_TRUE(std::string(error.what()).starts_with("ReadFile")) << error.what();
    }
}

TEST_F(ScriptedAgentTest, SilentServerMissesTheHelloLimitAndTheConnectionIsGivenUp) {
    serve(1, stay_silent);
    FakeWaitClock clock;
    const auto client = connected_client({&system_pipe_opener(), &system_pipe_server_inspector(), &clock});
    const auto before = clock.elapsed();
    EXPECT_EQ(error_text([&] { client->handshake(); }), "The Agent did not answer in time");
    // The connect time-out, passed by less than a slice.
    EXPECT_GE(clock.elapsed() - before, milliseconds(20000));
    EXPECT_LE(clock.elapsed() - before, milliseconds(20025));
    EXPECT_EQ(error_text<std::logic_error>([&] { client->read_frame(); }), "The Agent pipe is not connected");
}

// A time-out of 0 only takes a free instance: the hello still gets its own wait.
TEST_F(ScriptedAgentTest, AConnectTimeOutOfZeroStillWaitsForTheHello) {
    serve(1, [](PipeConnection& connection) {
        read_frame(connection);
        std::this_thread::sleep_for(milliseconds(200));  // a reply that is not there at once
        write_frame(connection, testing::agent_hello());
        stay_silent(connection);
    });
    vantrel::testing::wait_for_listening_server(pipe_name_);
    AgentPipeClient client(pipe_name_);
    client.connect(0);
    EXPECT_EQ(client.handshake().agentVersion, "1.0.3");
}

TEST_F(ScriptedAgentTest, StopEndsASilentReadAtOnce) {
    serve(1, [](PipeConnection& connection) {
        answer_hello(connection);
        stay_silent(connection);
    });
    std::stop_source stop;
    const auto client = connected_client({}, stop.get_token());
    client->handshake();
    auto read = std::async(std::launch::async, [&] { return error_text([&] { client->read_frame(); }); });
    // Only so that the read has begun; the outcome does not depend on it.
    std::this_thread::sleep_for(milliseconds(100));
    const auto stopped_at = std::chrono::steady_clock::now();
    stop.request_stop();
    // A bound against a hung read, not a measurement.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - stopped_at);
    std::cout << "[ stop ] a silent read ended " << took.count() << " ms after the stop\n";
    EXPECT_EQ(read.get(), "The Agent link was stopped");
    EXPECT_EQ(error_text<std::logic_error>([&] { client->read_frame(); }), "The Agent pipe is not connected");
}

// Opened for identification only, and for reading and writing data only: with
// GENERIC_WRITE, which holds FILE_CREATE_PIPE_INSTANCE, the desktop would ask for more than
// the agent grants its user.
TEST_F(ScriptedAgentTest, RealPipesAreOpenedForIdentificationAndForReadingAndWritingDataOnly) {
    serve(1, answer_hello);
    testing::RecordingPipeOpener opener;
    const auto client = connected_client({&opener});
    client->handshake();
    constexpr DWORD read_and_write_data = FILE_GENERIC_READ | FILE_WRITE_DATA;  // GENERIC_READ mapped
    EXPECT_EQ(agent_pipe_open_access, static_cast<DWORD>(GENERIC_READ | FILE_WRITE_DATA));
    EXPECT_EQ(
        opener.opens(),
        (std::vector<testing::RecordedOpen>{{agent_pipe_open_access, agent_pipe_open_flags, read_and_write_data}}));
}

TEST(AgentPipeClientTest, TransfersNeedAConnection) {
    AgentPipeClient client(L"\\\\.\\pipe\\Never.Opened");
    EXPECT_EQ(error_text<std::logic_error>([&] { client.read_frame(); }), "The Agent pipe is not connected");
    EXPECT_EQ(error_text<std::logic_error>([&] { client.write_frame(""); }), "The Agent pipe is not connected");
    EXPECT_EQ(error_text<std::logic_error>([&] { client.handshake(); }), "The Agent pipe is not connected");
}

}  // namespace
}  // namespace vantrel::client
