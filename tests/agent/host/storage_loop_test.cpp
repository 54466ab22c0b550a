#include "agent/host/storage_loop.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include "agent/collection/event_pipeline.h"
#include "agent/identity/system_time.h"
#include "agent/policy/network_policy_coordinator.h"
#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/rows/history_retention.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/lock_wait.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/write_ahead_log.h"
#include "base/unique_handle.h"
#include "support/agent/agent_log_file.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/full_disk.h"
#include "support/agent/held_file.h"
#include "support/agent/old_history.h"
#include "support/agent/other_program_locks.h"
#include "support/agent/recording_wfp_api.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

constexpr std::uint64_t second_100ns = 10000000;
const ApplicationKey browser_key = L"file:c:\\apps\\browser.exe";

// Hands out a fixed snapshot and records what the storage side did with it.
class RecordingCollector final : public PersistableCollector {
public:
    void snapshot(CollectorSnapshot& into) const override {
        into = held;
        if (on_snapshot) {
            on_snapshot();
        }
    }
    void prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns) override {
        pruned_flows.push_back(persisted.flows.size());
        cutoffs.push_back(cutoff_utc_100ns);
    }
    void set_storage_available(bool available) noexcept override { storage_flags.push_back(available); }

    CollectorSnapshot held;
    std::function<void()> on_snapshot;      // at the start of each step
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

// The storage flags up to the first success after the last failure: how many steps follow it
// depends only on when the test stops the loop.
std::vector<bool> through_recovery(std::vector<bool> flags) {
    const auto since_last_failure = std::find(flags.rbegin(), flags.rend(), false) - flags.rbegin();
    flags.resize(std::min(flags.size(), flags.size() - static_cast<std::size_t>(since_last_failure) + 1));
    return flags;
}

// `count` closed flows of the browser to as many remote ports, enough rows to fill pages.
std::vector<NetworkFlow> closed_flows(std::uint64_t ended_utc_100ns, std::uint16_t count) {
    std::vector<NetworkFlow> flows;
    for (std::uint16_t index = 0; index < count; ++index) {
        NetworkFlow flow = closed_flow(ended_utc_100ns);
        flow.id = index + 1u;
        flow.local.port = static_cast<std::uint16_t>(40000 + index);
        flow.remote.port = static_cast<std::uint16_t>(1000 + index);
        flows.push_back(flow);
    }
    return flows;
}

// Overwrites `count` pages of the database from `first` (numbered from 1) with a pattern
// SQLite cannot read, once what the log holds is in the file: the damage a failing disk
// leaves.
void overwrite_pages(const std::filesystem::path& database, std::uintmax_t first, std::uintmax_t count) {
    HistoryStore(database, StoreOpenMode::reader).exec("PRAGMA wal_checkpoint(TRUNCATE);");
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>((first - 1) * 4096));
    file << std::string(static_cast<std::size_t>(count * 4096), '\xa5');
}

void damage_second_half(const std::filesystem::path& database) {
    const std::uintmax_t pages = std::filesystem::file_size(database) / 4096;
    overwrite_pages(database, pages / 2 + 1, pages - pages / 2);
}

// Damages only the first page of `table`, which a writer that adds no rows to it never reads.
void damage_table(const std::filesystem::path& database, const std::string& table) {
    const auto root =
        static_cast<std::uintmax_t>(HistoryStore(database, StoreOpenMode::reader)
                                        .query_int64("SELECT rootpage FROM sqlite_schema WHERE name='" + table + "';"));
    overwrite_pages(database, root, 1);
}

// The names of the files a damaged database went to, by name.
std::vector<std::wstring> set_aside_files(const std::filesystem::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (const std::wstring name = entry.path().filename().wstring(); name.starts_with(L"vantrel.db.corrupt-")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t lines_starting(const std::vector<std::string>& lines, std::string_view start) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }));
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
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
                if (slice == lock_wait_slice) {
                    ++lock_slices_;
                }
                on_slice_();
            },
            [this] {
                on_clock_();
                return now_ += tick_100ns_;
            },
            errors_,
            [this](std::string_view line) { log_.emplace_back(line); },
        };
    }

    void run(PersistableCollector& collector) {
        run_storage_loop(collector, catalog_, stop_.get_token(), database_, access_, context());
    }

    std::size_t count(const std::string& sql) {
        return static_cast<std::size_t>(HistoryStore(database_, StoreOpenMode::reader).query_int64(sql));
    }

    // 300 closed flows of the browser, persisted at `database` as an earlier run did.
    void persist_earlier_flows(const std::filesystem::path& database) {
        RecordingCollector earlier;
        earlier.held.flows = closed_flows(start_ - 60 * second_100ns, 300);
        CollectorSnapshot snapshot;
        HistoryStore store(database, StoreOpenMode::writer);
        HistoryWriter writer(store);
        persist_snapshot_step(earlier, writer, catalog_, snapshot, [this] { return now_; });
    }

    testing::TemporaryFolder folder_;
    std::filesystem::path database_ = folder_.path() / L"Data" / L"vantrel.db";
    ApplicationDescriptorCatalog catalog_{
        16, 16, [](const std::wstring&) { return FileMetadata{}; },
        [](const std::wstring&) { return std::optional<std::filesystem::path>(); },
        ServiceIndexSource{[] { return ServiceIndex{}; }, [] { return std::int64_t{1}; }}};
    std::stop_source stop_;
    HistoryAccess access_;
    const std::uint64_t start_ = precise_system_time_utc_100ns();  // near the real time, which retention uses
    std::uint64_t now_ = start_;
    std::uint64_t tick_100ns_ = 0;  // the clock moves on by this at every look too
    std::size_t slices_ = 0;        // of pauses and of waits for locks
    std::size_t lock_slices_ = 0;   // of waits for another connection's lock
    std::function<void()> on_slice_ = [] {};
    std::function<void()> on_clock_ = [] {};  // at every look at the clock, between batches of a trim too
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

// A client lowers the retention during the pause between two steps, as the query thread does:
// the storage thread ends the pause at its next look and trims before the next step, so the
// client's answer waits one slice, not the rest of the pause.
TEST_F(StorageLoopTest, AClientsTrimEndsThePauseAndIsMadeBeforeTheNextStep) {
    HistoryStore client(database_, StoreOpenMode::reader);
    const std::uint64_t two_days_ago = start_ - 2 * 86400 * second_100ns;
    client.exec("INSERT INTO collection_gap(reason,started_utc_100ns,recovered_utc_100ns) VALUES('old'," +
                std::to_string(two_days_ago) + "," + std::to_string(two_days_ago) + ");");
    std::stop_source answered;
    answered.request_stop();  // the client's wait only asks whether its trim is made
    std::optional<std::uint64_t> ticket;
    std::size_t asked_at = 0;
    std::size_t made_at = 0;
    RecordingCollector collector;
    on_slice_ = [&] {
        if (slices_ == 5) {
            client.set_retention_days(1);
            ticket = access_.trims().ask();
            asked_at = slices_;
        } else if (ticket && access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed) {
            made_at = slices_;
            stop_.request_stop();
        }
    };

    run(collector);

    EXPECT_EQ(made_at, asked_at + 1);
    EXPECT_EQ(collector.storage_flags.size(), 2u);  // the step after the pause the trim ended
    EXPECT_EQ(count("SELECT count(*) FROM collection_gap WHERE reason='old';"), 0u);
    EXPECT_EQ(access_.condition().retention_days, 1u);
}

