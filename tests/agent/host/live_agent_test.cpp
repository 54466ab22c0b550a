// The live agent's elevation check, its stop watcher and its ordered shutdown.
#include "agent/host/live_agent.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "agent/host/live_agent_stop.h"
#include "agent/host/process_elevation.h"
#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/recording_wfp_api.h"
#include "support/fake_wait_clock.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

// Elevation as the administrators group sees it: enabled in an elevated administrator's
// token, deny-only in a filtered one. Under Wine every process is elevated.
bool in_enabled_administrators_group() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return checked && member;
}

TEST(ProcessElevationTest, AgreesWithTheAdministratorsGroupOfTheToken) {
    EXPECT_EQ(is_elevated(), in_enabled_administrators_group());
}

TEST(LiveAgentStopTest, HoldingConditionRequestsTheStopAndRaisesTheEvent) {
    testing::FakeWaitClock clock;
    std::atomic<int> asked{0};
    const LiveAgentStop stop([&] { return ++asked == 3; }, clock);
    // Only a guard against a watcher that never fires: the fake clock makes it immediate.
    ASSERT_EQ(WaitForSingleObject(stop.event(), 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(stop.token().stop_requested());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(clock.pauses(), std::vector<std::chrono::milliseconds>(2, stop_condition_poll));
}

TEST(LiveAgentStopTest, WithoutAConditionNothingEverStops) {
    const LiveAgentStop stop({});
    EXPECT_FALSE(stop.token().stop_requested());
    EXPECT_EQ(WaitForSingleObject(stop.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Hands out what it holds and records what the shutdown did with it.
class HeldCollector final : public PersistableCollector {
public:
    void snapshot(CollectorSnapshot& into) const override { into = held; }
    void prune(const CollectorSnapshot&, std::uint64_t) override {}
    void set_storage_available(bool available) noexcept override { storage_flags.push_back(available); }

    CollectorSnapshot held;
    std::vector<bool> storage_flags;
};

// A shutdown of parts that record their order: three looping threads, a coordinator
// enforcing one policy through a recorded filtering engine, a collector whose stop closes
// the flow it holds, and a database in a temporary folder.
class LiveAgentShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        coordinator_.restore();
        NetworkPolicyDefinition block;
        block.policy_id = "p1";
        block.application_key = "file:c:\\apps\\zed.exe";
        block.image_paths = {"C:\\Apps\\Zed.exe"};
        ASSERT_EQ(coordinator_.enable(block).error_code, "");
        collector_.held.flows.push_back(open_flow());
        threads_.storage = looping_thread("storage");
        threads_.queries = looping_thread("queries");
        threads_.policies = looping_thread("policies");
    }

    std::jthread looping_thread(std::string name) {
        return std::jthread([this, name](std::stop_token stop) {
            while (!stop.stop_requested()) {
                Sleep(1);
            }
            record(name);
        });
    }

    void record(const std::string& event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    static NetworkFlow open_flow() {
        NetworkFlow flow;
        flow.id = 1;
        flow.process = {0, 0};
        flow.application = L"system:unowned-network";
        flow.local = make_ipv4_endpoint({127, 0, 0, 1}, 50000);
        flow.remote = make_ipv4_endpoint({127, 0, 0, 1}, 50001);
        flow.startedTicks = 1;
        flow.lastActivityTicks = 1;
        flow.startedUtc100ns = now_;
        flow.lastActivityUtc100ns = now_;
        return flow;
    }

    // Closes the held flow, as the collector runtime's stop does.
    void stop_collector() {
        record("collector");
        collector_.held.flows.at(0).endedTicks = 2;
        collector_.held.flows.at(0).endedUtc100ns = now_ + 1;
    }

    void shut_down(const std::function<void()>& stop, const std::filesystem::path& database) {
        shutdown_live_agent(threads_, coordinator_, collector_, stop, catalog_, database, context_);
    }

    std::int64_t stored_closed_flows() {
        return HistoryStore(database_, StoreOpenMode::reader)
            .query_int64("SELECT count(*) FROM network_flow WHERE ended_utc_100ns IS NOT NULL;");
    }

    static inline const std::uint64_t now_ = precise_system_time_utc_100ns();
    testing::TemporaryFolder folder_;
    std::filesystem::path database_ = folder_.path() / L"vantrel.db";
    testing::RecordingWfpApi api_;
    testing::FakeImagePathResolver resolver_;
    NetworkPolicyCoordinator coordinator_{database_, api_, resolver_, [] { return now_; }};
    ApplicationDescriptorCatalog catalog_{
        16, 16, [](const std::wstring&) { return FileMetadata{}; },
        [](const std::wstring&) { return std::optional<std::filesystem::path>(); },
        ServiceIndexSource{[] { return ServiceIndex{}; }, [] { return std::int64_t{1}; }}};
    HeldCollector collector_;
    std::ostringstream errors_;
    std::vector<std::string> log_;
    const BackgroundLoopContext context_{
        [](std::chrono::milliseconds) {},
        [] { return now_; },
        errors_,
        [this](std::string_view line) { log_.emplace_back(line); },
    };
    std::mutex mutex_;
    std::vector<std::string> events_;
    LiveAgentThreads threads_;
};

TEST_F(LiveAgentShutdownTest, StopsTheThreadsAndPoliciesBeforeTheCollectorThenStoresWhatItsStopClosed) {
    shut_down([this] { stop_collector(); }, database_);

    ASSERT_EQ(events_.size(), 4u);
    EXPECT_EQ(events_.back(), "collector");
    EXPECT_EQ(coordinator_.list().at(0).enforcement_state, EnforcementState::not_enforced);
    EXPECT_EQ(stored_closed_flows(), 1);
    EXPECT_EQ(collector_.storage_flags, std::vector<bool>{true});
    EXPECT_EQ(errors_.str(), "");
    EXPECT_TRUE(log_.empty());
}

TEST_F(LiveAgentShutdownTest, CollectorStopFailureIsReportedAfterTheFinalPersistence) {
    try {
        shut_down(
            [this] {
                stop_collector();
                throw std::runtime_error("ControlTraceW failed");
            },
            database_);
        FAIL() << "the stop's failure was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ControlTraceW failed");
    }
    EXPECT_EQ(stored_closed_flows(), 1);
    EXPECT_EQ(collector_.storage_flags, std::vector<bool>{true});
}

TEST_F(LiveAgentShutdownTest, FinalPersistenceFailureIsOnlyLoggedAndReported) {
    // A database path whose folder is a file cannot be opened.
    const std::filesystem::path blocked = folder_.path() / L"file";
    { std::ofstream(blocked) << "x"; }

    shut_down([this] { stop_collector(); }, blocked / L"vantrel.db");

    EXPECT_EQ(collector_.storage_flags, std::vector<bool>{false});
    EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-002"});
    const std::string errors = errors_.str();
    EXPECT_TRUE(errors.starts_with("Final persistence unavailable: ")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(errors.ends_with("\n"));
}

}  // namespace
}  // namespace vantrel
