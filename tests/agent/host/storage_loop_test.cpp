#include "agent/host/storage_loop.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/collection/event_pipeline.h"
#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

constexpr std::uint64_t second_100ns = 10000000;
const ApplicationKey browser_key = L"file:c:\\apps\\browser.exe";

// Hands out a fixed snapshot and records what the storage side did with it.
class RecordingCollector final : public PersistableCollector {
public:
    void snapshot(CollectorSnapshot& into) const override { into = held; }
    void prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns) override {
        pruned_flows.push_back(persisted.flows.size());
        cutoffs.push_back(cutoff_utc_100ns);
    }
    void set_storage_available(bool available) noexcept override { storage_flags.push_back(available); }

    CollectorSnapshot held;
    std::vector<std::size_t> pruned_flows;  // flows of each persisted snapshot passed to prune
    std::vector<std::uint64_t> cutoffs;
    std::vector<bool> storage_flags;
};

// The collector runtime's view of a real pipeline, for what only real pruning shows.
class PipelineCollector final : public PersistableCollector {
public:
    explicit PipelineCollector(EventPipeline& pipeline) : pipeline_(pipeline) {}

    void snapshot(CollectorSnapshot& into) const override { pipeline_.snapshot(into); }
    void prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns) override {
        pipeline_.prune(persisted, cutoff_utc_100ns);
    }
    void set_storage_available(bool available) noexcept override { pipeline_.set_storage_available(available); }

private:
    EventPipeline& pipeline_;
};

NetworkFlow closed_flow(std::uint64_t ended_utc_100ns) {
    NetworkFlow flow;
    flow.id = 1;
    flow.process = {1234, 0};
    flow.application = browser_key;
    flow.local = make_ipv4_endpoint({10, 0, 0, 2}, 50000);
    flow.remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
    flow.startedTicks = 1;
    flow.lastActivityTicks = 2;
    flow.endedTicks = 2;
    flow.startedUtc100ns = ended_utc_100ns - second_100ns;
    flow.lastActivityUtc100ns = ended_utc_100ns;
    flow.endedUtc100ns = ended_utc_100ns;
    flow.bytesSent = 100;
    return flow;
}

// A real descriptor catalogue whose file lookups and service list are empty, a database
// in a temporary folder, and a pretend clock that moves only while the loop pauses.
class StorageLoopTest : public ::testing::Test {
protected:
    BackgroundLoopContext context() {
        return BackgroundLoopContext{
            [this](std::chrono::milliseconds slice) {
                now_ += static_cast<std::uint64_t>(slice.count()) * 10000;
                ++slices_;
                on_slice_();
            },
            [this] { return now_; },
            errors_,
            [this](std::string_view line) { log_.emplace_back(line); },
        };
    }

    void run(PersistableCollector& collector) {
        run_storage_loop(collector, catalog_, stop_.get_token(), database_, context());
    }

    std::size_t count(const std::string& sql) {
        return static_cast<std::size_t>(HistoryStore(database_, StoreOpenMode::reader).query_int64(sql));
    }

    testing::TemporaryFolder folder_;
    std::filesystem::path database_ = folder_.path() / L"Data" / L"vantrel.db";
    ApplicationDescriptorCatalog catalog_{
        16, 16, [](const std::wstring&) { return FileMetadata{}; },
        [](const std::wstring&) { return std::optional<std::filesystem::path>(); },
        ServiceIndexSource{[] { return ServiceIndex{}; }, [] { return std::int64_t{1}; }}};
    std::stop_source stop_;
    const std::uint64_t start_ = precise_system_time_utc_100ns();  // near the real time, which retention uses
    std::uint64_t now_ = start_;
    std::size_t slices_ = 0;
    std::function<void()> on_slice_ = [] {};
    std::ostringstream errors_;
    std::vector<std::string> log_;
};