// A client lowers the retention over more old flows than a round of about a second deletes:
// the trim goes in rounds with a persistence step after each and no pause between them, so
// what happens meanwhile is still stored, and the client's trim is made at the last round.
// However slow the machine (a round over at its first look), each round gets further, also past
// the stages whose rows the steps keep adding below a retention of no days (their health).
TEST_F(StorageLoopTest, AClientsLongTrimGoesInRoundsWithAStepAfterEach) {
    constexpr std::int64_t old_flows = 30000;   // many batches
    constexpr std::size_t steps_at_most = 100;  // only a safety net against rounds that get nowhere
    const struct {
        std::uint64_t look_100ns;
        std::uint32_t days;
    } cases[] = {{4 * second_100ns / 10, 1}, {10 * second_100ns, 1}, {10 * second_100ns, 0}};
    for (const auto& [look_100ns, days] : cases) {
        SCOPED_TRACE(::testing::Message() << look_100ns << " per look, " << days << " days");
        std::filesystem::remove_all(database_.parent_path());
        {
            HistoryStore store(database_, StoreOpenMode::writer);
            testing::add_old_flows(store, static_cast<int>(old_flows));
        }
        HistoryStore client(database_, StoreOpenMode::reader);
        std::stop_source answered;
        answered.request_stop();
        std::optional<std::uint64_t> ticket;
        std::size_t asked_at = 0;
        std::size_t made_at = 0;
        std::vector<std::int64_t> old_flows_at_steps;
        RecordingCollector collector;
        collector.on_snapshot = [&] {
            if (ticket) {
                old_flows_at_steps.push_back(client.query_int64("SELECT count(*) FROM network_flow;"));
            }
            if (old_flows_at_steps.size() == steps_at_most) {
                stop_.request_stop();
            }
        };
        slices_ = 0;
        tick_100ns_ = 0;
        stop_ = std::stop_source();
        on_slice_ = [&] {
            if (slices_ == 5) {
                client.set_retention_days(days);
                ticket = access_.trims().ask();
                asked_at = slices_;
                tick_100ns_ = look_100ns;
            } else if (ticket &&
                       access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed) {
                made_at = slices_;
                stop_.request_stop();
            }
        };

        run(collector);

        EXPECT_EQ(made_at, asked_at + 1);
        ASSERT_FALSE(old_flows_at_steps.empty());
        EXPECT_EQ(old_flows_at_steps.back(), 0);
        const auto part_done = std::count_if(old_flows_at_steps.begin(), old_flows_at_steps.end(),
                                             [](std::int64_t left) { return left > 0 && left < old_flows; });
        EXPECT_GE(part_done, 1) << ::testing::PrintToString(old_flows_at_steps);
        EXPECT_TRUE(std::is_sorted(old_flows_at_steps.rbegin(), old_flows_at_steps.rend()));
        EXPECT_EQ(errors_.str(), "");
    }
}

// A client lowers the retention over many batches of old flows on a machine where deleting them
// takes time (a flow costs the loop's clock 0.2 ms, a batch of them 0.4 s): every round ends about
// a second after it began, however far the trim has come, so the persistence steps stay as close
// together at its end as at its start, and a kill during it loses no more than the last couple of
// seconds of what was collected.
TEST_F(StorageLoopTest, AClientsLongTrimKeepsTheStepsPaceToItsEnd) {
    constexpr std::int64_t old_flows = 80000;
    constexpr std::uint64_t flow_cost_100ns = 2000;
    constexpr std::size_t steps_at_most = 200;  // only a safety net against rounds that get nowhere
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, static_cast<int>(old_flows));
    }
    HistoryStore client(database_, StoreOpenMode::reader);
    std::int64_t left = old_flows;
    on_clock_ = [&] {
        const std::int64_t now_left = client.query_int64("SELECT count(*) FROM network_flow;");
        now_ += static_cast<std::uint64_t>(left - now_left) * flow_cost_100ns;
        left = now_left;
    };
    std::stop_source answered;
    answered.request_stop();
    std::optional<std::uint64_t> ticket;
    bool made = false;
    std::vector<std::uint64_t> steps_at;  // the clock as each step after the ask began
    RecordingCollector collector;
    collector.on_snapshot = [&] {
        if (ticket) {
            steps_at.push_back(now_);
        }
        if (steps_at.size() == steps_at_most) {
            stop_.request_stop();
        }
    };
    on_slice_ = [&] {
        if (slices_ == 5) {
            client.set_retention_days(1);
            ticket = access_.trims().ask();
        } else if (ticket && access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed) {
            made = true;
            stop_.request_stop();
        }
    };

    run(collector);

    ASSERT_TRUE(made);
    EXPECT_EQ(left, 0);
    ASSERT_GE(steps_at.size(), 2u);
    std::vector<std::uint64_t> gaps(steps_at.size());
    std::adjacent_difference(steps_at.begin(), steps_at.end(), gaps.begin());
    gaps.erase(gaps.begin());
    EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), 2 * second_100ns) << ::testing::PrintToString(gaps);
    EXPECT_EQ(errors_.str(), "");
}

// A second client raises the retention back to 30 days while the trim to one day is under
// way: the rounds after it keep what is left, and one round answers both clients.
TEST_F(StorageLoopTest, ARetentionRaisedWhileALowerOneIsMadeHoldsForTheRestAndBothAreAnswered) {
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, 30000);
    }
    HistoryStore client(database_, StoreOpenMode::reader);
    const auto ask = [&](std::uint32_t days) {
        client.set_retention_days(days);
        return access_.trims().ask();
    };
    std::stop_source answered;
    answered.request_stop();
    const auto made = [&](std::optional<std::uint64_t> ticket) {
        return ticket && access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed;
    };
    std::optional<std::uint64_t> lower;
    std::optional<std::uint64_t> higher;
    std::int64_t left_at_higher = 0;
    RecordingCollector collector;
    collector.on_snapshot = [&] {
        const std::int64_t left = client.query_int64("SELECT count(*) FROM network_flow;");
        if (lower && !higher && left < 30000) {
            EXPECT_FALSE(made(lower));
            higher = ask(30);
            left_at_higher = left;
        }
    };
    on_slice_ = [&] {
        if (slices_ == 5) {
            lower = ask(1);
            tick_100ns_ = 4 * second_100ns / 10;  // a round sees a few looks
        } else if (made(lower) || made(higher)) {
            stop_.request_stop();
        }
    };

    run(collector);

    ASSERT_TRUE(higher);
    EXPECT_TRUE(made(lower));
    EXPECT_TRUE(made(higher));
    EXPECT_GT(left_at_higher, 0);
    EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), static_cast<std::size_t>(left_at_higher));
    EXPECT_EQ(access_.condition().retention_days, 30u);
}

