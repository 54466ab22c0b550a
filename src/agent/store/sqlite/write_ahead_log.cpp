// The write-ahead log of the history: its copies, its new starts and what a stop leaves of it.
#include "agent/store/sqlite/write_ahead_log.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_statement.h"

namespace vantrel {

void WriteAheadLog::take_over(Connection connection, Role role, int copy_from_pages) noexcept {
    connection_ = std::move(connection);
    role_ = role;
    copy_from_pages_ = copy_from_pages;
    sqlite3_wal_hook(connection_.connection, &WriteAheadLog::after_commit, this);
}

int WriteAheadLog::after_commit(void* context, sqlite3* connection, const char* schema, int log_pages) noexcept {
    const auto& log = *static_cast<const WriteAheadLog*>(context);
    if (log.role_ != Role::keeper || log.paused_ || log_pages < log.copy_from_pages_ || log.stop_asked()) {
        return SQLITE_OK;
    }
    try {
        const InterruptOnStop watch(connection, log.connection_.stop);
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
    const InterruptOnStop watch(connection_.connection, connection_.stop);
    // A reader already found holding the log is not waited for again: it is looked at once more.
    const auto patience = held_by_reader_ ? 0 : static_cast<int>(reader_patience / lock_wait_slice);
    for (int slices = 0;; ++slices) {
        const Room room = try_to_make_room();
        if (room == Room::made || slices >= patience) {
            held_by_reader_ = room == Room::held_by_reader;
            return room;
        }
        sleep_one_slice();
    }
}

WriteAheadLog::Room WriteAheadLog::try_to_make_room() {
    std::optional<Copied> copied = copy_passively();
    // Empty while another connection copies the log at the same moment, which never empties it:
    // the work waits for that copy to end.
    while (!copied) {
        sleep_one_slice();
        copied = copy_passively();
    }
    if (!long_log(copied->log_pages)) {
        return Room::made;
    }
    // Emptied at once rather than started anew by the next commit: a reader that comes in
    // between, as a status query may, would keep that commit adding to the log.
    return copied->copied_pages == copied->log_pages && start_anew() ? Room::made : Room::held_by_reader;
}

void WriteAheadLog::sleep_one_slice() const {
    if (stop_asked() || !sleep_one_lock_slice(*connection_.lock_waits)) {
        throw StoreWorkStopped();
    }
}

void WriteAheadLog::copy() {
    exec_sql(connection_.connection, "PRAGMA wal_checkpoint(PASSIVE);");
}

void WriteAheadLog::before_close() noexcept {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(connection_.log_file, unknown);
    if (unknown || bytes <= long_log_bytes || (role_ == Role::keeper && !stop_asked())) {
        return;
    }
    sqlite3_db_config(connection_.connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::optional<WriteAheadLog::Copied> WriteAheadLog::copy_passively() {
    int log_pages = 0;
    int copied_pages = 0;
    const int result = sqlite3_wal_checkpoint_v2(connection_.connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages,
                                                 &copied_pages);
    if (result == SQLITE_BUSY) {
        return std::nullopt;
    }
    if (result != SQLITE_OK) {
        throw make_sqlite_error(connection_.connection, "sqlite3_wal_checkpoint_v2 failed");
    }
    return Copied{std::max(log_pages, 0), std::max(copied_pages, 0)};
}

bool WriteAheadLog::start_anew() {
    // The truncating copy says busy alike for another writer and for readers. Another program's
    // write lock is met first, as a batch meets it: waited for, then thrown. The readers are not
    // waited for here: `make_room` tries again for as long as it is patient with them.
    sqlite3* connection = connection_.connection;
    exec_sql(connection, "BEGIN IMMEDIATE; ROLLBACK;");
    sqlite3_busy_handler(connection, nullptr, nullptr);
    const int result = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_handler(connection, connection_.wait_for_lock, connection_.wait_for_lock_context);
    if (result == SQLITE_BUSY) {
        exec_sql(connection, "BEGIN IMMEDIATE; ROLLBACK;");  // a writer that came in between is met here
        return false;
    }
    if (result != SQLITE_OK) {
        throw make_sqlite_error(connection, "sqlite3_wal_checkpoint_v2 failed");
    }
    return true;
}

bool WriteAheadLog::long_log(std::int64_t pages) {
    StoreStatement page_size = StoreStatement::prepare(connection_.connection, "PRAGMA page_size;");
    const std::int64_t page_bytes = page_size.step() ? std::max<std::int64_t>(page_size.column_int64(0), 1) : 1;
    return pages > static_cast<std::int64_t>(long_log_bytes) / page_bytes;
}

bool WriteAheadLog::stop_asked() const noexcept {
    return connection_.stop != nullptr && connection_.stop->stop_requested();
}

}  // namespace vantrel
