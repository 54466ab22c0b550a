// Measures the storage thread's long work on large histories: the salvage of a damaged month
// (each stage's time, the carry-over's rows per second, the longest work between two looks
// at the stop in each stage), the history answers given while the rollups of three months
// (or of one, with "rebuild-30") are summed again (median, worst, and how many came within
// two seconds), and the first retention of a month on a three-month file (its time, the
// longest work between two looks at the stop, the largest log). Not a test: it prints its
// figures.
//
//     vantrel_store_salvage_benchmark.exe [folder] [salvage] [rebuild|rebuild-30] [retention]
//
// The synthetic histories are the query benchmark's (built once in the folder, by default
// that benchmark's); each part works on a copy of its own in the folder "salvage-work".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "agent/store/history_access.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_queries.h"
#include "agent/store/rows/synthetic_history.h"
#include "agent/store/salvage/salvage_read_out.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/store_transaction.h"
#include "support/largest_file_size.h"

namespace {

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t page_bytes = 4096;
constexpr std::uintmax_t damaged_pages = 256;  // 1 MiB in the middle of the file

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A copy of `database` in a work folder of its own (emptied first), as "vantrel.db".
fs::path working_copy(const fs::path& database, const fs::path& work) {
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path copy = work / L"vantrel.db";
    std::printf("copying %ls (%llu MiB)...\n", database.c_str(),
                static_cast<unsigned long long>(fs::file_size(database) >> 20));
    std::fflush(stdout);
    fs::copy_file(database, copy);
    return copy;
}

// Runs `sql` on the file through a plain connection of SQLite's, as another program would.
void plain_exec(const fs::path& database, const char* sql) {
    sqlite3* connection = nullptr;
    const std::string name = database.string();
    int result = sqlite3_open_v2(name.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK) {
        result = sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_close(connection);
    if (result != SQLITE_OK) {
        throw std::runtime_error(std::string("could not run ") + sql);
    }
}

// Overwrites pages in the middle of the file with a pattern SQLite cannot read, leaving its
// header and everything else as it was: the damage a failing disk leaves.
void damage_the_middle(const fs::path& database) {
    const std::uintmax_t pages = fs::file_size(database) / page_bytes;
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>((pages / 2) * page_bytes));
    file << std::string(static_cast<std::size_t>(damaged_pages * page_bytes), '\xa5');
}

// Where the time of one long piece of work went: each stage from its start to the next, and
// the longest work between two looks at the stop in each. The work looks whenever it asks
// whether to stop (on its own thread, or on the thread that watches SQLite's whole-file
// check), and whenever it reports a stage or its progress.
class StageClock {
public:
    void enter(const std::string& stage) {
        look();
        const std::lock_guard lock(mutex_);
        if (stages_.empty() || stages_.back().name != stage) {
            stages_.push_back({stage, Clock::now(), {}, {}});
        }
    }

    void look() {
        const std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (!stages_.empty() && now - last_look_ > stages_.back().longest_wait) {
            stages_.back().longest_wait = now - last_look_;
            stages_.back().longest_ended = now - stages_.back().start;
        }
        last_look_ = now;
    }

    // Ends the last stage and prints every stage.
    void print(Clock::time_point end) {
        look();
        for (std::size_t index = 0; index < stages_.size(); ++index) {
            const Clock::time_point stage_end = index + 1 < stages_.size() ? stages_[index + 1].start : end;
            std::printf("  %-44s %9.2f s, longest work between looks at the stop %8.3f s (ended %.1f s in)\n",
                        stages_[index].name.c_str(), seconds_between(stages_[index].start, stage_end),
                        std::chrono::duration<double>(stages_[index].longest_wait).count(),
                        std::chrono::duration<double>(stages_[index].longest_ended).count());
        }
    }

    // The time of the stage `name`, or 0.
    double seconds_of(const std::string& name, Clock::time_point end) const {
        for (std::size_t index = 0; index < stages_.size(); ++index) {
            if (stages_[index].name == name) {
                return seconds_between(stages_[index].start,
                                       index + 1 < stages_.size() ? stages_[index + 1].start : end);
            }
        }
        return 0;
    }

private:
    struct Stage {
        std::string name;
        Clock::time_point start;
        Clock::duration longest_wait;
        Clock::duration longest_ended;  // from the stage's start
    };
    std::mutex mutex_;  // guards the members below: the watch of the check looks from its own thread
    std::vector<Stage> stages_;
    Clock::time_point last_look_ = Clock::now();
};

// The storage thread's side of a writer's open: the stages go to the clock and, where the
// agent's readers wait for the history, to its access.
class MeasuredPreparation final : public StorePreparation {
public:
    MeasuredPreparation(StageClock& clock, HistoryAccess* access) : clock_(clock), access_(access) {}

