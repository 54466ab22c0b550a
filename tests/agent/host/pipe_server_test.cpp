#include "agent/host/pipe_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "agent/host/ipc_frame.h"
#include "agent/host/pipe_access.h"
#include "agent/host/process_elevation.h"
#include "base/unique_handle.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"
#include "support/thread_starts.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;
using testing::TestPipeClient;
using testing::unique_pipe_name;

void echo(PipeConnection& connection) {
    write_frame(connection, read_frame(connection));
}

// Answers for one client after another: a SID, or a system error as if the client's
// process could not be read.
class ScriptedInspector final : public PipeClientInspector {
public:
    struct Answer {
        std::wstring sid;
        int error = 0;
    };
    explicit ScriptedInspector(std::vector<Answer> answers) : answers_(std::move(answers)) {}

    std::wstring client_user_sid(HANDLE) override {
        const Answer answer = answers_.at(next_++);
        if (answer.error != 0) {
            throw std::system_error(answer.error, std::system_category(), "OpenProcess for named pipe client failed");
        }
        return answer.sid;
    }

private:
    std::vector<Answer> answers_;
    std::size_t next_ = 0;
};

// A connected server end (overlapped, as the agent's) and client end made directly,
// without a serving loop.
struct RawPipePair {
    explicit RawPipePair(const std::wstring& name)
        : server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT,
                                  1, 65536, 65536, 0, nullptr)),
          client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}

    UniqueFileHandle server;
    UniqueFileHandle client;
};

TEST(PipeServerTest, ServesEachClientInTurnWithWholeFrames) {
    const std::wstring name = unique_pipe_name();
    std::atomic<int> served{0};
    auto server = std::async(std::launch::async, [&] {
        serve_clients(name, 2, [&](PipeConnection& connection) {
            echo(connection);
            ++served;
        });
    });

    TestPipeClient first(name);
    first.write_frame(R"({"n":1})");
    EXPECT_EQ(first.read_frame(), R"({"n":1})");
    EXPECT_TRUE(first.server_hung_up());

    // Many times the pipe's buffer, yet well inside the connection's time limit on a loaded
    // machine; the largest frame's reading is the frame tests' to show.
    const std::string large(std::size_t{1} << 20, 'x');
    TestPipeClient second(name);
    second.write_frame(large);
    EXPECT_EQ(second.read_frame(), large);

    server.get();
    EXPECT_EQ(served, 2);
}

TEST(PipeServerTest, FrameLengthOutOfRangeDropsOnlyThatConnection) {
    for (const std::uint32_t length : {0u, 16777217u}) {
        SCOPED_TRACE(length);
        const std::wstring name = unique_pipe_name();
        std::mutex mutex;
        std::vector<std::string> failures;
        auto server = std::async(std::launch::async, [&] {
            serve_clients(name, 2, [&](PipeConnection& connection) {
                try {
                    echo(connection);
                } catch (const std::exception& error) {
                    const std::lock_guard lock(mutex);
                    failures.emplace_back(error.what());
                    throw;
                }
            });
        });

        TestPipeClient bad(name);
        bad.write_bytes(std::string{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                                    static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)});
        EXPECT_TRUE(bad.server_hung_up());

        TestPipeClient good(name);
        good.write_frame("{}");
        EXPECT_EQ(good.read_frame(), "{}");

        server.get();
        EXPECT_EQ(failures, std::vector<std::string>{"Invalid IPC frame length"});
    }
}

TEST(PipeServerTest, ClientThatFailsVerificationIsDroppedAndServingGoesOn) {
    const std::wstring name = unique_pipe_name();
    const std::wstring own_sid = agent_pipe_access().client_sid;
    ScriptedInspector inspector({
        {L"", ERROR_INVALID_PARAMETER},  // the client exited before its process could be opened
        {L"", ERROR_ACCESS_DENIED},
        {L"S-1-5-18", 0},  // another user
        {own_sid, 0},
    });
    std::atomic<int> served{0};
    auto server = std::async(std::launch::async, [&] {
        serve_clients(
            name, 4,
            [&](PipeConnection& connection) {
                echo(connection);
                ++served;
            },
            inspector);
    });

    for (int turned_away = 0; turned_away < 3; ++turned_away) {
        SCOPED_TRACE(turned_away);
        TestPipeClient stranger(name);
        EXPECT_TRUE(stranger.server_hung_up());
    }
    TestPipeClient expected(name);
    expected.write_frame("{}");
    EXPECT_EQ(expected.read_frame(), "{}");

    server.get();
    EXPECT_EQ(served, 1);
}

