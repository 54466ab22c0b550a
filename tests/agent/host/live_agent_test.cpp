// The live agent's elevation check, its stop watcher, its start and its ordered shutdown.
#include "agent/host/live_agent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include "agent/host/live_agent_stop.h"
#include "agent/host/process_elevation.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/query_service.h"
#include "agent/host/storage_loop.h"
#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/sqlite/lock_wait.h"
#include "agent/store/sqlite/store_error.h"
#include "support/agent/earlier_history.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/full_disk.h"
#include "support/agent/old_history.h"
#include "support/agent/other_program_locks.h"
#include "support/agent/recording_wfp_api.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"
#include "support/scoped_environment_variable.h"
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
        history_.check_passed();  // as the storage thread's first open tells it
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
        shutdown_live_agent(threads_, coordinator_, collector_, stop, catalog_, database, history_, context_);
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
    HistoryAccess history_;
    NetworkPolicyCoordinator coordinator_{database_, api_, resolver_, [] { return now_; }, &history_};
    ApplicationDescriptorCatalog catalog_{
        16, 16, [](const std::wstring&) { return FileMetadata{}; },
        [](const std::wstring&) { return std::optional<std::filesystem::path>(); },
        ServiceIndexSource{[] { return ServiceIndex{}; }, [] { return std::int64_t{1}; }}};
    HeldCollector collector_;
    std::ostringstream errors_;
    std::vector<std::string> log_;
    std::size_t slept_slices_ = 0;
    const BackgroundLoopContext context_{
        [this](std::chrono::milliseconds) { ++slept_slices_; },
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
    const std::string errors = errors_.str();
    constexpr std::string_view head = "Final persistence unavailable: ";
    EXPECT_TRUE(errors.starts_with(head)) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(errors.ends_with("\n"));
    // The log says why, as it does for every other storage failure.
    const std::string text = errors.substr(head.size(), errors.size() - head.size() - 1);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-002 " + text});
}

// A disk that takes no more pages at the stop: the log line carries SQLite's own words.
TEST_F(LiveAgentShutdownTest, FinalPersistenceOnAFullDiskIsLoggedInSqlitesWords) {
    const std::filesystem::path full_database = folder_.path() / L"full" / L"vantrel.db";
    { HistoryStore created(full_database, StoreOpenMode::writer); }
    for (std::uint64_t id = 2; id <= 2000; ++id) {  // far more than the file's pages hold
        NetworkFlow flow = open_flow();
        flow.id = id;
        flow.local.port = static_cast<std::uint16_t>(10000 + id);
        collector_.held.flows.push_back(flow);
    }
    const testing::FullDisk full;

    shut_down([this] { stop_collector(); }, full_database);

    EXPECT_EQ(collector_.storage_flags, std::vector<bool>{false});
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_TRUE(log_[0].starts_with("VANTREL-DB-002 ")) << log_[0];
    EXPECT_TRUE(log_[0].ends_with(": database or disk is full")) << log_[0];
}

// A stop while the storage thread still checks the whole file, or after a connection met
// damage and before the reopen that sets the file aside: the last persistence leaves the
// file as it was, and says why.
TEST_F(LiveAgentShutdownTest, FinalPersistenceWritesNothingIntoAFileNotKnownSound) {
    const struct {
        const char* name;
        std::function<void(HistoryAccess&)> arrange;
    } cases[] = {
        {"during the check",
         [](HistoryAccess& history) { history.preparing(PreparationStage::checking, std::nullopt, false); }},
        {"after damage was met",
         [](HistoryAccess& history) {
             history.damage_seen(StoreError("database disk image is malformed", SQLITE_CORRUPT));
         }},
    };
    for (const auto& moment : cases) {
        SCOPED_TRACE(moment.name);
        history_.prepared();
        history_.check_passed();
        moment.arrange(history_);
        log_.clear();

        shut_down([this] { stop_collector(); }, database_);

        EXPECT_EQ(stored_closed_flows(), 0);
        EXPECT_EQ(collector_.storage_flags.back(), false);
        EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-002 The history database has not passed its check; "
                                                 "nothing is written into it"});
    }
}

