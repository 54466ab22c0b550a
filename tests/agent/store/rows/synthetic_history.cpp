// Synthetic histories of a busy desktop for the store's benchmarks, built once with bulk
// SQL and kept between runs, and the statements of one history request as the query
// service runs them.
#include "agent/store/rows/synthetic_history.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "agent/store/history_store.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bump when the generator changes: a cached database of another generation is rebuilt.
// Generation 2 left its rollups empty while marking them current (see generate).
constexpr const char* generation = "generation-3";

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
    // program's writes would mark them, the writer's open after it sums them from the rows.
    store.exec("UPDATE rollup_state SET current=0;");
    store.exec("COMMIT;");
    store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

}  // namespace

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
    {
        HistoryStore summed(path, StoreOpenMode::writer);
        summed.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    std::printf("built in %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    std::ofstream(marker) << "complete\n";
    return path;
}

std::string busiest_application() {
    return "file:c:\\program files\\app1\\app1.exe";
}

std::string quiet_application() {
    return "file:c:\\program files\\app100\\app100.exe";
}

std::uint64_t unix_second_of(std::int64_t utc, bool ceiling) {
    const std::int64_t since = utc - unix_epoch;
    return static_cast<std::uint64_t>(since / 10000000 + (ceiling && since % 10000000 != 0 ? 1 : 0));
}

void run_history_statements(HistoryQueries& queries, const HistoryCase& request, const StatementRunner& run) {
    const std::string& key = request.key;
    const auto from = static_cast<std::uint64_t>(request.from);
    const auto to = static_cast<std::uint64_t>(request.to);
    const std::uint64_t from_second = unix_second_of(request.from);
    const std::uint64_t to_second = unix_second_of(request.to, true);
    const std::uint64_t today_second = unix_second_of(end_utc - day_utc);
    run("flow_page (first page, 201)", [&] { queries.flow_page(key, to, 201, 0, from, to, 0, {}); });
    run("sessions (200)", [&] { queries.sessions(key, from, to, 0, 200); });
    run("traffic_trend (900 s, 512)",
        [&] { queries.traffic_trend(key, from_second, to_second, desktop_trend_seconds, 0, 512); });
    run("application_summary (all time)", [&] { queries.application_summary(key, 0, 9223372036854775807ULL, 0); });
    run("traffic_totals (today)", [&] { queries.traffic_totals(key, today_second, to_second, 0); });
    run("application_summary (range)", [&] { queries.application_summary(key, from, to, 0); });
    run("traffic_totals (range)", [&] { queries.traffic_totals(key, from_second, to_second, 0); });
    run("top_endpoints (5)", [&] { queries.top_endpoints(key, from, to, 0, 5); });
}

}  // namespace vantrel::testing