TEST(PipeServerTest, HandlerFailuresEndOnlyTheirConnectionUnlessTheSystemFailed) {
    const struct {
        const char* name;
        std::function<void()> fail;
        int escaping_code;  // 0: the failure stays inside the connection
    } cases[] = {
        {"handler's own error", [] { throw std::runtime_error("handler failed"); }, 0},
        {"broken pipe", [] { throw std::system_error(ERROR_BROKEN_PIPE, std::system_category(), "x"); }, 0},
        {"no data", [] { throw std::system_error(ERROR_NO_DATA, std::system_category(), "x"); }, 0},
        {"not connected", [] { throw std::system_error(ERROR_PIPE_NOT_CONNECTED, std::system_category(), "x"); }, 0},
        {"access denied", [] { throw std::system_error(ERROR_ACCESS_DENIED, std::system_category(), "x"); },
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = unique_pipe_name();
        auto server =
            std::async(std::launch::async, [&] { serve_clients(name, 1, [&](PipeConnection&) { c.fail(); }); });
        TestPipeClient client(name);
        EXPECT_TRUE(client.server_hung_up());
        try {
            server.get();
            EXPECT_EQ(c.escaping_code, 0);
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.escaping_code);
        }
    }
}

TEST(PipeServerTest, StopReleasesAWaitingServerWithoutCallingTheHandler) {
    const std::wstring name = unique_pipe_name();
    std::atomic<int> served{0};
    std::atomic<bool> result{true};
    testing::StoppableServer server([&](std::stop_token stop) {
        result = serve_until_stopped(name, std::move(stop), [&](PipeConnection&) { ++served; });
    });
    testing::wait_for_listening_server(name);
    server.stop();
    EXPECT_FALSE(result);
    EXPECT_EQ(served, 0);
}

TEST(PipeServerTest, StopRequestedBeforeTheWaitReturnsAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    std::atomic<int> served{0};
    EXPECT_FALSE(serve_until_stopped(unique_pipe_name(), stop.get_token(), [&](PipeConnection&) { ++served; }));
    EXPECT_EQ(served, 0);
}

TEST(PipeServerTest, ClientThatHungUpBeforeTheWaitLeavesNobodyToServe) {
    for (const bool client_stays : {true, false}) {
        SCOPED_TRACE(client_stays);
        RawPipePair pair(unique_pipe_name());
        ASSERT_TRUE(pair.server);
        ASSERT_TRUE(pair.client);
        if (!client_stays) {
            pair.client.reset();
        }
        testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
        EXPECT_EQ(await_pipe_client(pair.server.get(), {}, std::nullopt, clock),
                  client_stays ? ClientArrival::connected : ClientArrival::gone);
    }
}

TEST(PipeServerTest, LoopServesClientsUntilStopped) {
    const std::wstring name = unique_pipe_name();
    testing::StoppableServer server([&](std::stop_token stop) { serve_pipe_loop(name, std::move(stop), echo); });
    for (const std::string payload : {"{\"n\":1}", "{\"n\":2}"}) {
        TestPipeClient client(name);
        client.write_frame(payload);
        EXPECT_EQ(client.read_frame(), payload);
    }
    server.stop();
}

TEST(PipeServerTest, StopAfterAServedClientReleasesTheNextWait) {
    // The stop lands once the loop waits on the instance that follows a served client:
    // the path a diagnostic run's query service takes when its last monitor client leaves.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::wstring name = unique_pipe_name();
        testing::StoppableServer server([&](std::stop_token stop) { serve_pipe_loop(name, std::move(stop), echo); });
        {
            TestPipeClient client(name);
            client.write_frame("{}");
            EXPECT_EQ(client.read_frame(), "{}");
        }
        testing::wait_for_listening_server(name);
        server.stop();
    }
}

// A reply needs no thread of its own: a process where new threads stop starting (as one
// did under Wine when its first window-manager use raced thread creation) still answers,
// and answering costs no thread start.
TEST(PipeServerTest, RepliesStartNoThreadEach) {
    const PipeFailureReport tell_test = [](PipeFailure, const std::exception& error) { ADD_FAILURE() << error.what(); };
    const struct {
        const char* name;
        std::function<void(const std::wstring&, std::stop_token)> serve;
    } loops[] = {
        {"one at a time", [](const std::wstring& name, std::stop_token stop) { serve_pipe_loop(name, stop, echo); }},
        {"concurrently", [&](const std::wstring& name,
                             std::stop_token stop) { serve_pipe_concurrently(name, stop, echo, 1, tell_test); }},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        const std::wstring name = unique_pipe_name();
        testing::StoppableServer server([&](std::stop_token stop) { loop.serve(name, std::move(stop)); });
        const auto served = [&name] {
            TestPipeClient client(name);
            client.write_frame("{}");
            return client.read_frame() == "{}" && client.server_hung_up();
        };
        ASSERT_TRUE(served());
        const std::uint64_t started_before = testing::started_thread_count();
        int answered = 0;
        for (int client = 0; client < 40; ++client) {
            answered += served();
        }
        EXPECT_EQ(answered, 40);
        // The serving thread's watchdog may begin to run only now.
        EXPECT_LE(testing::started_thread_count() - started_before, 1u);
        server.stop();
    }
}