// Another program holds the history's write lock through the whole stop: the policies' last
// states and the final persistence each wait for it a short while only, the stop ends without
// a failure, and the final persistence says once why it could not write. The next start loses
// nothing: the policy is still enabled in the rows.
TEST_F(LiveAgentShutdownTest, AWriteLockHeldThroughTheStopCostsOnlyTheFinalPersistenceSaidOnce) {
    {
        const testing::WriteLock lock(database_);
        ASSERT_TRUE(lock.locked());

        EXPECT_NO_THROW(shut_down([this] { stop_collector(); }, database_));

        EXPECT_EQ(slept_slices_, static_cast<std::size_t>(stopping_lock_wait_limit / lock_wait_slice));
        EXPECT_EQ(stored_closed_flows(), 0);
    }
    EXPECT_EQ(collector_.storage_flags, std::vector<bool>{false});
    const std::string errors = errors_.str();
    EXPECT_TRUE(errors.starts_with("Final persistence unavailable: ")) << errors;
    EXPECT_TRUE(errors.ends_with("database is locked\n")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_TRUE(log_[0].starts_with("VANTREL-DB-002 ")) << log_[0];
    NetworkPolicyCoordinator next_start(database_, api_, resolver_, [] { return now_; });
    next_start.restore();
    const std::vector<NetworkPolicy> enabled = next_start.list();
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0].policy_id, "p1");
}

// Storage failed until the stop: the last persistence records the outage's gap, from its
// first failure to that persistence.
TEST_F(LiveAgentShutdownTest, FinalPersistenceRecordsAnOutageThatLastedUntilTheStop) {
    const std::uint64_t outage_started = now_ - 50000000;
    history_.failed("database is locked", outage_started);

    shut_down([this] { stop_collector(); }, database_);

    EXPECT_EQ(HistoryStore(database_, StoreOpenMode::reader)
                  .query_text("SELECT group_concat(reason||':'||started_utc_100ns||':'||recovered_utc_100ns) FROM "
                              "collection_gap;"),
              "storageUnavailable:" + std::to_string(outage_started) + ":" + std::to_string(now_));
}

// A client lowers the retention to a day, or clears the history, over more closed flows than
// many batches hold, with the live agent's storage and query threads running.
class LiveAgentClientTrimTest : public LiveAgentShutdownTest {
protected:
    static constexpr int old_flows = 200000;  // twenty batches

    struct Work {
        const char* name;
        std::string request;
        const char* retention;  // in the reply
    };

    // Each case's own database, in its own profile, with the old flows.
    struct Profile {
        Profile() {
            HistoryStore store(HistoryStore::default_path(), StoreOpenMode::writer);
            testing::add_old_flows(store, old_flows);
            database = store.path();
        }
        const testing::TemporaryFolder folder;
        const testing::ScopedEnvironmentVariable local_app_data{L"LOCALAPPDATA", folder.path().wstring()};
        std::filesystem::path database;
    };

    static std::string old_flows_left() {
        return "SELECT count(*) FROM network_flow WHERE ended_utc_100ns<" + std::to_string(now_ - 864000000000ULL) +
               ";";
    }