// Another program takes the write lock as a step begins, and the agent is asked to stop while
// the step waits for it: the wait ends at its next look, with nothing to report, while the
// other program still holds the lock.
TEST_F(StorageLoopTest, AStopWhileAStepWaitsForAnotherProgramsLockEndsTheWaitAtOnce) {
    RecordingCollector collector;
    std::optional<testing::WriteLock> lock;
    collector.on_snapshot = [&] {
        if (collector.storage_flags.size() == 1) {
            lock.emplace(database_);
        }
    };
    on_slice_ = [&] {
        // The second condition is only a guard against a wait that never looks.
        if (lock_slices_ == 3 || !errors_.str().empty()) {
            stop_.request_stop();
        }
    };

    run(collector);

    ASSERT_TRUE(lock && lock->locked());
    EXPECT_EQ(lock_slices_, 3u);
    EXPECT_EQ(errors_.str(), "");
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(collector.storage_flags, std::vector<bool>{true});
}

// As the agent starts after a kill, another connection reads the long log the kill left into
// its index (here: one that keeps the database to itself meanwhile), and every read of the
// storage thread's first open meets its lock: the open waits that out as any statement waits
// for a lock, so the storage starts without a failure. A lock that outlasts the wait costs one
// failure, and the open, which checks the file, is tried again a second later: the outage lasts
// that second, not the five and more that a checked reopen waits after other failures.
TEST_F(StorageLoopTest, TheFirstOpenWaitsOutAnotherConnectionReadingALongLogIntoItsIndex) {
    const struct {
        const char* name;
        bool outlasts_the_wait;
    } cases[] = {{"a passing lock", false}, {"a lock that outlasts the wait", true}};
    for (const auto& [name, outlasts_the_wait] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(database_.parent_path());
        persist_earlier_flows(database_);
        std::optional<testing::ExclusiveHold> hold(std::in_place, database_);
        ASSERT_TRUE(hold->holding());
        errors_.str("");
        log_.clear();
        lock_slices_ = 0;
        stop_ = std::stop_source();
        RecordingCollector collector;
        collector.on_snapshot = [&] { stop_.request_stop(); };
        on_slice_ = [&] {
            // Once the failure is reported, the lock goes in either case.
            if (hold && ((lock_slices_ >= 1 && !outlasts_the_wait) || !errors_.str().empty())) {
                hold.reset();
            }
        };

        run(collector);

        EXPECT_GE(lock_slices_, 1u) << "the open never waited for the lock";
        HistoryStore store(database_, StoreOpenMode::reader);
        const std::int64_t gaps =
            store.query_int64("SELECT count(*) FROM collection_gap WHERE reason='storageUnavailable';");
        if (!outlasts_the_wait) {
            EXPECT_EQ(errors_.str(), "");
            EXPECT_TRUE(log_.empty());
            EXPECT_EQ(collector.storage_flags, std::vector<bool>{true});
            EXPECT_EQ(gaps, 0);
            continue;
        }
        EXPECT_EQ(collector.storage_flags, (std::vector<bool>{false, true}));
        EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-001 sqlite3_prepare_v2 failed: database is locked"});
        ASSERT_EQ(gaps, 1);
        EXPECT_EQ(store.query_int64("SELECT recovered_utc_100ns-started_utc_100ns FROM collection_gap WHERE "
                                    "reason='storageUnavailable';"),
                  static_cast<std::int64_t>(storage_locked_probe_pause_slices * pause_slice.count() * 10000));
    }
}

// Another program holds the write lock for a while in the middle of a client's long trim: the
// step that meets it fails, and once the lock has gone the history is opened again within a
// second or two and stored into before any more of the trim, whose rest goes on in rounds with
// a persistence step after each: the storage is plain again at once, not after the whole trim.
TEST_F(StorageLoopTest, APassingLockDuringAClientsTrimLeavesTheRestOfItToRoundsWithStepsBetween) {
    constexpr std::int64_t old_flows = 30000;   // many batches
    constexpr std::size_t steps_at_most = 100;  // only a safety net against rounds that get nowhere
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, static_cast<int>(old_flows));
    }
    HistoryStore client(database_, StoreOpenMode::reader);
    std::optional<testing::WriteLock> lock;
    bool asked = false;
    std::optional<std::uint64_t> released_at;          // clock
    std::optional<std::uint64_t> first_step_after_at;  // clock
    std::int64_t left_at_release = 0;
    std::vector<std::int64_t> left_at_steps_after;  // old flows left as each step after the lock began
    RecordingCollector collector;
    collector.on_snapshot = [&] {
        if (!asked) {
            return;
        }
        const std::int64_t left = client.query_int64("SELECT count(*) FROM network_flow;");
        if (!lock && !released_at && left < old_flows) {
            lock.emplace(database_);
        } else if (released_at) {
            first_step_after_at = first_step_after_at.value_or(now_);
            left_at_steps_after.push_back(left);
            if (left == 0 || left_at_steps_after.size() == steps_at_most) {
                stop_.request_stop();
            }
        }
    };
    on_slice_ = [&] {
        if (slices_ == 5) {
            client.set_retention_days(1);
            access_.trims().ask();
            asked = true;
            tick_100ns_ = 4 * second_100ns / 10;  // a round sees a few looks
        } else if (lock && !collector.storage_flags.empty() && !collector.storage_flags.back()) {
            lock.reset();
            released_at = now_;
            left_at_release = client.query_int64("SELECT count(*) FROM network_flow;");
        }
    };

    run(collector);

    ASSERT_TRUE(released_at);
    ASSERT_TRUE(first_step_after_at);
    EXPECT_LE(*first_step_after_at - *released_at, 2 * second_100ns);
    ASSERT_FALSE(left_at_steps_after.empty());
    EXPECT_EQ(left_at_steps_after.front(), left_at_release) << "a round of the trim came before the first step";
    EXPECT_EQ(left_at_steps_after.back(), 0);
    EXPECT_TRUE(std::is_sorted(left_at_steps_after.rbegin(), left_at_steps_after.rend()));
    const auto failed = std::count(collector.storage_flags.begin(), collector.storage_flags.end(), false);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(collector.storage_flags.back());
    EXPECT_EQ(access_.condition().failure, "");
}

