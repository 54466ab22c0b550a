// Measures the history, recent-activity and trend queries, the store open included, on a
// synthetic database holding 30 days of a busy desktop. Not a test: it prints its figures.
//
// The database is built once with bulk SQL and kept in the folder given on the command line
// (the build folder by default), so that later runs measure at once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/store/history_queries.h"
#include "agent/store/history_store.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bump when the generator changes: a cached database of another generation is rebuilt.
constexpr const char* generation = "generation-2";
constexpr int repetitions = 3;

constexpr std::int64_t end_unix = 1718000000;  // 2024-06-10
constexpr std::int64_t days = 30;
constexpr std::int64_t span_seconds = days * 86400;
constexpr std::int64_t start_unix = end_unix - span_seconds;
constexpr std::int64_t unix_epoch = 116444736000000000;
constexpr std::int64_t start_utc = start_unix * 10000000 + unix_epoch;
constexpr std::int64_t end_utc = end_unix * 10000000 + unix_epoch;

constexpr std::int64_t applications = 120;
constexpr std::int64_t processes_per_application = 150;
constexpr std::int64_t local_endpoints = 20000;
constexpr std::int64_t remote_endpoints = 80000;
constexpr std::int64_t flows = 1500000;
constexpr std::int64_t sessions = 40000;
constexpr std::int64_t bucket_seconds = 2500000;  // two buckets in each of these seconds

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