    // Starts the storage and query threads of a live agent on `collector` and sends `request`;
    // the future holds the reply, or nothing when the connection ended without one.
    std::future<std::string> start_and_ask(PersistableCollector& collector, const std::filesystem::path& database,
                                           const std::string& request) {
        for (std::jthread* looping : {&threads_.storage, &threads_.queries}) {
            if (looping->joinable()) {
                looping->request_stop();
                looping->join();
            }
        }
        threads_.storage = std::jthread([this, &collector, database](std::stop_token stop) {
            run_storage_loop(collector, catalog_, std::move(stop), database, history_, context_);
        });
        const std::wstring pipe = testing::unique_pipe_name();
        threads_.queries = std::jthread(
            [this, pipe](std::stop_token stop) { serve_queries(std::move(stop), pipe, &coordinator_, &history_); });
        testing::wait_for_listening_server(pipe);
        // A request while the storage thread's first open checks the file is told so; this one
        // comes once it persists.
        HistoryStore reader(database, StoreOpenMode::reader);
        while (reader.query_int64("SELECT count(*) FROM network_flow WHERE ended_utc_100ns IS NULL;") == 0) {
            Sleep(1);
        }
        return std::async(std::launch::async, [pipe, request] {
            testing::TestPipeClient client(pipe);
            client.write_frame(testing::hello_request);
            client.read_frame();
            client.write_frame(request);
            try {
                return client.read_frame();
            } catch (const std::exception&) {
                return std::string();  // the connection ended without a reply
            }
        });
    }

    void shut_down_with(PersistableCollector& collector, const std::filesystem::path& database) {
        shutdown_live_agent(
            threads_, coordinator_, collector, [] {}, catalog_, database, history_, context_);
    }

    const Work cases_[2] = {
        {"retention", testing::protocol_request("setHistoryRetention", R"("requestId":"s","retentionDays":1)"),
         R"("retentionDays":1,)"},
        {"clear", testing::protocol_request("clearHistory", R"("requestId":"s")"), R"("retentionDays":30,)"},
    };
};

// Hands out one open flow to the storage thread's steps and the last persistence, and counts
// the steps during which the history's old flows changed: another connection deleted them
// between the step's snapshot and its prune, beside the step's own write.
class StepWatchingCollector final : public PersistableCollector {
public:
    StepWatchingCollector(const std::filesystem::path& database, const std::string& old_flows_left, NetworkFlow flow) {
        held_.flows.push_back(std::move(flow));
        // A plain connection: a store's open would take the write lock for its schema check.
        sqlite3* connection = nullptr;
        sqlite3_open_v2(reinterpret_cast<const char*>(database.u8string().c_str()), &connection, SQLITE_OPEN_READONLY,
                        nullptr);
        connection_.reset(connection);
        sqlite3_busy_timeout(connection, 5000);
        sqlite3_prepare_v2(connection, old_flows_left.c_str(), -1, &count_, nullptr);
    }
    ~StepWatchingCollector() override { sqlite3_finalize(count_); }

    void snapshot(CollectorSnapshot& into) const override {
        const std::lock_guard lock(mutex_);
        into = held_;
        at_snapshot_ = old_flows();
    }

    void prune(const CollectorSnapshot&, std::uint64_t) override {
        const std::lock_guard lock(mutex_);
        if (at_snapshot_ != old_flows()) {
            ++steps_beside_deletions_;
        }
    }

    void set_storage_available(bool) noexcept override {}

    // The health the next step stores carries `utc_100ns`.
    void mark_health(std::uint64_t utc_100ns) {
        const std::lock_guard lock(mutex_);
        held_.health.lastSnapshotUtc100ns = utc_100ns;
    }

    int steps_beside_deletions() const {
        const std::lock_guard lock(mutex_);
        return steps_beside_deletions_;
    }

private:
    std::int64_t old_flows() const {  // with mutex_ held
        EXPECT_EQ(sqlite3_step(count_), SQLITE_ROW) << sqlite3_errmsg(connection_.get());
        const std::int64_t count = sqlite3_column_int64(count_, 0);
        sqlite3_reset(count_);
        return count;
    }

    struct Closer {
        void operator()(sqlite3* connection) const { sqlite3_close(connection); }
    };
    std::unique_ptr<sqlite3, Closer> connection_;
    sqlite3_stmt* count_ = nullptr;  // of the old flows left
    mutable std::mutex mutex_;       // guards the members below and the statement
    CollectorSnapshot held_;
    mutable std::int64_t at_snapshot_ = 0;
    int steps_beside_deletions_ = 0;
};