TEST(DescriptorsToStoreRowsTest, CopiesEachDescriptorInOrderWithoutServices) {
    ApplicationDescriptor browser{L"file:c:\\apps\\browser.exe",
                                  L"Browser",
                                  L"Example Corp",
                                  L"C:\\Apps\\Browser.exe",
                                  L"C:\\Icons\\b.png",
                                  L"1.2.3",
                                  SignatureStatus::untrusted,
                                  {L"Browser Update"},
                                  true,
                                  false};
    ApplicationDescriptor kernel;
    kernel.key = L"system:kernel";
    kernel.display_name = L"System";
    kernel.icon_resolved = true;

    const std::vector<ApplicationSnapshotRow> rows = descriptors_to_store_rows({browser, kernel});

    const std::vector<ApplicationSnapshotRow> expected{
        {L"file:c:\\apps\\browser.exe", L"Browser", L"Example Corp", L"C:\\Apps\\Browser.exe", L"C:\\Icons\\b.png",
         L"1.2.3", SignatureStatus::untrusted, true, false},
        {L"system:kernel", L"System", L"", L"", L"", L"", SignatureStatus::unknown, false, true},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(StorageLoopTest, StepPersistsThenPrunesBehindTheHorizonAndMarksStorageAvailable) {
    struct Case {
        std::uint64_t now;
        std::uint64_t cutoff;
    };
    for (const Case& test : {Case{start_, start_ - 1200000000}, Case{1200000000, 0}, Case{1200000001, 1}}) {
        std::filesystem::remove_all(database_.parent_path());
        RecordingCollector collector;
        collector.held.flows.push_back(closed_flow(start_ - 60 * second_100ns));
        ActivitySession session;
        session.id = 1;
        session.application = browser_key;
        session.startedUtc100ns = start_ - 61 * second_100ns;
        session.lastActivityUtc100ns = start_ - 60 * second_100ns;
        session.endedUtc100ns = session.lastActivityUtc100ns;
        session.endedTicks = 2;
        collector.held.sessions.push_back(session);
        collector.held.applicationAggregates.push_back({browser_key, start_, start_, 100, 0});
        {
            HistoryStore store(database_, StoreOpenMode::writer);
            HistoryWriter writer(store);
            CollectorSnapshot snapshot;
            persist_snapshot_step(collector, writer, catalog_, snapshot, [&] { return test.now; });
        }

        EXPECT_EQ(collector.pruned_flows, std::vector<std::size_t>{1});
        EXPECT_EQ(collector.cutoffs, std::vector<std::uint64_t>{test.cutoff});
        EXPECT_EQ(collector.storage_flags, std::vector<bool>{true});
        EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), 1u);
        EXPECT_EQ(count("SELECT count(*) FROM activity_session WHERE application_snapshot_id IS NOT NULL;"), 1u);
    }
}

TEST_F(StorageLoopTest, RetentionRunsAtOpenAndOnItsStepCadence) {
    struct Case {
        std::uint32_t retention_days;
        std::uint32_t steps;
        std::vector<std::uint32_t> pruned_after;  // steps after which the marker row was gone
    };
    const Case cases[] = {
        {0, 46, {1, 15, 30, 45}},
        {7, 301, {1, 150, 300}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.retention_days);
        std::filesystem::remove_all(database_.parent_path());
        HistoryStore observer(database_, StoreOpenMode::reader);
        observer.set_retention_days(test.retention_days);
        // A closed gap that the retention removes whenever it runs.
        const std::uint64_t old =
            start_ - (static_cast<std::uint64_t>(test.retention_days) * 86400 + 10) * second_100ns;
        const auto insert_marker = [&] {
            observer.exec("INSERT INTO collection_gap(reason,started_utc_100ns,recovered_utc_100ns) VALUES('marker'," +
                          std::to_string(old) + "," + std::to_string(old) + ");");
        };
        insert_marker();
        std::vector<std::uint32_t> pruned_after;
        slices_ = 0;
        stop_ = std::stop_source();
        on_slice_ = [&] {
            if (slices_ % 20 != 1) {
                return;
            }
            const auto step = static_cast<std::uint32_t>(slices_ / 20 + 1);
            if (observer.query_int64("SELECT count(*) FROM collection_gap WHERE reason='marker';") == 0) {
                pruned_after.push_back(step);
                insert_marker();
            }
            if (step == test.steps) {
                stop_.request_stop();
            }
        };
        RecordingCollector collector;

        run(collector);

        EXPECT_EQ(pruned_after, test.pruned_after);
        EXPECT_EQ(collector.storage_flags.size(), test.steps);
        EXPECT_EQ(errors_.str(), "");
        EXPECT_TRUE(log_.empty());
    }
}

