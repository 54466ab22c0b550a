// Measures the history, recent-activity and trend queries, the store open included, on
// synthetic databases holding 30 and 90 days of a busy desktop, and prints the way each
// query chose through rows and rollups, and why, with the plan of every statement it ran.
// Not a test: it prints its figures.
//
// Each database is built once with bulk SQL and kept in its own folder below the one given
// on the command line (the build folder by default), so that later runs measure at once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "agent/store/history_store.h"
#include "agent/store/rows/history_queries.h"
#include "agent/store/rows/synthetic_history.h"

namespace {

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int repetitions = 5;

// The statements SQLite runs on every connection of the process, in the order first run,
// and the virtual machine steps they took, collected through a trace that an auto extension
// installs on each new connection. The steps are the work the statements did, whatever
// else the machine runs meanwhile.
class StatementLog {
public:
    static void install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_connection)); }
    static std::vector<std::string> take() { return std::exchange(statements(), {}); }
    static std::int64_t take_steps() { return std::exchange(steps(), 0); }

private:
    static std::vector<std::string>& statements() {
        static std::vector<std::string> log;
        return log;
    }
    static std::int64_t& steps() {
        static std::int64_t count = 0;
        return count;
    }
    static int on_connection(sqlite3* connection, char**, const void*) {
        sqlite3_trace_v2(connection, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &on_statement, nullptr);
        return SQLITE_OK;
    }
    static int on_statement(unsigned type, void*, void* statement, void* text) {
        auto* prepared = static_cast<sqlite3_stmt*>(statement);
        if (type == SQLITE_TRACE_PROFILE) {
            steps() += sqlite3_stmt_status(prepared, SQLITE_STMTSTATUS_VM_STEP, 1);
            return 0;
        }
        // Statements of triggers come as comments; only the caller's own are wanted.
        if (std::string_view(static_cast<const char*>(text)).starts_with("--")) {
            return 0;
        }
        statements().emplace_back(sqlite3_sql(prepared));
        return 0;
    }
};

// Milliseconds of each named phase over the repetitions; the median is reported, and the
// plan of every SELECT the phase ran, once.
class Timings {
public:
    explicit Timings(HistoryStore*& store) : store_(store) {}

    template <typename Action>
    void time(const std::string& name, Action&& action) {
        time(name, nullptr, std::forward<Action>(action));
    }

    // A phase of one query, whose way through the rows or rollups, and why, is printed
    // beside its plans.
    template <typename Action>
    void time(const std::string& name, const HistoryQueries* queries, Action&& action) {
        StatementLog::take();
        StatementLog::take_steps();
        const auto start = Clock::now();
        action();
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const std::int64_t steps = StatementLog::take_steps();
        auto [entry, added] = phases_.try_emplace(name);
        if (added) {
            order_.push_back(name);
            steps_[name] = steps;
            if (queries != nullptr) {
                plans_[name].push_back("    path: " + queries->last_path() + "\n");
            }
            for (const std::string& sql : StatementLog::take()) {
                if (store_ != nullptr && (sql.starts_with("SELECT") || sql.starts_with("WITH"))) {
                    plans_[name].push_back(sql + "\n" + plan_of(*store_, sql));
                }
            }
        }
        entry->second.push_back(milliseconds);
    }

    void print(const char* title) const {
        std::printf("%s\n", title);
        for (const std::string& name : order_) {
            std::vector<double> values = phases_.at(name);
            std::sort(values.begin(), values.end());
            std::printf("  %-42s median %9.2f ms  (min %9.2f, max %9.2f)  %10lld VM steps\n", name.c_str(),
                        values[values.size() / 2], values.front(), values.back(),
                        static_cast<long long>(steps_.at(name)));
        }
    }

    void print_plans() const {
        for (const std::string& name : order_) {
            const auto plans = plans_.find(name);
            if (plans == plans_.end()) {
                continue;
            }
            std::printf("  plan of %s:\n", name.c_str());
            for (const std::string& plan : plans->second) {
                std::printf("%s", plan.c_str());
            }
        }
    }

private:
    static std::string plan_of(HistoryStore& store, const std::string& sql) {
        StoreStatement explain = store.prepare("EXPLAIN QUERY PLAN " + sql);
        std::map<std::int64_t, int> depth;  // by node id
        std::string text;
        while (explain.step()) {
            const int level = depth[explain.column_int64(1)] + 1;
            depth[explain.column_int64(0)] = level;
            text += std::string(4 + 2 * level, ' ') + explain.column_text(3) + "\n";
        }
        return text;
    }