// The work is the storage thread's, between its steps: no batch of it takes the write lock
// beside a persistence step, and the client is answered once it is done.
TEST_F(LiveAgentClientTrimTest, TheStorageThreadDoesItBetweenItsStepsAndTheClientHearsWhenItIsDone) {
    for (const Work& work : cases_) {
        SCOPED_TRACE(work.name);
        const Profile profile;
        StepWatchingCollector collector(profile.database, old_flows_left(), open_flow());

        const std::string reply = start_and_ask(collector, profile.database, work.request).get();

        EXPECT_NE(reply.find(work.retention), std::string::npos) << reply;
        EXPECT_NE(reply.find(R"("errorCode":"")"), std::string::npos) << reply;
        EXPECT_EQ(HistoryStore(profile.database, StoreOpenMode::reader).query_int64(old_flows_left()), 0);
        shut_down_with(collector, profile.database);
        EXPECT_EQ(collector.steps_beside_deletions(), 0);
    }
}

// A stop once the work is under way ends it at its next look, with the batches done kept; the
// client hears why, and the last persistence still writes.
TEST_F(LiveAgentClientTrimTest, AStopEndsItAndThePersistenceStillWrites) {
    for (const Work& work : cases_) {
        SCOPED_TRACE(work.name);
        const Profile profile;
        StepWatchingCollector collector(profile.database, old_flows_left(), open_flow());
        std::future<std::string> reply = start_and_ask(collector, profile.database, work.request);
        {
            // The work is under way once its first batch is committed.
            HistoryStore reader(profile.database, StoreOpenMode::reader);
            while (reader.query_int64(old_flows_left()) == old_flows) {
                Sleep(1);
            }
        }
        collector.mark_health(now_ + 7);

        shut_down_with(collector, profile.database);

        const std::string answer = reply.get();
        EXPECT_TRUE(answer.empty() || answer.find(R"("errorMessage":"The Agent is stopping: )") != std::string::npos)
            << answer;
        HistoryStore after(profile.database, StoreOpenMode::reader);
        EXPECT_GT(after.query_int64(old_flows_left()), 0) << "the stop waited for the whole work";
        EXPECT_EQ(after.query_int64(
                      "SELECT count(*) FROM collector_health WHERE utc_100ns=" + std::to_string(now_ + 7) + ";"),
                  1);
        EXPECT_EQ(collector.steps_beside_deletions(), 0);
    }
}

// What a live agent's storage thread says while it prepares its database; it stops at its
// first line on a stage until the test lets it go on, as a long rebuild or salvage would.
class HeldPreparation {
public:
    explicit HeldPreparation(std::string held_line) : held_line_(std::move(held_line)) {}

    const BackgroundLoopContext& context() { return context_; }

    // False when the storage thread never came to the line: only a safety net, so that a
    // start that does the work before serving fails instead of hanging.
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return held_; });
    }

    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void log(std::string_view line) {
        std::unique_lock lock(mutex_);
        if (line == held_line_ && !released_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
    }

    const std::string held_line_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::ostringstream errors_;  // the storage thread's alone
    const BackgroundLoopContext context_{
        [](std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); },
        precise_system_time_utc_100ns,
        errors_,
        [this](std::string_view line) { log(line); },
    };
};

// The query pipe's one answer to `request`.
std::string query(const std::wstring& pipe, const std::string& request) {
    testing::TestPipeClient client(pipe);
    client.write_frame(testing::hello_request);
    client.read_frame();
    client.write_frame(request);
    return client.read_frame();
}

// A live agent on pipes, an instance mutex and a database of its own below a test's folder,
// serving one monitor client, whose storage thread holds at a line of its log until released.
// Once it goes the storage thread is let go and the agent ended, whatever the test did.
class HeldLiveAgent {
public:
    static std::filesystem::path database_in(const std::filesystem::path& folder) {
        return folder / L"Data" / L"vantrel.db";
    }

