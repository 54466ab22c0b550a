// The desktop's agent operations against the scripted agent on the real query pipe: what a
// block sends, and a hung agent that gives a time-out error and frees the serial gate.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/operations/agent_client.h"
#include "Vantrel.App/operations/background_worker.h"
#include "Vantrel.App/operations/network_policy_actions.h"
#include "Vantrel.App/program/child_program.h"
#include "base/agent_endpoints.h"
#include "support/agent/fixture_programs.h"
#include "support/agent/test_pipe_client.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

// The scripted agent, once its query pipe is up; its output lines are the requests it
// receives.
class ScriptedAgent : public testing::ChildProgram {
public:
    explicit ScriptedAgent(const std::wstring& scenario)
        : ChildProgram(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), scenario + L" --seconds 60", true) {
        read_line();  // "serving ...", said before the query pipe's thread has created it
        testing::wait_for_listening_server(query_pipe_name);
    }
};

client::ApplicationSummary browser() {
    client::ApplicationSummary application;
    application.key = "file:c:\\windows\\system32\\notepad.exe";
    application.display_name = "Notepad";
    application.image_path = "C:\\windows\\system32\\notepad.exe";
    return application;
}

// The name is the one the agent gave the application, as its version resource has it: a
// program may lay it out with a TAB ("Tab<TAB>App"), and is blocked all the same.
TEST(AgentOperationsTest, ABlockSendsTheApplicationPolicyAndComesBackEnforced) {
    ScriptedAgent agent(L"busy");
    const auto client = std::make_shared<QueryPipeAgentClient>();
    const struct {
        std::string name;
        std::string written;  // in the request
    } names[] = {{"Notepad", "Notepad"}, {"Tab\tApp", R"(Tab\tApp)"}};
    for (const auto& name : names) {
        SCOPED_TRACE(name.written);
        client::ApplicationSummary application = browser();
        application.display_name = name.name;
        const auto toggle = plan_application_block(application, {});
        ASSERT_TRUE(toggle);
        EXPECT_EQ(enable_policy_operation(client, toggle->definition)(), L"");
        const std::string request = agent.read_line();
        const std::string id =
            "vantrel-application-" + std::to_string(row_key_hash(application.key + application.image_path));
        EXPECT_NE(request.find("\"enableNetworkPolicy\""), std::string::npos) << request;
        EXPECT_NE(request.find("\"" + id + "\""), std::string::npos) << request;
        EXPECT_NE(request.find("\"displayName\":\"" + name.written + "\""), std::string::npos) << request;
        EXPECT_NE(request.find("\"win32-ui-main\""), std::string::npos) << request;
        EXPECT_NE(request.find("\"scope\":0"), std::string::npos) << request;
    }
}

TEST(AgentOperationsTest, AHungAgentGivesATimeOutAndFreesTheGate) {
    ScriptedAgent agent(L"hang");
    const auto client = std::make_shared<QueryPipeAgentClient>();
    BackgroundWorker worker;
    SerialActions actions(worker);

    // A window's hand-off that records its completions.
    struct Handoff final : UiHandoff {
        bool alive() const noexcept override { return true; }
        void post(Task task) override { task(); }
    };
    auto handoff = std::make_shared<Handoff>();
    std::promise<std::wstring> first_error;
    ASSERT_TRUE(actions.start(handoff, SerialActionKind::policy_operation,
                              enable_policy_operation(client, plan_application_block(browser(), {})->definition),
                              [&](SerialActionKind, const std::wstring& error) { first_error.set_value(error); }));
    EXPECT_FALSE(actions.start(
        handoff, SerialActionKind::policy_operation, [] { return std::wstring(); },
        [](SerialActionKind, const std::wstring&) {}));
    auto error = first_error.get_future();
    // How long the call waits is the query client's to keep (tested on a still clock there).
    ASSERT_EQ(error.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(error.get(), L"The Agent did not answer in time");
    EXPECT_NE(agent.read_line().find("\"enableNetworkPolicy\""), std::string::npos);
    EXPECT_TRUE(actions.start(
        handoff, SerialActionKind::policy_operation, [] { return std::wstring(); },
        [](SerialActionKind, const std::wstring&) {}));
}

}  // namespace
}  // namespace vantrel::ui