// A stop ended a client's trim, and the next start finds the lower retention stored with the
// old flows still there: the open's retention goes on in rounds with a persistence step after
// each, so the new run stores what happens from its first step on.
TEST_F(StorageLoopTest, ATrimAStopLeftGoesOnInRoundsWithStepsBetweenAtTheNextStart) {
    constexpr std::int64_t old_flows = 30000;
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, static_cast<int>(old_flows));
        store.set_retention_days(1);
    }
    HistoryStore client(database_, StoreOpenMode::reader);
    std::vector<std::int64_t> left_at_steps;
    RecordingCollector collector;
    collector.on_snapshot = [&] {
        left_at_steps.push_back(client.query_int64("SELECT count(*) FROM network_flow;"));
        if (left_at_steps.back() == 0 || left_at_steps.size() == 100) {
            stop_.request_stop();
        }
    };
    tick_100ns_ = 4 * second_100ns / 10;  // a round sees a few looks

    run(collector);

    ASSERT_GE(left_at_steps.size(), 2u);
    EXPECT_GT(left_at_steps.front(), 0) << "the trim was made whole before the first step";
    EXPECT_EQ(left_at_steps.back(), 0);
    EXPECT_TRUE(std::is_sorted(left_at_steps.rbegin(), left_at_steps.rend()));
    EXPECT_EQ(errors_.str(), "");
}

// Another program holds a read snapshot from before a client's long trim: no checkpoint can
// copy what the trim commits after it, so once the log is long the trim adds no batch to it
// until that reader lets go, and the status says so meanwhile. The persistence steps go on at
// the pace of the rounds all the while, so nothing collected waits for the reader: the log stays within
// the limit, a batch and what those steps add. Once the reader lets go the trim goes on to its
// end; a stop while it waits ends the loop.
TEST_F(StorageLoopTest, AnotherProgramsReaderDuringAClientsTrimPausesOnlyTheTrim) {
    const std::filesystem::path log = database_.parent_path() / L"vantrel.db-wal";
    constexpr std::size_t held_for_slices = 5 * storage_step_pause_slices;
    const struct {
        bool stop_while_held;
        int old_flows;  // without the wait, the first case's trim grows the log to about four limits
    } cases[] = {{false, 200000}, {true, 60000}};
    for (const auto& [stop_while_held, old_flows] : cases) {
        SCOPED_TRACE(stop_while_held ? "stopped while held" : "reader lets go");
        std::filesystem::remove_all(database_.parent_path());
        {
            HistoryStore store(database_, StoreOpenMode::writer);
            testing::add_old_flows(store, old_flows);
        }
        HistoryStore client(database_, StoreOpenMode::reader);
        std::optional<testing::ReadSnapshot> reader;
        std::optional<std::uint64_t> ticket;
        std::size_t held_slices = 0;
        std::size_t steps_while_held = 0;
        std::uintmax_t largest_log = 0;
        std::stop_source answered;
        answered.request_stop();
        const auto measure_log = [&] {
            std::error_code ignored;
            if (reader) {
                largest_log = std::max(largest_log, std::filesystem::file_size(log, ignored));
            }
        };
        RecordingCollector collector;
        collector.on_snapshot = [&] {
            measure_log();
            if (!access_.condition().trim_held.empty()) {
                ++steps_while_held;
            }
        };
        stop_ = std::stop_source();
        slices_ = 0;
        on_slice_ = [&] {
            measure_log();
            if (slices_ == 5) {
                reader.emplace(database_);
                client.set_retention_days(1);
                ticket = access_.trims().ask();
            } else if (!access_.condition().trim_held.empty()) {
                ++held_slices;
                if (stop_while_held) {
                    stop_.request_stop();
                } else if (held_slices == held_for_slices) {
                    reader.reset();
                }
            } else if (ticket &&
                       access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed) {
                stop_.request_stop();
            } else if (slices_ == 100000) {
                stop_.request_stop();  // only a safety net against a trim that never ends
            }
        };

        run(collector);

        EXPECT_GE(held_slices, 1u) << "the trim never waited for the reader";
        EXPECT_LE(largest_log, 2 * long_log_bytes);
        EXPECT_EQ(errors_.str(), "");
        EXPECT_TRUE(access_.condition().trim_held.empty());
        if (!stop_while_held) {
            EXPECT_EQ(held_slices, held_for_slices);
            // A step after every round, a second apart while the reader holds the log.
            EXPECT_GE(steps_while_held, held_for_slices / storage_held_trim_pause_slices);
            EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), 0u);
        }
    }
}

// Another connection reads during a client's long trim for a moment only, as a one-statement
// query or a policy write does, and is still at it as a round finds the log long: the round is
// patient with it, goes on once it let go, and the status never says that the trim waits for a
// reader, as none keeps its snapshot.
TEST_F(StorageLoopTest, AReaderOfAMomentDuringAClientsTrimNeverHoldsIt) {
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, 60000);  // enough for a long log
    }
    HistoryStore client(database_, StoreOpenMode::reader);
    std::optional<testing::ReadSnapshot> reader;
    std::optional<std::uint64_t> ticket;
    bool made = false;
    bool held = false;
    std::stop_source answered;
    answered.request_stop();
    on_slice_ = [&] {
        held = held || !access_.condition().trim_held.empty();
        if (slices_ == 5) {
            reader.emplace(database_);
            client.set_retention_days(1);
            ticket = access_.trims().ask();
        } else if (lock_slices_ >= 1) {
            reader.reset();
        }
        if (ticket && access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed) {
            made = true;
        }
        if (made || held || slices_ == 100000) {  // the last two only as a safety net
            stop_.request_stop();
        }
    };
    RecordingCollector collector;
    collector.on_snapshot = [&] { held = held || !access_.condition().trim_held.empty(); };

    run(collector);

    EXPECT_GE(lock_slices_, 1u) << "the log was never found held";
    EXPECT_FALSE(held) << "the status said the trim waits for a reader";
    EXPECT_TRUE(made);
    EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), 0u);
    EXPECT_EQ(errors_.str(), "");
}