    void progress(PreparationStage stage, std::optional<std::uint32_t>, bool alone) override {
        clock_.enter(preparation_text(stage, std::nullopt));
        if (access_ != nullptr) {
            access_->preparing(stage, std::nullopt, alone);
        }
    }
    void salvage_ended(const SalvageReport& report) override {
        clock_.look();
        salvaged = report;
    }

    std::optional<SalvageReport> salvaged;  // as the open told it

private:
    StageClock& clock_;
    HistoryAccess* access_;  // not owned; none where no reader waits
};

// The looks of long work at the stop, on the clock.
class MeasuredLook final : public StopLook {
public:
    explicit MeasuredLook(StageClock& clock) : clock_(clock) {}

    bool stop_requested() const noexcept override {
        clock_.look();
        return false;
    }

private:
    StageClock& clock_;
};

void measure_salvage(const fs::path& folder) {
    const fs::path database = working_copy(prepared_database(folder / L"30-days", Shape{30}), folder / L"salvage-work");
    damage_the_middle(database);
    std::printf("salvage of the 30-day history with %llu pages overwritten in its middle:\n",
                static_cast<unsigned long long>(damaged_pages));
    std::fflush(stdout);
    StageClock clock;
    MeasuredPreparation preparation(clock, nullptr);
    const MeasuredLook look(clock);
    const Clock::time_point start = Clock::now();
    std::optional<SalvageReport> salvaged;
    {
        HistoryStore store(database, StoreOpenMode::writer, {.stop = &look, .preparation = &preparation});
        salvaged = preparation.salvaged;
    }
    const Clock::time_point end = Clock::now();
    clock.print(end);
    std::printf("  end to end %.1f s\n", seconds_between(start, end));
    if (!salvaged) {
        std::printf("  the damage went unnoticed\n");
        return;
    }
    const double carrying = clock.seconds_of(preparation_text(PreparationStage::carrying_over, std::nullopt), end);
    std::printf("  %s\n", salvage_log_line(*salvaged).c_str());
    std::printf("  carried over %llu rows in %.1f s: %.0f rows per second\n",
                static_cast<unsigned long long>(salvaged->rows_carried), carrying,
                carrying > 0 ? static_cast<double>(salvaged->rows_carried) / carrying : 0.0);
    std::fflush(stdout);
}

// The times of history answers, by what else went on as each began and by request, and how
// many of them gave way to the storage thread's work (its budget spent, "historyPreparing").
constexpr int request_kinds = 3;  // as `answer_until` asks them

class AnswerTimes {
public:
    void add(const std::string& while_, int request, double seconds, bool gave_way) {
        Answers& answers = answers_[while_][request];
        answers.seconds.push_back(seconds);
        answers.gave_way += gave_way ? 1 : 0;
        answers.answered_in_time += !gave_way && seconds <= 2.0 ? 1 : 0;
    }
    void count_refusal() { ++refused_; }

    // Each kind of answer while each thing went on, and all of them but those alone.
    void print(const char* alone) {
        Answers all[request_kinds];
        for (auto& [while_, requests] : answers_) {
            for (int request = 0; request < request_kinds; ++request) {
                print_line(while_, request, requests[request]);
                if (while_ != alone) {
                    all[request].seconds.insert(all[request].seconds.end(), requests[request].seconds.begin(),
                                                requests[request].seconds.end());
                    all[request].gave_way += requests[request].gave_way;
                    all[request].answered_in_time += requests[request].answered_in_time;
                }
            }
        }
        for (int request = 0; request < request_kinds; ++request) {
            print_line("the writer's whole open", request, all[request]);
        }
        std::printf("  requests refused while the history was the storage thread's alone: %zu\n", refused_);
    }

private:
    struct Answers {
        std::vector<double> seconds;
        std::size_t gave_way = 0;
        std::size_t answered_in_time = 0;  // with a page, within two seconds
    };

    static void print_line(const std::string& while_, int request, Answers& answers) {
        const char* names[request_kinds] = {"busiest's last day", "quiet one's last day", "busiest's last 30 days"};
        std::vector<double>& times = answers.seconds;
        if (times.empty()) {
            return;
        }
        std::sort(times.begin(), times.end());
        std::printf(
            "  history answers (%s) while %s: %zu, median %.2f s, worst %.2f s, %zu gave way, %zu answered within 2 "
            "s\n",
            names[request], while_.c_str(), times.size(), times[times.size() / 2], times.back(), answers.gave_way,
            answers.answered_in_time);
    }

