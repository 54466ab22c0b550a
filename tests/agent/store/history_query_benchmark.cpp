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

#include "agent/store/history_queries.h"
#include "agent/store/history_store.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bump when the generator changes: a cached database of another generation is rebuilt.
// Generation 2 left its rollups empty while marking them current (see generate).
constexpr const char* generation = "generation-3";
constexpr int repetitions = 5;

constexpr std::int64_t end_unix = 1718000000;  // 2024-06-10
constexpr std::int64_t unix_epoch = 116444736000000000;
constexpr std::int64_t end_utc = end_unix * 10000000 + unix_epoch;
constexpr std::int64_t hour_utc = 36000000000;
constexpr std::int64_t day_utc = 24 * hour_utc;

// What 30 days of the busy desktop hold; longer spans hold as much again per 30 days.
constexpr std::int64_t applications = 120;
constexpr std::int64_t processes_per_application_month = 150;
constexpr std::int64_t local_endpoints = 20000;
constexpr std::int64_t remote_endpoints = 80000;
constexpr std::int64_t flows_month = 1500000;
constexpr std::int64_t sessions_month = 40000;
constexpr std::int64_t bucket_seconds_month = 2500000;  // two buckets in each of these seconds

// The desktop asks every trend in buckets of 15 minutes.
constexpr std::int64_t desktop_trend_seconds = 900;

std::string number(std::int64_t value) {
    return std::to_string(value);
}

// A deterministic pseudo-random integer in [0, modulus) from the SQL expression `seed`.
std::string mix(const std::string& seed, int salt, std::int64_t modulus) {
    return "(((" + seed + ")*7919+" + number(salt * 1000003 + 13) + ")*104729%1000000007%" + number(modulus) + ")";
}

// An application index skewed towards 0 as on a real desktop: the first takes a fifth of
// the rows, the browser-like head a half.
std::string skewed_application(const std::string& seed, int salt) {
    const std::string u = mix(seed, salt, 1000);
    return "(" + u + "*" + u + "*" + u + "/" + number(1000000000 / applications + 1) + ")";
}

std::string counting(std::int64_t count) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + number(count) + ") ";
}

// One synthetic history: `days` days up to end_unix.
struct Shape {
    std::int64_t days;

    std::int64_t months_scaled(std::int64_t per_month) const { return per_month * days / 30; }
    std::int64_t start_unix() const { return end_unix - days * 86400; }
    std::int64_t start_utc() const { return start_unix() * 10000000 + unix_epoch; }
};