void generate(const fs::path& path) {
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
    store.exec("COMMIT;");
    store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

fs::path prepared_database(const fs::path& folder) {
    const fs::path path = folder / L"vantrel.db";
    const fs::path marker = folder / generation;
    if (fs::exists(marker)) {
        return path;
    }
    std::printf("building the synthetic database in %ls (once)...\n", folder.c_str());
    std::fflush(stdout);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto start = Clock::now();
    generate(path);
    std::printf("built in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    std::ofstream(marker) << "complete\n";
    return path;
}

// Milliseconds of each named phase over the repetitions; the median is reported.
class Timings {
public:
    template <typename Action>
    void time(const std::string& name, Action&& action) {
        const auto start = Clock::now();
        action();
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        auto [entry, added] = phases_.try_emplace(name);
        if (added) {
            order_.push_back(name);
        }
        entry->second.push_back(milliseconds);
    }

    void print(const char* title) const {
        std::printf("%s\n", title);
        for (const std::string& name : order_) {
            std::vector<double> values = phases_.at(name);
            std::sort(values.begin(), values.end());
            std::printf("  %-40s median %9.2f ms  (min %9.2f, max %9.2f)\n", name.c_str(), values[values.size() / 2],
                        values.front(), values.back());
        }
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> phases_;
};

constexpr std::int64_t hour_utc = 36000000000;
constexpr std::int64_t day_utc = 24 * hour_utc;

std::string busiest_application() {
    return "file:c:\\program files\\app1\\app1.exe";
}

std::string quiet_application() {
    return "file:c:\\program files\\app100\\app100.exe";
}

std::uint64_t unix_second_of(std::int64_t utc) {
    return static_cast<std::uint64_t>((utc - unix_epoch) / 10000000);
}

// The statements of one history request, as the query service asks them.
void history(Timings& timings, const fs::path& path, const std::string& key, std::int64_t from, std::int64_t to,
             std::int64_t trend_bucket) {
    std::unique_ptr<HistoryStore> store;
    timings.time("open (total)", [&] { store = std::make_unique<HistoryStore>(path, StoreOpenMode::reader); });
    timings.time("integrity check (once more, alone)", [&] { store->query_text("PRAGMA quick_check;"); });
    HistoryQueries queries(*store);
    const auto ufrom = static_cast<std::uint64_t>(from);
    const auto uto = static_cast<std::uint64_t>(to);
    std::vector<HistoryFlowRow> page;
    timings.time("flow_page (first page, 101)", [&] { page = queries.flow_page(key, uto, 101, 0, ufrom, uto, 0, {}); });
    timings.time("flow_page (next page, 101)", [&] {
        queries.flow_page(key, page.back().started_utc_100ns, 101, page.back().id, ufrom, uto, 0, {});
    });
    timings.time("sessions (200)", [&] { queries.sessions(key, ufrom, uto, 0, 200); });
    timings.time("traffic_trend (512)",
                 [&] { queries.traffic_trend(key, unix_second_of(from), unix_second_of(to), trend_bucket, 0, 512); });
    timings.time("application_summary (all time)",
                 [&] { queries.application_summary(key, 0, 9223372036854775807ULL, 0); });
    timings.time("traffic_totals (today)",
                 [&] { queries.traffic_totals(key, unix_second_of(end_utc - day_utc), unix_second_of(to), 0); });
    timings.time("application_summary (range)", [&] { queries.application_summary(key, ufrom, uto, 0); });
    timings.time("traffic_totals (range)",
                 [&] { queries.traffic_totals(key, unix_second_of(from), unix_second_of(to), 0); });
    timings.time("top_endpoints (5)", [&] { queries.top_endpoints(key, ufrom, uto, 0, 5); });
}

void recent_activity(Timings& timings, const fs::path& path, std::int64_t from, std::int64_t to) {
    std::unique_ptr<HistoryStore> store;
    timings.time("open (total)", [&] { store = std::make_unique<HistoryStore>(path, StoreOpenMode::reader); });
    HistoryQueries queries(*store);
    const auto ufrom = static_cast<std::uint64_t>(from);
    const auto uto = static_cast<std::uint64_t>(to);
    std::vector<RecentActivityRow> page;
    timings.time("recent_activity (first page, 101)",
                 [&] { page = queries.recent_activity(uto, 0, ufrom, uto, 0, 101); });
    timings.time("recent_activity (next page, 101)",
                 [&] { queries.recent_activity(page.back().started_utc_100ns, page.back().id, ufrom, uto, 0, 101); });
    timings.time("recent_activity (closed only, 101)", [&] { queries.recent_activity(uto, 0, ufrom, uto, 2, 101); });
}

void measure(const std::string& title, const std::function<void(Timings&)>& request) {
    Timings timings;
    for (int run = 0; run < repetitions; ++run) {
        timings.time("whole request", [&] { request(timings); });
    }
    timings.print(title.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(VANTREL_QUERY_BENCHMARK_CACHE);
    const fs::path path = prepared_database(folder);
    {
        HistoryStore store(path, StoreOpenMode::reader);
        std::printf("database: %lld flows, %lld sessions, %lld traffic buckets, %lld MiB\n",
                    static_cast<long long>(store.query_int64("SELECT count(*) FROM network_flow;")),
                    static_cast<long long>(store.query_int64("SELECT count(*) FROM activity_session;")),
                    static_cast<long long>(store.query_int64("SELECT count(*) FROM traffic_bucket;")),
                    static_cast<long long>(fs::file_size(path) >> 20));
    }
    const std::string busy = busiest_application();
    const std::string quiet = quiet_application();
    measure("history, busiest application, last 24 h, trend of 5 min",
            [&](Timings& timings) { history(timings, path, busy, end_utc - day_utc, end_utc, 300); });
    measure("history, busiest application, 30 days, trend of 1 day",
            [&](Timings& timings) { history(timings, path, busy, start_utc, end_utc, 86400); });
    measure("history, quiet application, 30 days, trend of 1 day",
            [&](Timings& timings) { history(timings, path, quiet, start_utc, end_utc, 86400); });
    measure("recent activity, last 24 h",
            [&](Timings& timings) { recent_activity(timings, path, end_utc - day_utc, end_utc); });
    measure("recent activity, 30 days", [&](Timings& timings) { recent_activity(timings, path, start_utc, end_utc); });
    return 0;
}
