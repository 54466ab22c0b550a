// A history of long ago.
#include "support/agent/old_history.h"

#include <cstdint>
#include <string>

#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"

namespace vantrel::testing {

void add_old_flows(HistoryStore& store, int count) {
    constexpr std::uint64_t ten_days_100ns = 10 * 864000000000ULL;
    const std::uint64_t ended = precise_system_time_utc_100ns() - ten_days_100ns;
    store.exec(
        "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\apps\\a.exe');"
        "INSERT INTO process_instance(id,pid,start_utc_100ns) VALUES(1,10,1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
        std::to_string(count) +
        ") INSERT INTO network_flow(process_instance_id,application_id,protocol,started_utc_100ns,ended_utc_100ns,"
        "bytes_sent,bytes_received,confidence) SELECT 1,1,6," +
        std::to_string(ended) + "-i," + std::to_string(ended) + ",1,1,1 FROM n;");
}

}  // namespace vantrel::testing