    HeldLiveAgent(const std::filesystem::path& folder, std::string held_line, WfpApi* policy_engine = nullptr)
        : preparation_(std::move(held_line)) {
        places_.database = database_in(folder);
        places_.monitor_pipe = testing::unique_pipe_name();
        places_.query_pipe = testing::unique_pipe_name();
        places_.instance_mutex = L"Global\\" + testing::unique_pipe_name().substr(9);
        places_.storage_context = &preparation_.context();
        places_.policy_engine = policy_engine;
        agent_ = std::async(std::launch::async, [this] {
            return run_live_agent(
                true, [this] { return done_.load(); }, places_);
        });
    }
    ~HeldLiveAgent() {
        preparation_.release();
        done_ = true;
    }
    HeldLiveAgent(const HeldLiveAgent&) = delete;
    HeldLiveAgent& operator=(const HeldLiveAgent&) = delete;

    const LiveAgentPlaces& places() const noexcept { return places_; }
    HeldPreparation& preparation() noexcept { return preparation_; }

    // Ends the agent and returns its result.
    int finish() {
        preparation_.release();
        done_ = true;
        return agent_.get();
    }

private:
    LiveAgentPlaces places_;
    HeldPreparation preparation_;
    std::atomic<bool> done_{false};
    std::future<int> agent_;  // waited for as it goes, first of the members
};

// A live agent whose storage thread is held in a long stage of its database's preparation
// serves its monitor pipe all the same; the history is read from the rows while the
// rollups are summed, and refused as being prepared while a damaged file is set aside.
TEST(LiveAgentStartTest, PipesServeWhileTheStorageThreadPreparesTheDatabase) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> arrange;
        std::string held_line;
        bool history_answered;
    } cases[] = {
        {"an earlier build's rollups", testing::write_history_of_an_earlier_build,
         "The history is being prepared: rebuilding summaries (0%)", true},
        {"a damaged file",
         [](const std::filesystem::path& path) {
             std::filesystem::create_directories(path.parent_path());
             std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
         },
         "The history is being prepared: setting the damaged database aside", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        c.arrange(HeldLiveAgent::database_in(folder.path()));
        HeldLiveAgent agent(folder.path(), c.held_line);
        const LiveAgentPlaces& places = agent.places();
        ASSERT_TRUE(agent.preparation().wait_until_held());

        std::string status;
        std::string history;
        {
            testing::TestPipeClient monitor(places.monitor_pipe);
            monitor.write_frame(testing::hello_request);
            EXPECT_EQ(monitor.read_frame(), write_hello(1, true, false));
            EXPECT_TRUE(monitor.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"snapshot",)"));
            status = query(places.query_pipe, testing::protocol_request("getStorageStatus", R"("requestId":"s-1")"));
            history = query(places.query_pipe,
                            testing::protocol_request("historyRequest", R"("applicationKey":"file:c:\\apps\\a.exe",)"
                                                                        R"("beforeUtc100ns":500,"beforeId":0,)"
                                                                        R"("pageSize":50,"fromUtc100ns":10,)"
                                                                        R"("toUtc100ns":20)"));
            agent.preparation().release();
        }
        EXPECT_EQ(agent.finish(), 0);

        EXPECT_NE(status.find(R"("errorCode":"historyPreparing","errorMessage":")" + c.held_line + "\""),
                  std::string::npos)
            << status;
        if (c.history_answered) {
            EXPECT_TRUE(history.starts_with(R"({"protocolVersion":1,"messageType":"historyPage",)")) << history;
        } else {
            EXPECT_EQ(history, write_error(2, "historyPreparing", c.held_line, true));
        }
    }
}