    std::map<std::string, Answers[request_kinds]> answers_;
    std::size_t refused_ = 0;
};

constexpr const char* nothing_else = "nothing else ran";

// Answers history requests one after the other, each as the query service does (a lease, its
// own connection, the statements in the service's order within the lease's budget, in one
// read transaction), taking turns between the last day of the busiest application, the last
// day of a quiet one and the last month of the busiest, until `done`, each told by the stage
// of the writer's open it began in.
void answer_until(const fs::path& database, HistoryAccess& access, const std::atomic<bool>& done, AnswerTimes& times) {
    const HistoryCase cases[request_kinds] = {{busiest_application(), end_utc - day_utc, end_utc},
                                              {quiet_application(), end_utc - day_utc, end_utc},
                                              {busiest_application(), end_utc - 30 * day_utc, end_utc}};
    for (std::size_t round = 0; !done.load(); ++round) {
        const HistoryCase& request = cases[round % request_kinds];
        std::string while_ = access.condition().preparation;
        while_ = while_.empty() ? nothing_else : while_.substr(0, while_.find(" ("));
        const Clock::time_point start = Clock::now();
        std::optional<HistoryAccess::Lease> lease;
        try {
            lease.emplace(access.lease());
        } catch (const HistoryPreparingError&) {
            times.count_refusal();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        bool gave_way = false;
        try {
            HistoryStore store(database, StoreOpenMode::reader);
            HistoryQueries queries(store);
            lease->run_within_budget(store, [&] {
                const StoreReadTransaction one_moment(store);
                run_history_statements(queries, request,
                                       [](const char*, const std::function<void()>& statement) { statement(); });
            });
        } catch (const HistoryPreparingError&) {
            gave_way = true;
        }
        lease.reset();
        times.add(while_, static_cast<int>(round % request_kinds), seconds_between(start, Clock::now()), gave_way);
    }
}

void measure_rebuild(const fs::path& folder, std::int64_t days) {
    const std::wstring name = std::to_wstring(days) + L"-days";
    const fs::path database = working_copy(prepared_database(folder / name, Shape{days}), folder / L"salvage-work");
    plain_exec(database, "UPDATE rollup_state SET current=0;");
    std::printf("rollups of the %lld-day history summed again at the writer's open, history answers meanwhile:\n",
                static_cast<long long>(days));
    std::fflush(stdout);
    HistoryAccess access;
    AnswerTimes times;
    {
        // From the rows alone, as they are answered while no writer works on the file.
        std::atomic<bool> done{false};
        std::thread answers([&] { answer_until(database, access, done, times); });
        std::this_thread::sleep_for(std::chrono::seconds(30));
        done.store(true);
        answers.join();
    }
    StageClock clock;
    std::atomic<bool> done{false};
    std::thread answers([&] { answer_until(database, access, done, times); });
    const Clock::time_point start = Clock::now();
    try {
        MeasuredPreparation preparation(clock, &access);
        const MeasuredLook look(clock);
        const HistoryStore store(database, StoreOpenMode::writer, {.stop = &look, .preparation = &preparation});
    } catch (...) {
        access.interrupted();
        done.store(true);
        answers.join();
        throw;
    }
    const Clock::time_point end = Clock::now();
    access.prepared();
    done.store(true);
    answers.join();
    times.print(nothing_else);
    clock.print(end);
    std::printf("  writer's open %.1f s\n", seconds_between(start, end));
    std::fflush(stdout);
}

void measure_retention(const fs::path& folder) {
    const fs::path database = working_copy(prepared_database(folder / L"90-days", Shape{90}), folder / L"salvage-work");
    std::printf("first retention of 30 days on the 90-day history:\n");
    std::fflush(stdout);
    StageClock clock;
    const MeasuredLook look(clock);
    HistoryStore store(database, StoreOpenMode::writer, {.stop = &look});
    LargestFileSize largest_log(fs::path(database) += L"-wal");
    const std::int64_t cutoff = end_utc - 30 * day_utc;
    const Clock::time_point start = Clock::now();
    clock.enter("retention");
    store.prune(static_cast<std::uint64_t>(cutoff), unix_second_of(cutoff));
    const Clock::time_point end = Clock::now();
    const std::uintmax_t largest_log_bytes = largest_log.stop();
    clock.print(end);
    std::printf("  %lld flows and %lld traffic buckets left; largest log %llu MiB\n",
                static_cast<long long>(store.query_int64("SELECT count(*) FROM network_flow;")),
                static_cast<long long>(store.query_int64("SELECT count(*) FROM traffic_bucket;")),
                static_cast<unsigned long long>(largest_log_bytes >> 20));
    std::printf("  retention %.1f s\n", seconds_between(start, end));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(VANTREL_QUERY_BENCHMARK_CACHE);
    std::vector<std::string> parts(argv + std::min(argc, 2), argv + argc);
    if (parts.empty()) {
        parts = {"salvage", "rebuild", "retention"};
    }
    try {
        for (const std::string& part : parts) {
            if (part == "salvage") {
                measure_salvage(folder);
            } else if (part == "rebuild") {
                measure_rebuild(folder, 90);
            } else if (part == "rebuild-30") {
                measure_rebuild(folder, 30);
            } else if (part == "retention") {
                measure_retention(folder);
            } else {
                std::fprintf(stderr, "unknown part %s\n", part.c_str());
                return 2;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
    fs::remove_all(folder / L"salvage-work");
    return 0;
}
