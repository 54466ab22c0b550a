// The write-ahead log of the history: its copies, its new starts and what a stop leaves of it.
#include "agent/store/write_ahead_log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "agent/store/history_store.h"
#include "agent/store/stop_look.h"
#include "agent/store/store_error.h"

namespace vantrel {

void WriteAheadLog::take_over(Role role, int copy_from_pages) noexcept {
    role_ = role;
    copy_from_pages_ = copy_from_pages;
    sqlite3_wal_hook(store_.connection_.get(), &WriteAheadLog::after_commit, this);
}

int WriteAheadLog::after_commit(void* context, sqlite3* connection, const char* schema, int log_pages) noexcept {
    const auto& log = *static_cast<const WriteAheadLog*>(context);
    if (log.role_ != Role::keeper || log.paused_ || log_pages < log.copy_from_pages_ || log.stop_asked()) {
        return SQLITE_OK;
    }
    try {
        const InterruptOnStop watch(connection, log.store_.stop_);
        // Its failure (another connection's copy, an interruption) is no failure of the
        // commit, which is made: the log waits for the next copy.
        sqlite3_wal_checkpoint(connection, schema);
    } catch (...) {
        // No thread to watch for the stop: the log waits for the next commit's copy.
    }
    return SQLITE_OK;
}

WriteAheadLog::Room WriteAheadLog::make_room() {
    if (stop_asked()) {
        throw StoreWorkStopped();
    }
    const auto watch = store_.watch_long_step();
    std::optional<Copied> copied = copy_passively();
    // Empty while another connection copies the log at the same moment, which never empties it:
    // the work waits for that copy to end.
    while (!copied) {
        if (stop_asked() || !store_.sleep_one_slice()) {
            throw StoreWorkStopped();
        }
        copied = copy_passively();
    }
    if (!long_log(copied->log_pages)) {
        return Room::made;
    }
    // Emptied at once rather than started anew by the next commit: a reader that comes in
    // between, as a status query may, would keep that commit adding to the log.
    return copied->copied_pages == copied->log_pages && start_anew() ? Room::made : Room::held_by_reader;
}

void WriteAheadLog::copy() {
    store_.exec("PRAGMA wal_checkpoint(PASSIVE);");
}

void WriteAheadLog::before_close() noexcept {
    std::filesystem::path log_file = store_.path();
    log_file += L"-wal";
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(log_file, unknown);
    if (unknown || bytes <= long_log_bytes || (role_ == Role::keeper && !stop_asked())) {
        return;
    }
    sqlite3_db_config(store_.connection_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::optional<WriteAheadLog::Copied> WriteAheadLog::copy_passively() {
    int log_pages = 0;
    int copied_pages = 0;
    sqlite3* connection = store_.connection_.get();
    const int result =
        sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied_pages);
    if (result == SQLITE_BUSY) {
        return std::nullopt;
    }
    if (result != SQLITE_OK) {
        throw make_sqlite_error(connection, "sqlite3_wal_checkpoint_v2 failed");
    }
    return Copied{std::max(log_pages, 0), std::max(copied_pages, 0)};
}

bool WriteAheadLog::start_anew() {
    // The truncating copy says busy alike for another writer and for readers. Another program's
    // write lock is met first, as a batch meets it: waited for, then thrown. The readers are not
    // waited for, so that the work says at once that they hold the log.
    store_.exec("BEGIN IMMEDIATE; ROLLBACK;");
    sqlite3* connection = store_.connection_.get();
    sqlite3_busy_handler(connection, nullptr, nullptr);
    const int result = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    store_.wait_for_locks();
    if (result == SQLITE_BUSY) {
        store_.exec("BEGIN IMMEDIATE; ROLLBACK;");  // a writer that came in between is met here
        return false;
    }
    if (result != SQLITE_OK) {
        throw make_sqlite_error(connection, "sqlite3_wal_checkpoint_v2 failed");
    }
    return true;
}

bool WriteAheadLog::long_log(std::int64_t pages) {
    const std::int64_t page_bytes = std::max<std::int64_t>(store_.query_int64("PRAGMA page_size;"), 1);
    return pages > static_cast<std::int64_t>(long_log_bytes) / page_bytes;
}

bool WriteAheadLog::stop_asked() const noexcept {
    return store_.stop_ != nullptr && store_.stop_->stop_requested();
}

}  // namespace vantrel