// A history that keeps one block, as a run that was killed while it enforced the block left its
// row: enabled and enforced, by an attempt at instant 1.
void write_history_with_a_block(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    HistoryStore store(path, StoreOpenMode::writer);
    NetworkPolicy block;
    block.policy_id = "p1";
    block.application_key = "file:c:\\apps\\zed.exe";
    block.display_name = "zed";
    block.desired_state = true;
    block.created_utc_100ns = 1;
    block.updated_utc_100ns = 1;
    block.source_surface = "win32-ui-main";
    block.enforcement_state = EnforcementState::enforced;
    block.last_attempt_utc_100ns = 1;
    block.filter_count = 4;
    block.subjects = {{0, "c:\\apps\\zed.exe", "c:\\apps\\zed.exe"}};
    NetworkPolicyStore(store).save(block);
    store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

// What the rows say of the block, read without changing the file or holding it.
std::uint64_t recorded_attempt(const std::filesystem::path& database) {
    const std::vector<NetworkPolicy> policies = read_policies_read_only(database);
    return policies.empty() ? 0 : policies.front().last_attempt_utc_100ns;
}

// The storage status once the storage thread's open is done with the file.
void wait_until_prepared(const std::wstring& query_pipe) {
    while (query(query_pipe, testing::protocol_request("getStorageStatus", R"("requestId":"s")"))
               .find(R"("errorCode":"historyPreparing")") != std::string::npos) {
        Sleep(1);
    }
}

// Whatever the storage thread does with the file first (upgrading it, setting a damaged one
// aside), the block a killed run left is enforced before the agent serves anyone: the first
// answer lists it in force by this run's attempt. The rows take that record only once the
// storage thread lets anything write into the file.
TEST(LiveAgentStartTest, PoliciesAreEnforcedBeforeServingAndRecordedOnceTheFileMayBeWritten) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> arrange;
        std::string held_line;
    } cases[] = {
        {"an earlier build's schema",
         [](const std::filesystem::path& path) {
             write_history_with_a_block(path);
             HistoryStore(path, StoreOpenMode::writer).exec("PRAGMA user_version=16;");
         },
         "The history is being prepared: upgrading the database"},
        {"a damaged file",
         [](const std::filesystem::path& path) {
             write_history_with_a_block(path);
             const auto root = static_cast<std::streamoff>(
                 HistoryStore(path, StoreOpenMode::reader)
                     .query_int64("SELECT rootpage FROM sqlite_schema WHERE name='ix_network_flow_ended';"));
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp((root - 1) * 4096);
             file << std::string(4096, '\xa5');
         },
         "The history is being prepared: setting the damaged database aside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        c.arrange(HeldLiveAgent::database_in(folder.path()));
        testing::RecordingWfpApi engine;
        HeldLiveAgent agent(folder.path(), c.held_line, &engine);
        const LiveAgentPlaces& places = agent.places();

        const std::string listed = query(places.query_pipe, testing::protocol_request("listNetworkPolicies", ""));
        EXPECT_NE(listed.find(R"("policyId":"p1",)"), std::string::npos) << listed;
        EXPECT_NE(listed.find(R"("enforcementState":1,)"), std::string::npos) << listed;
        EXPECT_NE(listed.find(R"("filterCount":4,)"), std::string::npos) << listed;
        EXPECT_EQ(listed.find(R"("lastAttemptUtc100ns":1,)"), std::string::npos) << listed;
        ASSERT_TRUE(agent.preparation().wait_until_held());
        EXPECT_EQ(recorded_attempt(places.database), 1u);

        testing::TestPipeClient monitor(places.monitor_pipe);
        monitor.write_frame(testing::hello_request);
        monitor.read_frame();
        agent.preparation().release();
        wait_until_prepared(places.query_pipe);
        while (recorded_attempt(places.database) == 1) {
            monitor.read_frame();  // the storage and policy threads go on meanwhile
        }
        EXPECT_EQ(agent.finish(), 0);
        EXPECT_EQ(engine.count("filter_add"), 4);
    }
}

}  // namespace
}  // namespace vantrel