TEST_F(StorageLoopTest, OutageIsReportedOnceAndRecordedAsOneGap) {
    // A folder where the database file belongs cannot be opened as one.
    std::filesystem::create_directories(database_);
    RecordingCollector collector;
    on_slice_ = [&] {
        const std::string text = errors_.str();
        if (std::count(text.begin(), text.end(), '\n') == 3 && std::filesystem::is_directory(database_)) {
            std::filesystem::remove(database_);
        }
        if (!collector.storage_flags.empty() && collector.storage_flags.back()) {
            stop_.request_stop();
        }
    };

    run(collector);

    EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-001"});
    std::istringstream lines(errors_.str());
    std::size_t failures = 0;
    for (std::string line; std::getline(lines, line); ++failures) {
        EXPECT_EQ(line.rfind("Storage unavailable: ", 0), 0u) << line;
    }
    EXPECT_EQ(failures, 3u);
    EXPECT_EQ(collector.storage_flags, (std::vector<bool>{false, false, false, true}));
    // Three failures five seconds apart; the reopen came five seconds after the last.
    HistoryStore store(database_, StoreOpenMode::reader);
    EXPECT_EQ(store.query_text("SELECT group_concat(started_utc_100ns||' '||recovered_utc_100ns) FROM collection_gap "
                               "WHERE reason='storageUnavailable';"),
              std::to_string(start_) + " " + std::to_string(start_ + 15 * second_100ns));
}

// What the collector keeps while the database stays away: nothing may grow forever.
TEST_F(StorageLoopTest, LongOutageDropsClosedRecordsOlderThanTheHorizon) {
    constexpr std::int64_t ticks_per_second = 1000;
    const std::uint64_t origin = start_ - 310 * second_100ns;
    ProcessIdentitySources sources{
        [](std::uint32_t pid, std::uint32_t) {
            ProcessIdentity gone;
            gone.pid = pid;
            gone.start_status = IdentityStatus::not_found;
            gone.image_path.status = IdentityStatus::not_found;
            return gone;
        },
        [] { return std::int64_t{1}; },
        [&] { return origin; },
    };
    EventPipeline pipeline(ticks_per_second, 64, sources);
    const auto event = [&](std::int64_t second, std::uint16_t port, std::uint64_t bytes, bool opens, bool closes) {
        NetworkEvent result;
        result.qpc_time = second * ticks_per_second;
        result.utc_time_100ns = static_cast<std::int64_t>(origin + static_cast<std::uint64_t>(second) * second_100ns);
        result.process = {1234, 0};
        result.application_key = browser_key;
        result.local = make_ipv4_endpoint({10, 0, 0, 2}, port);
        result.remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
        result.bytes = bytes;
        result.opens_connection = opens ? 1 : 0;
        result.closes_connection = closes ? 1 : 0;
        return result;
    };
    pipeline.start();
    // One conversation long before the outage, one that ends after the database went away.
    for (const NetworkEvent& posted :
         {event(0, 50000, 0, true, false), event(1, 50000, 100, false, false), event(2, 50000, 0, false, true),
          event(400, 50001, 0, true, false), event(401, 50001, 200, false, false), event(402, 50001, 0, false, true)}) {
        ASSERT_TRUE(pipeline.post(posted));
    }
    pipeline.stop(500 * ticks_per_second);

    std::filesystem::create_directories(database_);
    PipelineCollector collector(pipeline);
    std::vector<std::size_t> flows_after_failure;  // one entry per failure, five seconds apart
    on_slice_ = [&] {
        if (slices_ % 50 != 1) {
            return;
        }
        flows_after_failure.push_back(pipeline.snapshot().flows.size());
        if (flows_after_failure.size() == 26) {
            stop_.request_stop();
        }
    };

    run(collector);

    // Persistence began failing at the loop's start; only past 120 s of failure (the 26th
    // failure, at 125 s) do records older than 120 s go.
    ASSERT_EQ(flows_after_failure.size(), 26u);
    EXPECT_EQ(flows_after_failure[24], 2u);
    EXPECT_EQ(flows_after_failure[25], 1u);
    const CollectorSnapshot kept = pipeline.snapshot();
    ASSERT_EQ(kept.flows.size(), 1u);
    EXPECT_EQ(kept.flows[0].local.port, 50001);
    ASSERT_EQ(kept.targets.size(), 1u);  // the dropped conversation's totals live on
    EXPECT_EQ(kept.targets[0].bytesSent, 100u);
    EXPECT_EQ(kept.targets[0].remote.port, 0);
    ASSERT_EQ(kept.sessions.size(), 1u);
    EXPECT_EQ(kept.sessions[0].endedUtc100ns, origin + 402 * second_100ns);
    ASSERT_EQ(kept.buckets.size(), 1u);
    EXPECT_EQ(kept.buckets[0].utcSecond, unix_second(origin + 401 * second_100ns));
    EXPECT_FALSE(kept.health.storageAvailable);
    EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-001"});
}

}  // namespace
}  // namespace vantrel
