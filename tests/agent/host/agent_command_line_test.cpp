#include "agent/host/agent_command_line.h"

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/snapshot_modes.h"
#include "support/agent/test_pipe_client.h"
#include "support/scoped_environment_variable.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

using testing::hello_request;
using testing::ScopedEnvironmentVariable;
using testing::TestPipeClient;

int run(std::vector<std::wstring> arguments) {
    std::vector<wchar_t*> argv;
    for (std::wstring& argument : arguments) {
        argv.push_back(argument.data());
    }
    return run_agent_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(AgentCommandLineTest, SwitchesMatchWholeAndWithTheirArgumentCountOnly) {
    const std::vector<std::vector<std::wstring>> unknown{
        {L"agent", L"--bogus"},
        {L"agent", L"--SERVE-DIAGNOSTIC-ONCE"},
        {L"agent", L"--serve-diagnostic"},
        {L"agent", L"--serve-diagnostic-once", L"extra"},
        {L"agent", L"/serve-diagnostic-once"},
        {L"agent", L""},
        {L"agent", L"--SERVE"},
        {L"agent", L"--serve-live"},
        {L"agent", L"--service", L"extra"},
        {L"agent", L"--serve-once", L"extra"},
        {L"agent", L"--install-service", L"extra"},
        {L"agent", L"--service-worker", L"sid", L"folder"},
    };
    for (const auto& arguments : unknown) {
        SCOPED_TRACE(::testing::PrintToString(arguments[1]));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(arguments), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Agent failed: Unknown Agent mode\n");
    }
}

TEST(AgentCommandLineTest, ModeFailureIsReportedWithItsOwnText) {
    const ScopedEnvironmentVariable name(L"VANTREL_TEST_PIPE_NAME", L"bad/name");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({L"agent", L"--serve-diagnostic-once"}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Agent failed: Diagnostic pipe name contains invalid characters\n");
}

// The one-shot mode after collecting: its one client gets the collected snapshot, told
// whether storing it worked.
class CollectedSnapshotTest : public ::testing::Test {
protected:
    std::vector<std::string> serve_to_one_client(CollectorSnapshot snapshot) {
        auto server = std::async(std::launch::async, [&] { serve_collected_snapshot(std::move(snapshot), catalog_); });
        TestPipeClient client(monitor_pipe_name);
        client.write_frame(hello_request);
        std::vector<std::string> frames{client.read_frame(), client.read_frame()};
        EXPECT_TRUE(client.server_hung_up());
        server.get();
        return frames;
    }

    testing::TemporaryFolder folder_;
    ScopedEnvironmentVariable local_app_data_{L"LOCALAPPDATA", folder_.path().wstring()};
    ApplicationDescriptorCatalog catalog_{256, 256, {}, {}};
};

TEST_F(CollectedSnapshotTest, StoresTheSnapshotOnceAndServesItToOneClient) {
    ::testing::internal::CaptureStderr();
    const auto frames = serve_to_one_client({});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(frames.at(0), write_hello(1, true, false));
    CollectorSnapshot stored;
    stored.health.storageAvailable = true;
    EXPECT_EQ(frames.at(1), write_snapshot(stored, 2, {}, nullptr));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / L"Vantrel" / L"Data" / L"vantrel.db"));
}

TEST_F(CollectedSnapshotTest, SnapshotThatCannotBeStoredIsServedAsUnstored) {
    const ScopedEnvironmentVariable unset(L"LOCALAPPDATA", L"");
    CollectorSnapshot snapshot;
    snapshot.health.storageAvailable = true;  // as the collector last knew it
    ::testing::internal::CaptureStderr();
    const auto frames = serve_to_one_client(snapshot);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Storage unavailable: LOCALAPPDATA is unavailable\n");
    EXPECT_EQ(frames.at(1), write_snapshot(CollectorSnapshot{}, 2, {}, nullptr));
}

}  // namespace
}  // namespace vantrel
