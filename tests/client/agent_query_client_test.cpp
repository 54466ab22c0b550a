#include "client/agent_query_client.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "agent/host/ipc_frame.h"
#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/query_service.h"
#include "agent/identity/process_modules.h"
#include "agent/policy/network_policy_coordinator.h"
#include "client/agent_link_fakes.h"
#include "client/decoding_test_support.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/recording_wfp_api.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"
#include "support/temporary_folder.h"

namespace vantrel::client {
namespace {

using testing::error_text;
using vantrel::testing::FakeWaitClock;
using vantrel::testing::StoppableServer;

struct ProcessIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;
};

ProcessIdentity this_process() {
    FILETIME creation{}, exit{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return {GetCurrentProcessId(),
            (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime};
}

// Every query of these tests goes to a pipe of the test's own, named by the variable that
// moves the agent's query pipe.
class AgentQueryClientTest : public ::testing::Test {
protected:
    // A scripted agent for `clients` connections, or the agent's own query service.
    void serve(std::uint32_t clients, PipeHandler handler) {
        server_.emplace([this, clients, handler = std::move(handler)](std::stop_token stop) {
            serve_clients(pipe_name_, clients, handler, system_pipe_client_inspector(), stop);
        });
        vantrel::testing::wait_for_listening_server(pipe_name_);
    }
    void serve_agent_queries() {
        server_.emplace([this](std::stop_token stop) { serve_queries(std::move(stop), pipe_name_, nullptr); });
    }

    const client::testing::MovedAgentPipe pipe_{L"VANTREL_TEST_QUERY_PIPE_NAME"};
    const std::wstring& pipe_name_ = pipe_.name();
    std::optional<StoppableServer> server_;
};

void answer_hello(PipeConnection& connection) {
    read_frame(connection);
    write_frame(connection, testing::agent_hello());
}

// The agent serves one query connection at a time and closes each pipe instance after it:
// the next query finds no pipe for a moment, and must wait for the next instance.
TEST_F(AgentQueryClientTest, BackToBackQueriesRideOutTheAgentsPipeGaps) {
    serve_agent_queries();
    const ProcessIdentity process = this_process();
    const AgentQueryClient queries;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const ProcessModuleSnapshot modules =
            queries.query_agent_process_modules(process.process_id, process.creation_time_100ns, 5000);
        EXPECT_EQ(modules.processId, process.process_id);
        EXPECT_EQ(modules.errorCode, "");
        EXPECT_FALSE(modules.modules.empty());
        try {
            queries.query_agent_network_policies(5000);
            ADD_FAILURE() << "a diagnostic agent listed policies";
        } catch (const AgentError& error) {
            EXPECT_STREQ(error.what(), "Network policy management is unavailable in diagnostic mode.");
            EXPECT_EQ(error.code(), "networkPolicyUnavailable");
        }
    }
}

TEST_F(AgentQueryClientTest, ArgumentsAreCheckedBeforeConnecting) {
    FakeWaitClock clock;
    testing::ScriptedPipeOpener opener(clock, [](std::chrono::milliseconds) { return testing::PipeAnswer{}; });
    const AgentQueryClient queries({&opener});
    EXPECT_EQ(error_text<std::invalid_argument>([&] { queries.query_agent_process_modules(0, 1, 5000); }),
              "A live process identity is required");
    EXPECT_EQ(error_text<std::invalid_argument>([&] { queries.query_agent_process_modules(1, 0, 5000); }),
              "A live process identity is required");
    for (const std::uint64_t page_size : {0ull, 1001ull}) {
        EXPECT_EQ(error_text<std::invalid_argument>(
                      [&] { queries.query_agent_recent_activity(0, 0, page_size, 1, 2, 0, 10000); }),
                  "Invalid recent activity query");
    }
    EXPECT_EQ(
        error_text<std::invalid_argument>([&] { queries.query_agent_recent_activity(0, 0, 200, 2, 2, 0, 10000); }),
        "Invalid recent activity query");
    EXPECT_EQ(opener.waits, 0);
}

// Requests the builders refuse are refused after the handshake, and never sent.
TEST_F(AgentQueryClientTest, RequestsTheBuildersRefuseEndTheConnectionUnsent) {
    std::promise<int> requests_received;
    int received = 0;
    serve(3, [&, served = 0](PipeConnection& connection) mutable {
        answer_hello(connection);
        try {
            read_frame(connection);
            ++received;
        } catch (const std::exception&) {
        }
        if (++served == 3) {
            requests_received.set_value(received);
        }
    });
    const AgentQueryClient queries;
    EXPECT_EQ(error_text<std::invalid_argument>(
                  [&] { queries.query_agent_history("file:c:\\apps\\chat.exe", 1, 0, 501, 1, 2, 0, nullptr, 10000); }),
              "Invalid history request");
    EXPECT_EQ(error_text<std::invalid_argument>([&] { queries.send_disable_network_policy("", 10000); }),
              "A network policy ID is required");
    EXPECT_EQ(
        error_text<std::invalid_argument>([&] { queries.query_agent_recent_activity(0, -1, 200, 1, 2, 0, 10000); }),
        "Invalid recent activity request");
    EXPECT_EQ(requests_received.get_future().get(), 0);
}

TEST_F(AgentQueryClientTest, AnAgentThatNeverAnswersTheRequestGivesTheTimeOutText) {
    std::promise<void> request_read;
    serve(1, [&](PipeConnection& connection) {
        answer_hello(connection);
        read_frame(connection);
        request_read.set_value();
        connection.limit_time(std::chrono::minutes(1));
        char byte = 0;
        connection.read_some(&byte, 1);  // until the client goes
    });
    // The clock stands still until the agent holds the request; then the call's time-out passes.
    FakeWaitClock clock(0, FakeWaitClock::Hold::briefly);
    const AgentQueryClient queries({&system_pipe_opener(), &system_pipe_server_inspector(), &clock});
    auto call =
        std::async(std::launch::async, [&] { return error_text([&] { queries.query_agent_network_policies(5000); }); });
    request_read.get_future().wait();
    clock.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(call.get(), "The Agent did not answer in time");
}

TEST_F(AgentQueryClientTest, ModulesOfAnotherProcessAreRefused) {
    serve(1, [](PipeConnection& connection) {
        answer_hello(connection);
        read_frame(connection);
        write_frame(connection, write_process_module_snapshot(1, 42, 133500000000000000, module_error_for(5)));
    });
    const AgentQueryClient queries;
    EXPECT_EQ(error_text([&] { queries.query_agent_process_modules(41, 133500000000000000, 5000); }),
              "The Agent returned modules for another process identity");
}

// A program whose version resource names it "Tab<TAB>App", as the agent hands it to the
// desktop, is blocked from the desktop by that name: the agent's own query service takes
// the request, and the policy comes back enforced with the name as it was sent.
TEST_F(AgentQueryClientTest, ProgramNamedWithATabIsBlockedByThatName) {
    const vantrel::testing::TemporaryFolder folder;
    vantrel::testing::RecordingWfpApi wfp;
    const vantrel::testing::FakeImagePathResolver resolver;
    NetworkPolicyCoordinator coordinator(folder.path() / L"vantrel.db", wfp, resolver,
                                         [] { return std::uint64_t{133500000000000000}; });
    coordinator.restore();
    StoppableServer server([&](std::stop_token stop) { serve_queries(std::move(stop), pipe_name_, &coordinator); });
    NetworkPolicyDefinition definition;
    definition.policyId = "vantrel-application-42";
    definition.applicationKey = "file:c:\\apps\\tabapp.exe";
    definition.displayName = "Tab\tApp";
    definition.sourceSurface = "win32-ui-main";
    definition.imagePaths = {"C:\\Apps\\TabApp.exe"};

    const NetworkPolicyOperationResult result = AgentQueryClient().send_enable_network_policy(definition, 10000);

    EXPECT_EQ(result.errorCode, "") << result.errorMessage;
    ASSERT_TRUE(result.hasPolicy);
    EXPECT_EQ(result.policy.displayName, "Tab\tApp");
    EXPECT_EQ(result.policy.enforcementState, 1);
    ASSERT_EQ(coordinator.list().size(), 1u);
    EXPECT_EQ(coordinator.list()[0].display_name, "Tab\tApp");
}

TEST_F(AgentQueryClientTest, WithoutAnAgentACallFailsWithinAboutASecond) {
    const AgentQueryClient queries;
    try {
        queries.query_agent_network_policies(5000);
        ADD_FAILURE() << "answered without an agent";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(std::string(error.what()).starts_with("WaitNamedPipeW")) << error.what();
    }
}

}  // namespace
}  // namespace vantrel::client