// A second client clears while the first client's clear is in its last round, past the old
// flows: its own instant outlives the first clear's end, and its answer comes once the rows
// that ended between the two requests are gone too.
TEST_F(StorageLoopTest, AClearAskedDuringAnothersLastRoundIsMadeBeforeItsClientIsAnswered) {
    {
        HistoryStore store(database_, StoreOpenMode::writer);
        testing::add_old_flows(store, 30000);
    }
    HistoryStore client(database_, StoreOpenMode::reader);
    const auto clear = [&] {
        client.record_clear();
        return access_.trims().ask();
    };
    std::stop_source answered;
    answered.request_stop();
    const auto made = [&](std::optional<std::uint64_t> ticket) {
        return ticket && access_.trims().wait(*ticket, answered.get_token()) == HistoryTrims::Outcome::trimmed;
    };
    constexpr const char* ended_between = "SELECT count(*) FROM network_flow WHERE id=1000000;";
    constexpr const char* recovered_between = "SELECT count(*) FROM collection_gap WHERE reason='between';";
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> second;
    on_clock_ = [&] {
        if (!first || second || client.query_int64("SELECT count(*) FROM network_flow;") != 0) {
            return;
        }
        const std::string ended = std::to_string(precise_system_time_utc_100ns());
        client.exec(
            "INSERT INTO network_flow(id,process_instance_id,application_id,protocol,started_utc_100ns,"
            "ended_utc_100ns,bytes_sent,bytes_received,confidence) VALUES(1000000,1,1,6," +
            ended + "," + ended + ",1,1,1);INSERT INTO collection_gap(reason,started_utc_100ns,recovered_utc_100ns) " +
            "VALUES('between'," + ended + "," + ended + ");");
        second = clear();
    };
    std::optional<std::size_t> remaining_when_answered;
    RecordingCollector collector;
    on_slice_ = [&] {
        if (slices_ == 5) {
            first = clear();
        } else if (made(second)) {
            remaining_when_answered = count(ended_between) + count(recovered_between);
            stop_.request_stop();
        }
    };

    run(collector);

    ASSERT_TRUE(second) << "the first clear never came past the old flows";
    EXPECT_TRUE(made(first));
    ASSERT_TRUE(remaining_when_answered);
    EXPECT_EQ(*remaining_when_answered, 0u) << "the second client was answered before its clear was made";
    EXPECT_EQ(count("SELECT count(*) FROM product_setting WHERE key='historyClearBefore';"), 0u);
    EXPECT_EQ(errors_.str(), "");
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

    std::istringstream lines(errors_.str());
    std::vector<std::string> failures;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.rfind("Storage unavailable: ", 0), 0u) << line;
        failures.push_back(line.substr(21));
    }
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[1], failures[0]);
    EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-001 " + failures[0]});
    EXPECT_EQ(through_recovery(collector.storage_flags), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(access_.condition().failure, "");
    // Three failures, the pause doubling after each from five seconds: the reopen came
    // 5 + 10 + 20 seconds after the first.
    HistoryStore store(database_, StoreOpenMode::reader);
    EXPECT_EQ(store.query_text("SELECT group_concat(started_utc_100ns||' '||recovered_utc_100ns) FROM collection_gap "
                               "WHERE reason='storageUnavailable';"),
              std::to_string(start_) + " " + std::to_string(start_ + 35 * second_100ns));
}

// A database that a newer build wrote while the agent ran (the start refuses one it finds
// first): the storage thread keeps away from it and says why, in the log and to readers.
TEST_F(StorageLoopTest, NewerSchemaFoundByTheStorageThreadIsToldInTheLogAndToReaders) {
    HistoryStore(database_, StoreOpenMode::writer).exec("PRAGMA user_version=99;");
    RecordingCollector collector;
    on_slice_ = [&] {
        if (slices_ == 200) {
            stop_.request_stop();
        }
    };

    run(collector);

    EXPECT_EQ(log_, std::vector<std::string>{"VANTREL-DB-001 Database schema is newer than this Vantrel build"});
    EXPECT_EQ(access_.condition().failure, "Database schema is newer than this Vantrel build");
    EXPECT_TRUE(set_aside_files(database_.parent_path()).empty());
}

// A policy coordinator at work beside the storage thread, over a recorded filtering
// engine, sharing the storage thread's access to the database.
class StorageLoopBesideCoordinatorTest : public StorageLoopTest {
protected:
    void SetUp() override {
        access_.check_passed();  // by an earlier open of this run: the policies are restored at once
        coordinator_.restore();
        collector_.held.flows = closed_flows(start_ - 60 * second_100ns, 300);
    }

    testing::RecordingWfpApi api_;
    testing::FakeImagePathResolver resolver_;
    NetworkPolicyCoordinator coordinator_{database_, api_, resolver_, [this] { return now_; }, &access_};
    RecordingCollector collector_;
};

// The damage is met by a persistence step; the reopen finds it, and the file goes aside
// once, with no connection of the agent's keeping it in place, even while the policy
// coordinator is in use; the new database then takes the steps. A minute later nothing was
// copied or moved again.
TEST_F(StorageLoopBesideCoordinatorTest, DamageMetWhileRunningIsSetAsideOnceAndTheNewDatabaseServes) {
    constexpr std::size_t damaged_at = 3 * storage_step_pause_slices;  // after three steps
    const testing::AgentLogMark log_mark;                              // the store's own line on the salvage
    std::size_t flows_after = 0;
    std::uint64_t damaged_utc_100ns = 0;  // by the system's clock, which the salvage's report keeps
    on_slice_ = [&] {
        try {
            coordinator_.list();  // between the storage thread's steps, as the query thread may
        } catch (const StoreError&) {
            // The damaged file, until it has gone aside.
        }
        if (slices_ == damaged_at) {
            damage_second_half(database_);
            damaged_utc_100ns = precise_system_time_utc_100ns();
        }
        if (slices_ == damaged_at + 700) {  // 70 s later
            try {
                flows_after = count("SELECT count(*) FROM network_flow;");
            } catch (const StoreError&) {
                // Still the damaged file.
            }
            stop_.request_stop();
        }
    };

    run(collector_);

    const std::vector<std::wstring> set_aside = set_aside_files(database_.parent_path());
    ASSERT_FALSE(set_aside.empty());
    for (const std::wstring& name : set_aside) {
        EXPECT_TRUE(name == set_aside[0] || name == set_aside[0] + L"-wal" || name == set_aside[0] + L"-shm")
            << std::filesystem::path(name).string();
    }
    EXPECT_FALSE(std::filesystem::exists(database_.parent_path() / L"vantrel.db.recovered"));
    EXPECT_EQ(line_count(errors_.str()), 1u) << errors_.str();
    EXPECT_EQ(lines_starting(log_, "VANTREL-DB-001 "), 1u);
    EXPECT_EQ(lines_starting(log_, "The history is being prepared: setting the damaged database aside"), 1u);
    const HistoryCondition condition = access_.condition();
    ASSERT_TRUE(condition.salvage);
    EXPECT_EQ(condition.salvage->backup, database_.parent_path() / set_aside[0]);
    const std::string logged = log_mark.logged_since();
    const std::string salvage_line =
        "History database damaged; set aside as " + sqlite_file_name(condition.salvage->backup);
    EXPECT_NE(logged.find(salvage_line), std::string::npos) << logged;
    EXPECT_EQ(logged.find(salvage_line), logged.rfind(salvage_line)) << logged;
    EXPECT_GE(condition.salvage->completed_utc_100ns, damaged_utc_100ns);
    EXPECT_EQ(condition.failure, "");
    EXPECT_EQ(condition.preparation, "");
    EXPECT_GE(flows_after, 300u);
    // A step every two seconds since the salvage.
    const auto failure = std::find(collector_.storage_flags.begin(), collector_.storage_flags.end(), false);
    ASSERT_NE(failure, collector_.storage_flags.end());
    EXPECT_GE(std::count(failure + 1, collector_.storage_flags.end(), true), 30);
    EXPECT_EQ(std::count(failure + 1, collector_.storage_flags.end(), false), 0);
}