    HistoryStore*& store_;  // the connection to explain on, once open
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> phases_;
    std::map<std::string, std::int64_t> steps_;  // of the first run
    std::map<std::string, std::vector<std::string>> plans_;
};

// A remote endpoint of the application's latest flow, as the target page hands it on.
Endpoint endpoint_of_latest_flow(HistoryQueries& queries, const std::string& key) {
    const std::vector<HistoryFlowRow> latest = queries.flow_page(key, static_cast<std::uint64_t>(end_utc), 1, 0, 0,
                                                                 static_cast<std::uint64_t>(end_utc), 0, {});
    return latest.empty() ? Endpoint{} : latest.front().remote;
}

// One history request as the query service answers it: its own connection, the statements
// in the service's order, the connection closed.
void history_request(Timings& timings, HistoryStore*& current, const fs::path& path, const HistoryCase& request) {
    std::unique_ptr<HistoryStore> store;
    timings.time("open (reader)", [&] { store = std::make_unique<HistoryStore>(path, StoreOpenMode::reader); });
    current = store.get();
    HistoryQueries queries(*store);
    run_history_statements(queries, request, [&](const char* name, const std::function<void()>& statement) {
        timings.time(name, &queries, statement);
    });
    timings.time("close", [&] {
        current = nullptr;
        store.reset();
    });
}

// Queries of the same range that the request above does not make: later pages, other
// trend buckets, the foreground filters and a page restricted to one remote target.
void other_queries(Timings& timings, HistoryStore& store, const HistoryCase& request) {
    HistoryQueries queries(store);
    const std::string& key = request.key;
    const auto from = static_cast<std::uint64_t>(request.from);
    const auto to = static_cast<std::uint64_t>(request.to);
    const std::uint64_t from_second = unix_second_of(request.from);
    const std::uint64_t to_second = unix_second_of(request.to, true);
    std::vector<HistoryFlowRow> page;
    timings.time("flow_page (first page again, 201)", &queries,
                 [&] { page = queries.flow_page(key, to, 201, 0, from, to, 0, {}); });
    if (!page.empty()) {
        timings.time("flow_page (next page, 201)", &queries, [&] {
            queries.flow_page(key, page.back().started_utc_100ns, 201, page.back().id, from, to, 0, {});
        });
    }
    timings.time("flow_page (foreground, 201)", &queries, [&] { queries.flow_page(key, to, 201, 0, from, to, 1, {}); });
    const Endpoint target = endpoint_of_latest_flow(queries, key);
    timings.time("flow_page (one remote target, 201)", &queries,
                 [&] { queries.flow_page(key, to, 201, 0, from, to, 0, target); });
    timings.time("traffic_trend (300 s, 512)", &queries,
                 [&] { queries.traffic_trend(key, from_second, to_second, 300, 0, 512); });
    timings.time("traffic_trend (1 day, 512)", &queries,
                 [&] { queries.traffic_trend(key, from_second, to_second, 86400, 0, 512); });
    timings.time("application_summary (range, background)", &queries,
                 [&] { queries.application_summary(key, from, to, 2); });
    timings.time("top_endpoints (5, foreground)", &queries, [&] { queries.top_endpoints(key, from, to, 1, 5); });
}

// One recent-activity page as the query service answers it, then the later pages.
void recent_activity_request(Timings& timings, HistoryStore*& current, const fs::path& path, std::int64_t from,
                             std::int64_t to) {
    std::unique_ptr<HistoryStore> store;
    timings.time("open (reader)", [&] { store = std::make_unique<HistoryStore>(path, StoreOpenMode::reader); });
    current = store.get();
    HistoryQueries queries(*store);
    const auto ufrom = static_cast<std::uint64_t>(from);
    const auto uto = static_cast<std::uint64_t>(to);
    std::vector<RecentActivityRow> page;
    timings.time("recent_activity (first page, 201)", &queries,
                 [&] { page = queries.recent_activity(uto, 0, ufrom, uto, 0, 201); });
    timings.time("close", [&] {
        current = nullptr;
        store.reset();
    });
}

