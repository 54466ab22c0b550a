// The copy of the write-ahead log into the database that follows a commit.
#include "agent/store/automatic_log_copy.h"

#include <sqlite3.h>

#include "agent/store/stop_look.h"

namespace vantrel {

void AutomaticLogCopy::take_over(sqlite3* connection, int log_pages) noexcept {
    log_pages_ = log_pages;
    sqlite3_wal_hook(connection, &AutomaticLogCopy::after_commit, this);
}

int AutomaticLogCopy::after_commit(void* context, sqlite3* connection, const char* schema, int log_pages) noexcept {
    const auto& copy = *static_cast<const AutomaticLogCopy*>(context);
    if (copy.paused_ || log_pages < copy.log_pages_ || (copy.stop_ != nullptr && copy.stop_->stop_requested())) {
        return SQLITE_OK;
    }
    try {
        const InterruptOnStop watch(connection, copy.stop_);
        // Its failure (another connection's copy, an interruption) is no failure of the
        // commit, which is made: the log waits for the next copy.
        sqlite3_wal_checkpoint(connection, schema);
    } catch (...) {
        // No thread to watch for the stop: the log waits for the next commit's copy.
    }
    return SQLITE_OK;
}

}  // namespace vantrel