// A program of the user's holds the damaged file without letting it be renamed: the loop
// tries again after 5, 10, 20 and 40 s, says why once in the log and every time to its
// readers, and sets the file aside once the program lets go.
TEST_F(StorageLoopBesideCoordinatorTest, SetAsideThatFailsBacksOffSaysWhyOnceAndSucceedsOnceTheFileIsFree) {
    {
        CollectorSnapshot snapshot;
        HistoryStore store(database_, StoreOpenMode::writer);
        HistoryWriter writer(store);
        persist_snapshot_step(collector_, writer, catalog_, snapshot, [this] { return now_; });
    }
    damage_second_half(database_);
    UniqueFileHandle holder(CreateFileW(database_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    std::vector<std::size_t> failed_at;  // slices
    std::string reason;
    on_slice_ = [&] {
        if (line_count(errors_.str()) > failed_at.size()) {
            failed_at.push_back(slices_ - 1);
            reason = access_.condition().failure;
        }
        if (slices_ == 1200) {  // two minutes
            holder.reset();
        }
        if ((!collector_.storage_flags.empty() && collector_.storage_flags.back()) || slices_ == 6000) {
            stop_.request_stop();
        }
    };

    run(collector_);

    // Failed at once, then after pauses of 5, 10, 20 and 40 s; the attempt after a pause of
    // 80 s found the file free.
    EXPECT_EQ(failed_at, (std::vector<std::size_t>{0, 50, 150, 350, 750}));
    EXPECT_EQ(lines_starting(log_, "VANTREL-DB-001 "), 1u);
    ASSERT_EQ(lines_starting(log_, "VANTREL-DB-001 filesystem error: rename"), 1u) << log_.at(0);
    EXPECT_NE(reason.find("rename"), std::string::npos) << reason;
    EXPECT_EQ(set_aside_files(database_.parent_path()).size(), 3u);  // the file with its "-wal" and "-shm"
    EXPECT_EQ(access_.condition().failure, "");
    EXPECT_TRUE(access_.condition().salvage);
}

// A salvage to finish at the agent's next start: a history of 300 flows and a block of the
// browser that the run before recorded as enforced (it was killed with the block in place),
// damaged where every row stays readable, and a first start stopped as the carry-over
// began, so that the new file holds the schema and none of the rows yet.
class StorageLoopResumingASalvageTest : public StorageLoopBesideCoordinatorTest {
protected:
    void SetUp() override {
        persist_earlier_flows(database_);
        {
            testing::RecordingWfpApi api;
            NetworkPolicyCoordinator earlier(database_, api, resolver_, [this] { return now_; });
            earlier.restore();
            NetworkPolicyDefinition block;
            block.policy_id = "block-browser";
            block.application_key = "file:c:\\apps\\browser.exe";
            block.image_paths = {"c:\\apps\\browser.exe"};
            ASSERT_EQ(earlier.enable(block).error_code, "");
        }
        HistoryStore(database_, StoreOpenMode::reader).exec("UPDATE network_policy SET enforcement_state=1;");
        damage_table(database_, "ix_network_flow_ended");

        HistoryAccess first_start;
        RecordingCollector collector;
        std::stop_source stop;
        BackgroundLoopContext stopping = context();
        stopping.log = [&](std::string_view line) {
            if (line.starts_with(carrying_over_line)) {
                stop.request_stop();
            }
        };
        run_storage_loop(collector, catalog_, stop.get_token(), database_, first_start, stopping);
        ASSERT_TRUE(stop.stop_requested());
    }

    NetworkPolicy stored_block() {
        HistoryStore store(database_, StoreOpenMode::reader);
        const std::optional<NetworkPolicy> policy = NetworkPolicyStore(store).find("block-browser");
        EXPECT_TRUE(policy);
        return policy.value_or(NetworkPolicy{});
    }

    static constexpr std::string_view carrying_over_line =
        "The history is being prepared: carrying over what the damaged database held";
};

// The agent starts again: its restore comes before the storage thread has carried the block
// over. It reads the block from the salvage's copy, not from the half-carried file (which
// holds none of the rows yet), and applies it at once, so the block that the run before left
// shown as enforced is in force again before anyone asks; the carried row takes this run's
// record once the carry-over has ended.
TEST_F(StorageLoopResumingASalvageTest, TheRestoreAppliesTheBlockFromTheCopyAndRecordsItOnceCarried) {
    access_.await_first_open();  // as the live agent does before its threads start
    now_ += 1000;
    coordinator_.restore();
    EXPECT_FALSE(api_.filters.empty());
    const std::vector<NetworkPolicy> restored = coordinator_.list();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].enforcement_state, EnforcementState::enforced);
    EXPECT_EQ(restored[0].last_attempt_utc_100ns, now_);
    on_slice_ = [&] {
        if (!collector_.storage_flags.empty() && collector_.storage_flags.back()) {
            coordinator_.reconcile();  // the policy thread's next repair
            stop_.request_stop();
        }
    };

    run(collector_);

    EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), 300u);
    EXPECT_EQ(stored_block(), restored[0]);
}

// The carry-over fails on a lock another program holds on the new file, and the storage
// thread waits to try again. Meanwhile the lock goes, and a client lowers the retention to a
// day and lifts the block: both are refused as the history being prepared, so the carry-over
// has nothing to undo: every row and the block are there, the retention as it was.
TEST_F(StorageLoopResumingASalvageTest, APassingFailureDuringTheCarryOverKeepsClientsOutUntilItEnds) {
    std::optional<HistoryStore> lock_holder;
    bool locked = false;
    BackgroundLoopContext locking = context();
    locking.log = [&](std::string_view line) {
        log_.emplace_back(line);
        if (line.starts_with(carrying_over_line) && !std::exchange(locked, true)) {
            lock_holder.emplace(database_, StoreOpenMode::reader);
            lock_holder->exec("BEGIN IMMEDIATE;");
        }
    };
    std::optional<std::string> retention_refusal;
    std::optional<std::string> disable_refusal;
    on_slice_ = [&] {
        if (lock_holder && !disable_refusal && !errors_.str().empty()) {
            // The lock is gone while the storage thread waits to try again. As the query service
            // does for a retention change, and for lifting a block:
            lock_holder.reset();
            try {
                const HistoryAccess::Lease lease = access_.lease();
                HistoryStore(database_, StoreOpenMode::reader).set_retention_days(1);
                retention_refusal = "";
            } catch (const HistoryPreparingError& error) {
                retention_refusal = error.what();
            }
            try {
                disable_refusal = coordinator_.disable("block-browser").error_code;
            } catch (const HistoryPreparingError& error) {
                disable_refusal = error.what();
            }
        }
        if (!collector_.storage_flags.empty() && collector_.storage_flags.back()) {
            stop_.request_stop();
        }
    };

    run_storage_loop(collector_, catalog_, stop_.get_token(), database_, access_, locking);

    EXPECT_EQ(lines_starting(log_, "VANTREL-DB-001 SQLite statement failed: database is locked"), 1u) << errors_.str();
    EXPECT_EQ(retention_refusal, std::string(carrying_over_line));
    EXPECT_EQ(disable_refusal, std::string(carrying_over_line));
    EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), 300u);
    EXPECT_EQ(HistoryStore(database_, StoreOpenMode::reader).retention_days(), 30u);
    const NetworkPolicy block = stored_block();
    EXPECT_TRUE(block.desired_state);
    ASSERT_TRUE(access_.condition().salvage);
    EXPECT_EQ(access_.condition().salvage->rows_left_out, 0u);
}