void other_recent_activity(Timings& timings, HistoryStore& store, std::int64_t from, std::int64_t to) {
    HistoryQueries queries(store);
    const auto ufrom = static_cast<std::uint64_t>(from);
    const auto uto = static_cast<std::uint64_t>(to);
    std::vector<RecentActivityRow> page = queries.recent_activity(uto, 0, ufrom, uto, 0, 201);
    if (!page.empty()) {
        timings.time("recent_activity (next page, 201)", &queries, [&] {
            queries.recent_activity(page.back().started_utc_100ns, page.back().id, ufrom, uto, 0, 201);
        });
    }
    timings.time("recent_activity (closed only, 201)", &queries,
                 [&] { queries.recent_activity(uto, 0, ufrom, uto, 2, 201); });
    timings.time("recent_activity (open only, 201)", &queries,
                 [&] { queries.recent_activity(uto, 0, ufrom, uto, 1, 201); });
}

// Repeats the whole request, then the other queries on one more connection, and prints
// the medians and the plans.
void measure(const std::string& title, const fs::path& path,
             const std::function<void(Timings&, HistoryStore*&)>& request,
             const std::function<void(Timings&, HistoryStore&)>& others) {
    HistoryStore* current = nullptr;
    Timings timings(current);
    for (int run = 0; run < repetitions; ++run) {
        timings.time("whole request", [&] { request(timings, current); });
    }
    {
        HistoryStore store(path, StoreOpenMode::reader);
        current = &store;
        for (int run = 0; run < repetitions; ++run) {
            others(timings, store);
        }
        current = nullptr;
    }
    timings.print(title.c_str());
    timings.print_plans();
    std::fflush(stdout);
}

void measure_database(const fs::path& folder, const Shape& shape) {
    const fs::path path = prepared_database(folder, shape);
    {
        // The writer's open is where the agent checks the whole file and brings any derived
        // data up to date, once per start.
        const auto start = Clock::now();
        HistoryStore store(path, StoreOpenMode::writer);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf(
            "%lld-day database: %lld flows, %lld sessions, %lld traffic buckets, %lld MiB; writer open %.1f s\n",
            static_cast<long long>(shape.days),
            static_cast<long long>(store.query_int64("SELECT count(*) FROM network_flow;")),
            static_cast<long long>(store.query_int64("SELECT count(*) FROM activity_session;")),
            static_cast<long long>(store.query_int64("SELECT count(*) FROM traffic_bucket;")),
            static_cast<long long>(fs::file_size(path) >> 20), seconds);
        store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    const std::int64_t last_day = end_utc - day_utc;
    const std::int64_t last_month = end_utc - 30 * day_utc;
    const struct {
        const char* title;
        HistoryCase request;
    } cases[] = {
        {"history, busiest application, last 24 h", {busiest_application(), last_day, end_utc}},
        {"history, busiest application, last 30 days", {busiest_application(), last_month, end_utc}},
        {"history, quiet application, last 24 h", {quiet_application(), last_day, end_utc}},
        {"history, quiet application, last 30 days", {quiet_application(), last_month, end_utc}},
    };
    for (const auto& c : cases) {
        measure(
            std::to_string(shape.days) + " days: " + c.title, path,
            [&](Timings& timings, HistoryStore*& current) { history_request(timings, current, path, c.request); },
            [&](Timings& timings, HistoryStore& store) { other_queries(timings, store, c.request); });
    }
    for (const auto& [title, from] :
         {std::pair{"recent activity, last 24 h", last_day}, std::pair{"recent activity, last 30 days", last_month}}) {
        measure(
            std::to_string(shape.days) + " days: " + title, path,
            [&](Timings& timings, HistoryStore*& current) {
                recent_activity_request(timings, current, path, from, end_utc);
            },
            [&](Timings& timings, HistoryStore& store) { other_recent_activity(timings, store, from, end_utc); });
    }
}

}  // namespace

// Arguments: the cache folder (default: the build folder), then the spans to measure in
// days (default: 30 and 90).
int main(int argc, char** argv) {
    StatementLog::install();
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(VANTREL_QUERY_BENCHMARK_CACHE);
    std::vector<std::int64_t> spans;
    for (int index = 2; index < argc; ++index) {
        spans.push_back(std::stoll(argv[index]));
    }
    if (spans.empty()) {
        spans = {30, 90};
    }
    for (const std::int64_t days : spans) {
        measure_database(folder / (std::to_wstring(days) + L"-days"), Shape{days});
    }
    return 0;
}