TEST(PipeServerTest, LimitFallingDueDuringAConnectionLetsItFinishAndServingGoesOn) {
    const std::wstring name = unique_pipe_name();
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);  // held until the client is being served
    std::atomic<int> served{0};
    auto server = std::async(std::launch::async, [&] {
        serve_with_timeouts(
            name, milliseconds(45000), milliseconds(5000),
            [&](PipeConnection& connection) {
                clock.advance(milliseconds(60000));
                clock.run();
                echo(connection);
                ++served;
            },
            clock);
    });
    TestPipeClient client(name);
    client.write_frame("{}");
    EXPECT_EQ(client.read_frame(), "{}");
    server.get();
    EXPECT_EQ(served, 1);
    // The next wait got its own 5 s, counted from the end of the connection.
    EXPECT_EQ(clock.elapsed(), milliseconds(65000));
}

TEST(PipeServerTest, NoClientWithinTheFirstLimitEndsServing) {
    testing::FakeWaitClock clock;
    std::atomic<int> served{0};
    serve_with_timeouts(
        unique_pipe_name(), milliseconds(45000), milliseconds(5000), [&](PipeConnection&) { ++served; }, clock);
    EXPECT_EQ(served, 0);
    EXPECT_EQ(clock.elapsed(), milliseconds(45000));
    for (const milliseconds slice : clock.pauses()) {
        EXPECT_LE(slice, milliseconds(25));
    }
}

TEST(PipeServerTest, StopDuringAConnectionEndsServingWithoutWaitingForTheNextClient) {
    const std::wstring name = unique_pipe_name();
    testing::FakeWaitClock clock(
        0, testing::FakeWaitClock::Hold::briefly);  // held: no limit ever expires, only the stop ends the waits
    std::stop_source stop;
    std::atomic<int> served{0};
    auto server = std::async(std::launch::async, [&] {
        serve_with_timeouts(
            name, milliseconds(45000), milliseconds(5000),
            [&](PipeConnection& connection) {
                echo(connection);
                // Once the client has the reply: a stop cuts a flush short, and the reply
                // still unread would go with the connection.
                connection.flush();
                ++served;
                stop.request_stop();
            },
            clock, stop.get_token());
    });
    {
        TestPipeClient client(name);
        client.write_frame("{}");
        EXPECT_EQ(client.read_frame(), "{}");
    }
    server.get();
    EXPECT_EQ(served, 1);
}

TEST(PipeServerTest, StopWhileWaitingForAClientEndsServing) {
    testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);
    std::stop_source stop;
    auto server = std::async(std::launch::async, [&] {
        serve_with_timeouts(
            unique_pipe_name(), milliseconds(45000), milliseconds(5000), [](PipeConnection&) { FAIL(); }, clock,
            stop.get_token());
    });
    stop.request_stop();
    server.get();
    EXPECT_EQ(clock.elapsed(), milliseconds(0));
}

// Spins on creating the pipe name, as a program that wants to take the agent's clients
// would, with each instance count the agent's pipes use and the largest; an instance it
// gets is closed at once. Counts what it got.
class NameSquatter {
public:
    explicit NameSquatter(std::wstring name)
        : name_(std::move(name)), thread_([this](std::stop_token stop) { spin(stop); }) {}

    int taken() const noexcept { return taken_.load(); }
    int tries() const noexcept { return tries_.load(); }

private:
    void spin(const std::stop_token& stop) {
        const DWORD instance_counts[] = {1, 32, PIPE_UNLIMITED_INSTANCES};
        for (std::size_t next = 0; !stop.stop_requested(); ++next) {
            const UniqueFileHandle pipe(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                                         instance_counts[next % std::size(instance_counts)], 4096, 4096,
                                                         0, nullptr));
            taken_ += pipe ? 1 : 0;
            ++tries_;
        }
    }

    std::wstring name_;
    std::atomic<int> taken_{0};
    std::atomic<int> tries_{0};
    std::jthread thread_;  // last: it uses everything above
};