// Damage that the storage thread's own steps never meet (a step with no flows reads no page
// of the flows) is found once a reader tells of it: the file is checked again and set aside once, and the new database
// takes the steps.
TEST_F(StorageLoopTest, DamageAReaderMeetsIsCheckedAgainAndSetAsideOnce) {
    RecordingCollector collector;
    collector.held.flows = closed_flows(start_ - 60 * second_100ns, 300);
    constexpr std::size_t damaged_at = 3 * storage_step_pause_slices;
    std::size_t readers_failed = 0;
    on_slice_ = [&] {
        if (slices_ == damaged_at) {
            collector.held.flows.clear();
            damage_table(database_, "network_flow");
        }
        if (slices_ > damaged_at && readers_failed == 0) {
            try {
                count("SELECT sum(bytes_sent) FROM network_flow;");
            } catch (const StoreError& error) {
                access_.damage_seen(error);
                ++readers_failed;
            }
        }
        if (slices_ == damaged_at + 600) {
            stop_.request_stop();
        }
    };

    run(collector);

    ASSERT_EQ(readers_failed, 1u);
    EXPECT_EQ(set_aside_files(database_.parent_path()).size(), 3u);  // the file with its "-wal" and "-shm"
    ASSERT_EQ(lines_starting(log_, "VANTREL-DB-001 "), 1u);
    EXPECT_EQ(log_[0], "VANTREL-DB-001 PRAGMA quick_check failed: database disk image is malformed");
    EXPECT_TRUE(access_.condition().salvage);
    EXPECT_EQ(access_.condition().failure, "");
    EXPECT_TRUE(collector.storage_flags.back());
}

// A history of which nothing can be read (its first page lost) is set aside at the first open:
// the readers' salvage says its rows could not be read, in SQLite's words, rather than that
// none were carried over or left out; the new database takes the steps.
TEST_F(StorageLoopTest, UnreadableHistoryIsToldToReadersAsUnreadableWithTheReason) {
    persist_earlier_flows(database_);
    overwrite_pages(database_, 1, 1);
    RecordingCollector collector;
    on_slice_ = [&] {
        if (!collector.storage_flags.empty()) {
            stop_.request_stop();
        }
    };

    run(collector);

    const HistoryCondition condition = access_.condition();
    ASSERT_TRUE(condition.salvage);
    EXPECT_TRUE(condition.salvage->rows_unreadable);
    EXPECT_EQ(condition.salvage->failure, "SQLite recovery failed: file is not a database");
    EXPECT_EQ(condition.salvage->rows_carried, 0u);
    EXPECT_EQ(condition.salvage->backup.parent_path(), database_.parent_path());
    EXPECT_EQ(condition.failure, "");
    EXPECT_EQ(collector.storage_flags, std::vector<bool>{true});
}

// A stop asked as the salvage's read-out or carry-over begins, or once the rollups are partly
// summed again, ends the loop at once: on the still clock not one slice of a pause passes
// after it, and nothing was persisted. The agent's next start (a new run with new readers'
// access) finishes the salvage with every row and tells its readers of it, also when it
// ended before the stop: the report comes from the database.
TEST_F(StorageLoopTest, AStopAtEachStageOfASalvageEndsTheLoopAtOnceAndTheNextStartFinishesAndReportsIt) {
    const std::filesystem::path damaged = folder_.path() / L"damaged.db";
    persist_earlier_flows(damaged);
    damage_table(damaged, "ix_network_flow_ended");  // every row stays readable
    // Until its first persistence step: the report the readers have then.
    const auto run_to_the_first_step = [&](HistoryAccess& access) {
        RecordingCollector collector;
        std::stop_source stop;
        on_slice_ = [&] {
            if (!collector.storage_flags.empty()) {
                stop.request_stop();
            }
        };
        run_storage_loop(collector, catalog_, stop.get_token(), database_, access, context());
        on_slice_ = [] {};
        EXPECT_EQ(collector.storage_flags, std::vector<bool>{true});
        return access.condition().salvage;
    };
    const auto fresh_copy = [&] {
        std::filesystem::remove_all(database_.parent_path());
        std::filesystem::create_directories(database_.parent_path());
        std::filesystem::copy_file(damaged, database_);
    };
    fresh_copy();
    HistoryAccess uninterrupted;
    const std::optional<SalvageReport> expected = run_to_the_first_step(uninterrupted);
    ASSERT_TRUE(expected);
    ASSERT_GT(expected->rows_carried, 300u);
    const struct {
        const char* stage;
        std::string line;  // the log line the stop comes with
    } cases[] = {
        {"the read-out", "The history is being prepared: setting the damaged database aside"},
        {"the carry-over", "The history is being prepared: carrying over what the damaged database held"},
        {"the rebuild, partly done", "The history is being prepared: rebuilding summaries (9"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stage);
        fresh_copy();
        RecordingCollector collector;
        std::optional<std::size_t> stopped_at;  // slices
        std::stop_source stop;
        BackgroundLoopContext stopping = context();
        stopping.log = [&](std::string_view line) {
            if (line.starts_with(test.line)) {
                stopped_at = slices_;
                stop.request_stop();
            }
        };
        HistoryAccess first_start;

        run_storage_loop(collector, catalog_, stop.get_token(), database_, first_start, stopping);

        ASSERT_TRUE(stopped_at);
        EXPECT_EQ(slices_, *stopped_at) << "no pause after the stop";
        EXPECT_TRUE(collector.storage_flags.empty());
        EXPECT_EQ(errors_.str(), "");

        HistoryAccess next_start;
        const std::optional<SalvageReport> reported = run_to_the_first_step(next_start);
        ASSERT_TRUE(reported);
        EXPECT_EQ(reported->rows_carried, expected->rows_carried);
        EXPECT_EQ(reported->rows_left_out, 0u);
        EXPECT_EQ(count("SELECT count(*) FROM network_flow;"), 300u);
        EXPECT_EQ(set_aside_files(database_.parent_path()).size(), 3u);
    }
}

