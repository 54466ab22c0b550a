// Measures the storage thread's trim of a month of history to its last day, as a client's
// retention change from 30 days to 1 makes it: in rounds with a persistence step after each,
// on a copy of a history whose newest activity is now. Prints the trim's time, how far apart
// the steps came meanwhile (the age the newest health row reached) and the largest log. Not a
// test: it prints its figures.
//
//     vantrel_storage_trim_benchmark.exe <database>
//
// The database is the query benchmark's 30-day history moved to the present by
// vantrel_history_time_shift.exe; the copy lives in the folder "trim-work" beside it, removed
// at the end. The copy's first open checks it whole and brings its rollups up to date (tens of
// seconds), which the figures leave out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "agent/collection/persistable_collector.h"
#include "agent/host/storage_loop.h"
#include "agent/identity/system_time.h"
#include "agent/store/history_access.h"
#include "agent/store/history_store.h"
#include "support/largest_file_size.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A collector with nothing to store but its health, stamped at each step as the live agent's
// is, that notes when each step began. Its steps come from the storage thread.
class HealthOnlyCollector final : public PersistableCollector {
public:
    void snapshot(CollectorSnapshot& into) const override {
        into = CollectorSnapshot{};
        into.health.lastSnapshotUtc100ns = precise_system_time_utc_100ns();
        into.health.snapshotAvailable = true;
        const std::lock_guard lock(mutex_);
        steps_.push_back(Clock::now());
    }
    void prune(const CollectorSnapshot&, std::uint64_t) override {}
    void set_storage_available(bool available) noexcept override { available_.store(available); }

    // The steps that began from `from` on.
    std::vector<Clock::time_point> steps_since(Clock::time_point from) const {
        const std::lock_guard lock(mutex_);
        std::vector<Clock::time_point> since;
        std::copy_if(steps_.begin(), steps_.end(), std::back_inserter(since),
                     [from](Clock::time_point step) { return step >= from; });
        return since;
    }
    std::size_t steps() const {
        const std::lock_guard lock(mutex_);
        return steps_.size();
    }
    bool available() const noexcept { return available_.load(); }

private:
    mutable std::mutex mutex_;
    mutable std::vector<Clock::time_point> steps_;  // guarded by mutex_
    std::atomic<bool> available_{false};
};

// Waits, looking every 100 ms, until `done` says so.
template <typename Done>
void wait_until(Done done) {
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void measure_trim(const fs::path& source) {
    const fs::path work = source.parent_path() / L"trim-work";
    fs::remove_all(work);
    fs::create_directories(work / L"Data");
    const fs::path database = work / L"Data" / L"vantrel.db";
    std::printf("copying %ls (%llu MiB)...\n", source.c_str(),
                static_cast<unsigned long long>(fs::file_size(source) >> 20));
    std::fflush(stdout);
    for (const wchar_t* suffix : {L"", L"-wal"}) {
        const fs::path from = fs::path(source) += suffix;
        if (fs::exists(from)) {
            fs::copy_file(from, fs::path(database) += suffix);
        }
    }

    ApplicationDescriptorCatalog catalog(16, 16, {}, {});
    HealthOnlyCollector collector;
    HistoryAccess access;
    access.await_first_open();
    const Clock::time_point opened = Clock::now();
    std::jthread storage(
        [&](std::stop_token stop) { run_storage_loop(collector, catalog, std::move(stop), database, access); });
    // Ready once the open and its retention of 30 days are done and a step has persisted.
    wait_until(
        [&] { return collector.available() && access.condition().preparation.empty() && collector.steps() > 2; });
    std::printf("open, checked and stored into after %.1f s\n", seconds_between(opened, Clock::now()));

    const fs::path log = fs::path(database) += L"-wal";
    HistoryStore client(database, StoreOpenMode::reader);
    const std::int64_t flows_before = client.query_int64("SELECT count(*) FROM network_flow;");
    client.set_retention_days(1);
    const Clock::time_point asked = Clock::now();
    const std::uint64_t ticket = access.trims().ask();
    testing::LargestFileSize largest_log(log);
    std::stop_source never;
    const HistoryTrims::Outcome outcome = access.trims().wait(ticket, never.get_token());
    const Clock::time_point trimmed = Clock::now();
    const std::uintmax_t largest_log_bytes = largest_log.stop();
    storage.request_stop();
    storage.join();

    double longest_gap = seconds_between(asked, trimmed);
    const std::vector<Clock::time_point> steps = collector.steps_since(asked);
    if (!steps.empty()) {
        longest_gap = std::max(seconds_between(asked, steps.front()), seconds_between(steps.back(), trimmed));
        for (std::size_t index = 1; index < steps.size(); ++index) {
            longest_gap = std::max(longest_gap, seconds_between(steps[index - 1], steps[index]));
        }
    }
    std::printf("trim of 29 days (%s): %.1f s\n", outcome == HistoryTrims::Outcome::trimmed ? "made" : "not made",
                seconds_between(asked, trimmed));
    std::printf("  %lld flows before, %lld after\n", static_cast<long long>(flows_before),
                static_cast<long long>(client.query_int64("SELECT count(*) FROM network_flow;")));
    std::printf("  %zu persistence steps meanwhile; longest time without one %.1f s\n", steps.size(), longest_gap);
    std::printf("  largest log %llu MiB\n", static_cast<unsigned long long>(largest_log_bytes >> 20));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_storage_trim_benchmark.exe <database>\n");
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    try {
        measure_trim(source);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
    fs::remove_all(source.parent_path() / L"trim-work");
    return 0;
}