// A program that spins on the name must never get it, however quickly clients follow each
// other: between two clients the pipe would be its, and so would the clients that come.
TEST(PipeServerHostileClientTest, NameStaysTheServersBetweenBackToBackClients) {
    const PipeFailureReport tell_test = [](PipeFailure, const std::exception& error) { ADD_FAILURE() << error.what(); };
    const struct {
        const char* name;
        std::function<void(const std::wstring&, std::stop_token)> serve;
        int instances;
    } loops[] = {
        {"one at a time", [](const std::wstring& name, std::stop_token stop) { serve_pipe_loop(name, stop, echo); }, 1},
        {"concurrently",
         [&](const std::wstring& name, std::stop_token stop) {
             serve_pipe_concurrently(name, stop, echo, 32, tell_test);
         },
         32},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        const std::wstring name = unique_pipe_name();
        testing::StoppableServer server([&](std::stop_token stop) { loop.serve(name, std::move(stop)); });
        {
            // The squatter comes once every instance exists, which it takes as many
            // clients connected at once to know. Before, while the loop still creates its
            // instances, only the pipe's security keeps other programs from adding theirs,
            // and Wine does not enforce it.
            std::vector<std::unique_ptr<TestPipeClient>> every_instance;
            for (int instance = 0; instance < loop.instances; ++instance) {
                every_instance.push_back(std::make_unique<TestPipeClient>(name));
            }
        }
        NameSquatter squatter(name);
        int answered = 0;
        for (int client = 0; client < 500; ++client) {
            try {
                TestPipeClient connection(name);
                connection.write_frame(R"({"n":1})");
                answered += connection.read_frame() == R"({"n":1})";
            } catch (const std::exception&) {
                // A client that opened the squatter's instance: counted below.
            }
        }
        EXPECT_EQ(answered, 500);
        EXPECT_EQ(squatter.taken(), 0) << "of " << squatter.tries() << " tries";
        EXPECT_GT(squatter.tries(), 0);
        server.stop();
    }
}

// A pipe someone else holds at the start is reported once and tried again until it is
// free; the clients are served from then on.
TEST(PipeServerHostileClientTest, NameHeldBySomeoneElseIsTriedAgainUntilItIsFree) {
    const struct {
        const char* name;
        std::function<void(const std::wstring&, std::stop_token, const PipeFailureReport&)> serve;
    } loops[] = {
        {"with time limits",
         [](const std::wstring& name, std::stop_token stop, const PipeFailureReport& report) {
             serve_with_timeouts(name, milliseconds(20000), milliseconds(5000), echo, steady_wait_clock(), stop,
                                 report);
         }},
        {"a number of clients",
         [](const std::wstring& name, std::stop_token stop, const PipeFailureReport& report) {
             serve_clients(name, 1, echo, system_pipe_client_inspector(), stop, report);
         }},
        {"concurrently", [](const std::wstring& name, std::stop_token stop,
                            const PipeFailureReport& report) { serve_pipe_concurrently(name, stop, echo, 4, report); }},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        const std::wstring name = unique_pipe_name();
        UniqueFileHandle squatter(
            CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
        ASSERT_TRUE(squatter);
        std::mutex mutex;
        std::vector<std::pair<PipeFailure, std::string>> reports;
        std::promise<void> reported;
        const PipeFailureReport report = [&](PipeFailure failure, const std::exception& error) {
            const std::lock_guard lock(mutex);
            reports.emplace_back(failure, error.what());
            if (reports.size() == 1) {
                reported.set_value();
            }
        };
        testing::StoppableServer server([&](std::stop_token stop) { loop.serve(name, std::move(stop), report); });
        ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // Long enough for a few tries more, which must not be reported again.
        std::this_thread::sleep_for(milliseconds(2500));
        squatter.reset();

        TestPipeClient client(name);
        client.write_frame("{}");
        EXPECT_EQ(client.read_frame(), "{}");
        server.stop();
        const std::lock_guard lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, PipeFailure::creation);
        EXPECT_TRUE(reports[0].second.starts_with("CreateNamedPipeW failed")) << reports[0].second;
    }
}

TEST(PipeServerTest, FailureLogLineNamesThePipeAndTheError) {
    EXPECT_EQ(pipe_failure_log_line(L"\\\\.\\pipe\\Vantrel.Agent.v1", std::runtime_error("CreateNamedPipeW failed: x")),
              "VANTREL-IPC-001 \\\\.\\pipe\\Vantrel.Agent.v1: CreateNamedPipeW failed: x");
}

