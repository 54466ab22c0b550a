// History databases as an earlier build left them.
#include "support/agent/earlier_history.h"

#include "agent/store/history_store.h"

namespace vantrel::testing {

void write_history_of_an_earlier_build(const std::filesystem::path& path) {
    HistoryStore store(path, StoreOpenMode::writer);
    store.exec(
        "INSERT INTO application(id,application_key) VALUES(1,'file:c:\\apps\\a.exe');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<250) "
        "INSERT INTO traffic_bucket(application_id,utc_second,bucket_seconds,bytes_sent,bytes_received) "
        "SELECT 1,1700000000+i,1,i,i FROM n;"
        "UPDATE rollup_state SET current=3;");
}

}  // namespace vantrel::testing