// Another program holds the salvage's copy as the salvage ends, so that it cannot be deleted.
// A passing failure later (another connection's write lock) makes the storage thread reopen the
// history: the copy left beside it never keeps the reopen from working once the lock has gone.
TEST_F(StorageLoopTest, ACopyOutlivingItsSalvageNeverKeepsTheReopenFromWorking) {
    persist_earlier_flows(database_);
    damage_table(database_, "ix_network_flow_ended");  // every row stays readable
    const std::filesystem::path copy = database_.parent_path() / L"vantrel.db.recovered";
    std::optional<testing::HeldWithoutDeleteSharing> holder;
    BackgroundLoopContext holding = context();
    holding.log = [&](std::string_view line) {
        log_.emplace_back(line);
        if (line.starts_with("The history is being prepared: carrying over") && !holder) {
            holder.emplace(copy);
        }
    };
    RecordingCollector collector;
    std::optional<testing::WriteLock> lock;
    bool locked = false;
    on_slice_ = [&] {
        const std::vector<bool>& flags = collector.storage_flags;
        if (!locked && !flags.empty() && flags.back()) {
            lock.emplace(database_);
            locked = lock->locked();
        } else if (lock && !flags.back()) {
            lock.reset();
        } else if (!lock && locked && (flags.back() || std::count(flags.begin(), flags.end(), false) == 4)) {
            stop_.request_stop();
        }
    };

    run_storage_loop(collector, catalog_, stop_.get_token(), database_, access_, holding);

    ASSERT_TRUE(holder && holder->held());
    ASSERT_TRUE(locked);
    EXPECT_TRUE(std::filesystem::exists(copy)) << "still held";
    EXPECT_EQ(through_recovery(collector.storage_flags), (std::vector<bool>{true, false, true})) << errors_.str();
    EXPECT_EQ(access_.condition().failure, "");
}

// A disk that takes no more pages: SQLite's own words reach the log line and the readers'
// storage status, and the database is tried again every five seconds.
TEST_F(StorageLoopTest, FullDiskIsToldInSqlitesWordsToTheLogAndTheReaders) {
    { HistoryStore created(database_, StoreOpenMode::writer); }
    RecordingCollector collector;
    collector.held.flows = closed_flows(start_ - 60 * second_100ns, 300);
    const testing::FullDisk full;
    std::vector<std::size_t> failed_at;  // slices
    on_slice_ = [&] {
        if (line_count(errors_.str()) > failed_at.size()) {
            failed_at.push_back(slices_ - 1);
        }
        if (failed_at.size() == 3) {
            stop_.request_stop();
        }
    };

    run(collector);

    ASSERT_EQ(log_.size(), 1u);
    EXPECT_TRUE(log_[0].starts_with("VANTREL-DB-001 ")) << log_[0];
    EXPECT_TRUE(log_[0].ends_with(": database or disk is full")) << log_[0];
    const std::string failure = access_.condition().failure;
    EXPECT_TRUE(failure.ends_with(": database or disk is full")) << failure;
    EXPECT_EQ(failed_at, (std::vector<std::size_t>{0, 50, 100}));
    EXPECT_EQ(collector.storage_flags, (std::vector<bool>{false, false, false}));
}

// A disk that fills while the agent runs and has room again a minute later: the database is
// tried again every five seconds without reading the whole file, so the history is written
// again within ten seconds of the room coming back; the outage is one gap, from the first
// failure to the step that wrote again.
TEST_F(StorageLoopTest, WritingResumesWithinTenSecondsOfTheDiskHavingRoomAndTheOutageIsOneGap) {
    {
        // Room inside the file for the steps before the disk fills: its free pages.
        HistoryStore store(database_, StoreOpenMode::writer);
        store.exec("CREATE TABLE spare(bytes BLOB);INSERT INTO spare VALUES(zeroblob(16384));DROP TABLE spare;");
    }
    std::optional<testing::FullDisk> full(std::in_place);
    RecordingCollector collector;
    constexpr std::size_t filled_at = 5 * storage_step_pause_slices;  // after five steps
    constexpr std::size_t room_at = filled_at + 625;                  // a minute later, between two tries
    on_slice_ = [&] {
        if (slices_ == filled_at) {
            collector.held.flows = closed_flows(start_ - 60 * second_100ns, 3000);  // more than the free pages take
        }
        if (slices_ == room_at) {
            full.reset();
        }
        const bool wrote_again =
            slices_ > room_at && !collector.storage_flags.empty() && collector.storage_flags.back();
        if (wrote_again || slices_ == room_at + 6000) {
            stop_.request_stop();
        }
    };

    run(collector);

    const auto first_failure = std::find(collector.storage_flags.begin(), collector.storage_flags.end(), false);
    ASSERT_EQ(first_failure - collector.storage_flags.begin(), 5);
    ASSERT_TRUE(collector.storage_flags.back()) << "the history was not written again";
    EXPECT_EQ(count("SELECT count(*) FROM collection_gap WHERE reason='storageUnavailable';"), 1u);
    HistoryStore store(database_, StoreOpenMode::reader);
    const auto started =
        store.query_int64("SELECT started_utc_100ns FROM collection_gap WHERE reason='storageUnavailable';");
    const auto recovered =
        store.query_int64("SELECT recovered_utc_100ns FROM collection_gap WHERE reason='storageUnavailable';");
    EXPECT_EQ(static_cast<std::uint64_t>(started), start_ + filled_at * 1000000);
    const std::uint64_t room = start_ + room_at * 1000000;
    EXPECT_GT(static_cast<std::uint64_t>(recovered), room);
    EXPECT_LE(static_cast<std::uint64_t>(recovered), room + 10 * second_100ns);
    EXPECT_GE(count("SELECT count(*) FROM network_flow;"), 3000u);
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
    std::vector<std::size_t> flows_after_failure;  // one entry per failure
    on_slice_ = [&] {
        const std::string text = errors_.str();
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) == flows_after_failure.size()) {
            return;
        }
        flows_after_failure.push_back(pipeline.snapshot().flows.size());
        if (flows_after_failure.size() == 6) {
            stop_.request_stop();
        }
    };

    run(collector);

    // Persistence began failing at the loop's start and failed again after 5, 15, 35, 75 and
    // 155 s; only past 120 s of failure do records older than 120 s go.
    ASSERT_EQ(flows_after_failure.size(), 6u);
    EXPECT_EQ(flows_after_failure[4], 2u);
    EXPECT_EQ(flows_after_failure[5], 1u);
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
    EXPECT_EQ(log_.size(), 1u);
}

}  // namespace
}  // namespace vantrel