TEST(PipeServerTest, RefusesToServeBehindAPipeSomeoneElseCreatedFirst) {
    const std::wstring name = unique_pipe_name();
    const UniqueFileHandle squatter(
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(squatter);
    try {
        serve_clients(name, 1, echo);
        ADD_FAILURE() << "served behind another pipe";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("CreateNamedPipeW failed", 0), 0u);
        // Windows refuses the first-instance flag; Wine only the instance count.
        EXPECT_TRUE(error.code().value() == ERROR_ACCESS_DENIED || error.code().value() == ERROR_PIPE_BUSY)
            << error.code().value();
    }
}

// The descriptor an instance is created with, read back from a connected client's handle
// (Wine enforces none of it). The agent runs elevated as the user here: LocalSystem and the
// Administrators group hold everything, the client user reads and writes data but adds no
// instance, and the owner's implicit right to rewrite the DACL is taken away.
TEST(PipeServerTest, InstancesGrantTheClientUserReadAndWriteOnly) {
    if (!is_elevated()) {
        GTEST_SKIP() << "the agent's pipes are laid out for an elevated process";
    }
    const std::wstring name = unique_pipe_name();
    // The echo keeps the connection open until the client has looked.
    auto server = std::async(std::launch::async, [&] { serve_clients(name, 1, echo); });
    TestPipeClient client(name);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(client.handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
              ERROR_SUCCESS);
    const UniqueLocalMemory descriptor_owner(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);

    // Windows stores the generic rights mapped, Wine as given: compare them mapped.
    GENERIC_MAPPING file_mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    const struct {
        std::wstring sid;
        DWORD rights;
    } expected[] = {
        {L"S-1-5-18", FILE_ALL_ACCESS},                                         // LocalSystem
        {L"S-1-5-32-544", FILE_ALL_ACCESS},                                     // Administrators
        {agent_pipe_access().client_sid, FILE_GENERIC_READ | FILE_WRITE_DATA},  // the user
        {L"S-1-3-4", READ_CONTROL},                                             // OWNER RIGHTS
    };
    ASSERT_EQ(dacl->AceCount, std::size(expected));
    for (DWORD i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(expected[i].sid.c_str(), &sid));
        const UniqueLocalMemory sid_owner(sid);
        EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), sid));
        DWORD rights = ace->Mask;
        MapGenericMask(&rights, &file_mapping);
        EXPECT_EQ(rights, expected[i].rights);
        EXPECT_EQ(rights & FILE_CREATE_PIPE_INSTANCE, i < 2 ? FILE_CREATE_PIPE_INSTANCE : 0u);
    }
    client.write_frame("{}");
    EXPECT_EQ(client.read_frame(), "{}");
    server.get();
}

TEST(PipeServerTest, IdentityCheckComparesTheClientUserExactly) {
    const std::wstring name = unique_pipe_name();
    const RawPipePair pair(name);
    ASSERT_TRUE(pair.server);
    ASSERT_TRUE(pair.client);
    const std::wstring own_sid = agent_pipe_access().client_sid;
    EXPECT_NO_THROW(verify_pipe_client_identity(pair.server.get(), own_sid));

    std::wstring lowered = own_sid;
    lowered[0] = L's';
    for (const std::wstring& other : {std::wstring(L"S-1-5-18"), lowered, own_sid + L"0"}) {
        try {
            verify_pipe_client_identity(pair.server.get(), other);
            ADD_FAILURE() << "accepted as another user";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Named pipe client identity does not match the Agent user");
        }
    }
}

TEST(PipeServerTest, RefusesMissingHandlersAndCounts) {
    const std::wstring name = unique_pipe_name();
    const PipeHandler none;
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { serve_until_stopped(name, {}, none); }, "A handler is required"},
        {[&] { serve_pipe_loop(name, {}, none); }, "A handler is required"},
        {[&] { serve_with_timeouts(name, milliseconds(0), milliseconds(5000), echo); },
         "Positive connection timeouts and a handler are required"},
        {[&] { serve_with_timeouts(name, milliseconds(45000), milliseconds(-1), echo); },
         "Positive connection timeouts and a handler are required"},
        {[&] { serve_with_timeouts(name, milliseconds(45000), milliseconds(5000), none); },
         "Positive connection timeouts and a handler are required"},
        {[&] { serve_clients(name, 0, echo); }, "A positive client count and handler are required"},
        {[&] { serve_clients(name, 1, none); }, "A positive client count and handler are required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace vantrel