void generate(const fs::path& path, const Shape& shape) {
    const std::int64_t processes_per_application = shape.months_scaled(processes_per_application_month);
    const std::int64_t flows = shape.months_scaled(flows_month);
    const std::int64_t sessions = shape.months_scaled(sessions_month);
    const std::int64_t bucket_seconds = shape.months_scaled(bucket_seconds_month);
    const std::int64_t span_seconds = shape.days * 86400;
    const std::int64_t start_unix = shape.start_unix();
    const std::int64_t start_utc = shape.start_utc();

    HistoryStore store(path, StoreOpenMode::writer);
    store.exec("PRAGMA cache_size=-1000000;");
    // Indexes are built after the rows, from their own definitions, as bulk loads do.
    std::vector<std::string> indexes;
    {
        StoreStatement select = store.prepare(
            "SELECT name,sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND tbl_name IN "
            "('network_flow','activity_session','traffic_bucket');");
        std::vector<std::string> names;
        while (select.step()) {
            names.push_back(select.column_text(0));
            indexes.push_back(select.column_text(1));
        }
        for (const std::string& name : names) {
            store.exec("DROP INDEX " + name + ";");
        }
    }
    const auto flow_application = skewed_application("i", 1);
    const auto session_application = skewed_application("i", 2);
    const auto first_bucket_application = skewed_application("i/2", 3);
    const std::int64_t flow_step = (end_utc - start_utc) / flows;
    const std::int64_t session_step = (end_utc - start_utc) / sessions;
    store.exec(
        "BEGIN IMMEDIATE;" + counting(applications) +
        "INSERT INTO application(id,application_key) SELECT i,'file:c:\\program files\\app'||i||'\\app'||i||'.exe' "
        "FROM n;" +
        counting(applications) +
        "INSERT INTO application_snapshot(id,application_id,image_path,display_name,publisher,product_version,"
        "signature_status,icon_hash,icon_path,completeness) SELECT i,i,'C:\\Program Files\\App'||i||'\\app'||i||'.exe',"
        "'Application '||i,'Publisher '||(i%20),'1.0.'||i,1,printf('%064d',i),'C:\\Users\\u\\AppData\\Local\\Vantrel\\"
        "Data\\HistoryIcons\\'||printf('%064d',i)||'.png',3 FROM n;" +
        counting(applications * processes_per_application) +
        "INSERT INTO process_instance(id,pid,start_utc_100ns,image_path,user_name) SELECT i,1000+i," +
        number(start_utc) + "+(i-1)/" + number(applications) + "*" +
        number((end_utc - start_utc) / processes_per_application) + ",'C:\\Program Files\\App'||((i-1)%" +
        number(applications) + "+1)||'\\app.exe','DESKTOP\\user' FROM n;" +
        counting(local_endpoints + remote_endpoints) +
        "INSERT INTO remote_endpoint(id,family,address,scope_id,port) SELECT i,4,CASE WHEN i<=" +
        number(local_endpoints) +
        " THEN CAST(char(10,1,1,2) AS BLOB) ELSE CAST(char(93,1+i/14400%120,1+i/120%120,1+i%120) AS BLOB) END,0,"
        "CASE WHEN i<=" +
        number(local_endpoints) + " THEN 1024+i ELSE 443 END FROM n;" + counting(flows) +
        "INSERT OR IGNORE INTO network_flow(process_instance_id,application_id,local_endpoint_id,remote_endpoint_id,"
        "protocol,started_utc_100ns,ended_utc_100ns,bytes_sent,bytes_received,confidence,attribution_evidence,"
        "closure_reason,last_foreground_state,foreground_bytes_sent,foreground_bytes_received,background_bytes_sent,"
        "background_bytes_received,unknown_bytes_sent,unknown_bytes_received,accessed_domains) "
        "SELECT a+1+" +
        number(applications) + "*" + mix("i", 4, processes_per_application) + ",a+1,1+" + mix("i", 5, local_endpoints) +
        "," + number(local_endpoints + 1) + "+" + mix("i", 6, remote_endpoints) +
        ",CASE WHEN i%7=0 THEN 17 ELSE 6 END,t,CASE WHEN i>" + number(flows - 200) + " THEN NULL ELSE t+10000000*" +
        mix("i", 7, 600) +
        " END,s,r,3,1,0,1+i%2,CASE WHEN i%2=0 THEN s ELSE 0 END,CASE WHEN i%2=0 THEN r ELSE 0 END,"
        "CASE WHEN i%2=1 THEN s ELSE 0 END,CASE WHEN i%2=1 THEN r ELSE 0 END,0,0,'host'||" +
        mix("i", 8, 5000) + "||'.example.com' FROM (SELECT i," + flow_application + " AS a," + number(start_utc) +
        "+i*" + number(flow_step) + "+" + mix("i", 9, flow_step) + " AS t,100+" + mix("i", 10, 100000) + " AS s,1000+" +
        mix("i", 11, 10000000) + " AS r FROM n);" + counting(sessions) +
        "INSERT OR IGNORE INTO activity_session(application_id,started_utc_100ns,ended_utc_100ns,bytes_sent,"
        "bytes_received,closure_reason,foreground_bytes_sent,foreground_bytes_received,application_snapshot_id,"
        "snapshot_completeness) SELECT a+1,t,CASE WHEN i>" +
        number(sessions - 20) + " THEN NULL ELSE t+10000000*(60+" + mix("i", 12, 7200) + ") END,s,r,CASE WHEN i>" +
        number(sessions - 20) + " THEN 1 ELSE 0 END,s,r,a+1,3 FROM (SELECT i," + session_application + " AS a," +
        number(start_utc) + "+i*" + number(session_step) + "+" + mix("i", 13, session_step) + " AS t,1000+" +
        mix("i", 14, 10000000) + " AS s,10000+" + mix("i", 15, 100000000) + " AS r FROM n);" +
        counting(2 * bucket_seconds) +
        "INSERT OR IGNORE INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received,"
        "foreground_bytes_sent,foreground_bytes_received) SELECT CASE WHEN i%2=0 THEN a ELSE (a+1+" +
        mix("i", 16, applications - 1) + ")%" + number(applications) + " END+1," + number(start_unix) + "+i/2*" +
        number(span_seconds) + "/" + number(bucket_seconds) + ",1,s,s*10,s,s*10 FROM (SELECT i," +
        first_bucket_application + " AS a,100+" + mix("i", 17, 100000) + " AS s FROM n);");
    for (const std::string& index : indexes) {
        store.exec(index + ";");
    }
    // No ANALYZE: the agent never runs it, so the planner works without statistics there too.
    // The rows went in through this build's own connection, which keeps the rollups itself
    // and so runs without the triggers that mark them out of date: marked here as another
    // program's writes would mark them, the writer's open below sums them from the rows.
    store.exec("UPDATE rollup_state SET current=0;");
    store.exec("COMMIT;");
    store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

fs::path prepared_database(const fs::path& folder, const Shape& shape) {
    const fs::path path = folder / L"vantrel.db";
    const fs::path marker = folder / generation;
    if (fs::exists(marker)) {
        return path;
    }
    std::printf("building the synthetic %lld-day database in %ls (once)...\n", static_cast<long long>(shape.days),
                folder.c_str());
    std::fflush(stdout);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto start = Clock::now();
    generate(path, shape);
    std::printf("built in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    std::ofstream(marker) << "complete\n";
    return path;
}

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

std::string busiest_application() {
    return "file:c:\\program files\\app1\\app1.exe";
}

std::string quiet_application() {
    return "file:c:\\program files\\app100\\app100.exe";
}

std::uint64_t unix_second_of(std::int64_t utc, bool ceiling = false) {
    const std::int64_t since = utc - unix_epoch;
    return static_cast<std::uint64_t>(since / 10000000 + (ceiling && since % 10000000 != 0 ? 1 : 0));
}

// A remote endpoint of the application's latest flow, as the target page hands it on.
Endpoint endpoint_of_latest_flow(HistoryQueries& queries, const std::string& key) {
    const std::vector<HistoryFlowRow> latest = queries.flow_page(key, static_cast<std::uint64_t>(end_utc), 1, 0, 0,
                                                                 static_cast<std::uint64_t>(end_utc), 0, {});
    return latest.empty() ? Endpoint{} : latest.front().remote;
}

struct HistoryCase {
    std::string key;
    std::int64_t from;
    std::int64_t to;
};

// One history request as the query service answers it: its own connection, the statements
// in the service's order, the connection closed.
void history_request(Timings& timings, HistoryStore*& current, const fs::path& path, const HistoryCase& request) {
    std::unique_ptr<HistoryStore> store;
    timings.time("open (reader)", [&] { store = std::make_unique<HistoryStore>(path, StoreOpenMode::reader); });
    current = store.get();
    HistoryQueries queries(*store);
    const std::string& key = request.key;
    const auto from = static_cast<std::uint64_t>(request.from);
    const auto to = static_cast<std::uint64_t>(request.to);
    const std::uint64_t from_second = unix_second_of(request.from);
    const std::uint64_t to_second = unix_second_of(request.to, true);
    const std::uint64_t today_second = unix_second_of(end_utc - day_utc);
    timings.time("flow_page (first page, 201)", &queries, [&] { queries.flow_page(key, to, 201, 0, from, to, 0, {}); });
    timings.time("sessions (200)", &queries, [&] { queries.sessions(key, from, to, 0, 200); });
    timings.time("traffic_trend (900 s, 512)", &queries,
                 [&] { queries.traffic_trend(key, from_second, to_second, desktop_trend_seconds, 0, 512); });
    timings.time("application_summary (all time)", &queries,
                 [&] { queries.application_summary(key, 0, 9223372036854775807ULL, 0); });
    timings.time("traffic_totals (today)", &queries, [&] { queries.traffic_totals(key, today_second, to_second, 0); });
    timings.time("application_summary (range)", &queries, [&] { queries.application_summary(key, from, to, 0); });
    timings.time("traffic_totals (range)", &queries, [&] { queries.traffic_totals(key, from_second, to_second, 0); });
    timings.time("top_endpoints (5)", &queries, [&] { queries.top_endpoints(key, from, to, 0, 5); });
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
