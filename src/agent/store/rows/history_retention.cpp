// The retention arithmetic, and the retention, pruning, clearing and icon sweep of a history.
#include "agent/store/rows/history_retention.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>
#include <windows.h>

#include "agent/store/rows/history_rollups.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/storage_text.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t day_100ns = 864000000000;
constexpr std::uint64_t unix_epoch_100ns = 116444736000000000;  // 1970-01-01 since 1601-01-01

// Rows deleted per transaction: a batch takes well under a round's second, so that a trim of
// months of history neither holds the write lock for long nor grows the log past a few
// checkpoints' worth, a stop is seen between batches, and the persistence step after a round
// comes about a second after the one before it. Its commit is the longest step a stop waits
// for (the copy of its log a stop interrupts): under Wine, on a month of history, 2,000 rows
// wrote about 11,700 pages (45 MiB) of log and took two seconds with that copy.
constexpr std::int64_t rows_per_batch = 1000;

// Rows of a table that go by a condition alone, as the closed rows older than a cutoff (?1)
// or the rows nothing refers to any more; rows still open stay whatever their age.
struct RowsThatGo {
    const char* table;
    const char* condition;
};

constexpr RowsThatGo old_observations = {"observation", "utc_100ns<?1"};
constexpr RowsThatGo closed_sessions = {"activity_session", "ended_utc_100ns IS NOT NULL AND ended_utc_100ns<?1"};
constexpr RowsThatGo other_closed_rows[] = {
    {"foreground_interval", "ended_utc_100ns IS NOT NULL AND ended_utc_100ns<?1"},
    {"collector_health", "utc_100ns<?1"},
    {"collection_gap", "recovered_utc_100ns IS NOT NULL AND recovered_utc_100ns<?1"},
};

// A clear under way keeps the instant it was asked at: what closed before it goes, also when
// a stop ends the clear and the next start or request finishes it, while what came after it
// (the last persistence at that stop, say) stays.
constexpr const char* pending_clear_setting = "historyClearBefore";

// Each deletes what the ones before it may have freed. Network policies keep their
// application rows, and the policies and settings themselves are never deleted.
constexpr RowsThatGo orphans[] = {
    {"application_snapshot",
     "NOT EXISTS(SELECT 1 FROM activity_session WHERE "
     "activity_session.application_snapshot_id=application_snapshot.id)"},
    {"historical_icon",
     "NOT EXISTS(SELECT 1 FROM application_snapshot WHERE application_snapshot.icon_hash=historical_icon.icon_hash)"},
    {"remote_endpoint",
     "NOT EXISTS(SELECT 1 FROM network_flow WHERE network_flow.local_endpoint_id=remote_endpoint.id OR "
     "network_flow.remote_endpoint_id=remote_endpoint.id)"},
    {"process_instance",
     "NOT EXISTS(SELECT 1 FROM network_flow WHERE network_flow.process_instance_id=process_instance.id) AND NOT "
     "EXISTS(SELECT 1 FROM foreground_interval WHERE foreground_interval.process_instance_id=process_instance.id)"},
    {"application",
     "NOT EXISTS(SELECT 1 FROM network_flow WHERE network_flow.application_id=application.id) AND NOT EXISTS(SELECT "
     "1 FROM activity_session WHERE activity_session.application_id=application.id) AND NOT EXISTS(SELECT 1 FROM "
     "traffic_bucket WHERE traffic_bucket.application_id=application.id) AND NOT EXISTS(SELECT 1 FROM network_policy "
     "WHERE network_policy.application_key=application.application_key)"},
};

// Copies a batch's log into the database and empties it once the batch is committed (also where
// the round ends, since the next round's batch would go on its end), and ends the round, adding
// no batch, while another program's reader keeps the log long: the steps of the storage thread go
// on meanwhile. A stop leaves the log for the next open.
void make_room_in_log(HistoryConnection& store) {
    if (store.log().make_room() == WriteAheadLog::Room::held_by_reader) {
        throw RoundEnded(RoundEnded::Why::log_held_by_reader);
    }
}

void end_if_round_over(HistoryConnection& store, const WorkRound* round, WorkRound::Batch next) {
    store.throw_if_stopped();
    if (round != nullptr && round->over(next)) {
        throw RoundEnded(RoundEnded::Why::time_is_up);
    }
}

// The batch a stage comes to after `batches_done` of its own: the first begins the stage, and
// each later one follows a full batch.
WorkRound::Batch batch_after(std::int64_t batches_done) noexcept {
    return batches_done == 0 ? WorkRound::Batch::begins_a_stage : WorkRound::Batch::goes_on_in_a_stage;
}

// Deletes `rows` (their condition's ?1 bound to `cutoff`, when it has one) a batch per
// transaction, looking at the store's stop and the round before each batch.
void delete_in_batches(HistoryConnection& store, const WorkRound* round, const RowsThatGo& rows,
                       std::optional<std::int64_t> cutoff) {
    StoreStatement batch =
        store.prepare(std::string("DELETE FROM ") + rows.table + " WHERE rowid IN (SELECT rowid FROM " + rows.table +
                      " WHERE " + rows.condition + " LIMIT ?2);");
    for (std::int64_t deleted = rows_per_batch, batches = 0; deleted == rows_per_batch; ++batches) {
        end_if_round_over(store, round, batch_after(batches));
        StoreTransaction transaction(store);
        if (cutoff) {
            batch.bind_int64(1, *cutoff);
        }
        batch.bind_int64(2, rows_per_batch);
        batch.step();
        batch.reset();
        deleted = store.changes();
        transaction.commit();
        make_room_in_log(store);
    }
}

// The closed flows or the buckets older than a cutoff (?1): selected a batch at a time in the
// order of the index on their time, with their row id first and what the rollups read of them
// after it, then deleted by row id.
struct SummedRowsThatGo {
    const char* select;
    const char* delete_one;
    void (*take_off)(RollupPrune& rollups, const StoreStatement& row);
};

const SummedRowsThatGo closed_flows = {
    "FROM network_flow f WHERE f.ended_utc_100ns IS NOT NULL AND f.ended_utc_100ns<?1 ORDER BY f.ended_utc_100ns",
    "DELETE FROM network_flow WHERE id=?1;",
    [](RollupPrune& rollups, const StoreStatement& row) { rollups.flow_removed(read_flow_rollup_row(row, 1)); },
};

const SummedRowsThatGo old_buckets = {
    "FROM traffic_bucket b WHERE b.utc_second<?1 ORDER BY b.utc_second",
    "DELETE FROM traffic_bucket WHERE rowid=?1;",
    [](RollupPrune& rollups, const StoreStatement& row) { rollups.bucket_removed(read_bucket_rollup_row(row, 1)); },
};

// Deletes rows the rollups sum a batch per transaction, each batch taken off the rollups in
// its own transaction (see RollupPrune).
void delete_summed_in_batches(HistoryConnection& store, const WorkRound* round, const SummedRowsThatGo& rows,
                              const char* columns, std::int64_t cutoff) {
    StoreStatement select = store.prepare(std::string("SELECT rowid,") + columns + " " + rows.select + " LIMIT ?2;");
    StoreStatement delete_one = store.prepare(rows.delete_one);
    for (std::int64_t deleted = rows_per_batch, batches = 0; deleted == rows_per_batch; ++batches) {
        end_if_round_over(store, round, batch_after(batches));
        StoreTransaction transaction(store);
        RollupPrune rollups(store);
        std::vector<std::int64_t> ids;
        select.bind_int64(1, cutoff);
        select.bind_int64(2, rows_per_batch);
        while (select.step()) {
            ids.push_back(select.column_int64(0));
            if (rollups.summing()) {
                rows.take_off(rollups, select);
            }
        }
        select.reset();
        for (const std::int64_t id : ids) {
            delete_one.bind_int64(1, id);
            delete_one.step();
            delete_one.reset();
        }
        if (!ids.empty()) {
            rollups.finish();
        }
        transaction.commit();
        make_room_in_log(store);
        deleted = static_cast<std::int64_t>(ids.size());
    }
}

std::uint64_t to_100ns(const FILETIME& time) noexcept {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t precise_now_100ns() noexcept {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return to_100ns(now);
}

// The traffic buckets' second that holds `utc_100ns`, counted as gone with everything before it.
std::uint64_t unix_second_after(std::uint64_t utc_100ns) noexcept {
    return utc_100ns > unix_epoch_100ns ? (utc_100ns - unix_epoch_100ns) / 10000000 + 1 : 0;
}

// Stored times are signed: a larger cutoff compares like the largest of them.
std::int64_t as_stored_time(std::uint64_t cutoff) noexcept {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(cutoff, std::numeric_limits<std::int64_t>::max()));
}

// A folder of its own: not missing, not a file, and not a link to somewhere else.
bool is_plain_folder(const fs::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Created or written within the grace period; also when the times cannot be read.
bool is_recent_file(const fs::path& file, std::uint64_t now_100ns) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        return true;
    }
    // A copied file keeps its source's last-write time, so its creation time counts too.
    const std::uint64_t touched = std::max(to_100ns(data.ftCreationTime), to_100ns(data.ftLastWriteTime));
    return touched + icon_sweep_grace_100ns > now_100ns;
}

}  // namespace

RetentionCutoff retention_cutoff(std::uint64_t days, std::uint64_t now_utc_100ns) noexcept {
    RetentionCutoff cutoff;
    // The span is below now exactly when days <= (now - 1) / day, which cannot overflow.
    if (now_utc_100ns > 0 && days <= (now_utc_100ns - 1) / day_100ns) {
        cutoff.utc_100ns = now_utc_100ns - days * day_100ns;
    }
    if (cutoff.utc_100ns > unix_epoch_100ns) {
        cutoff.unix_seconds = (cutoff.utc_100ns - unix_epoch_100ns) / 10000000;
    }
    return cutoff;
}

bool has_history_icon_file_name(const fs::path& file) noexcept {
    const fs::path name = file.filename();
    return name.extension().native() == L".png" && name.stem().native().size() == 64;
}

std::uint32_t HistoryRetention::days() {
    const auto days = static_cast<std::uint64_t>(
        history_.query_int64("SELECT integer_value FROM product_setting WHERE key='historyRetentionDays';"));
    if (days != 0 && days != 1 && days != 7 && days != 30) {
        throw std::runtime_error("History retention setting is invalid");
    }
    return static_cast<std::uint32_t>(days);
}

void HistoryRetention::set_days(std::uint32_t days) {
    if (days != 0 && days != 1 && days != 7 && days != 30) {
        throw std::invalid_argument("History retention must be 0, 1, 7, or 30 days");
    }
    StoreStatement statement = history_.prepare(
        "INSERT INTO product_setting(key,integer_value) VALUES('historyRetentionDays',?) ON CONFLICT(key) DO UPDATE "
        "SET integer_value=excluded.integer_value;");
    statement.bind_int64(1, days);
    statement.step();
}

void HistoryRetention::apply(const WorkRound* round) {
    finish_clear(round);
    const std::uint32_t days = this->days();
    const RetentionCutoff cutoff = retention_cutoff(days, precise_now_100ns());
    prune(cutoff.utc_100ns, cutoff.unix_seconds, round);
}

void HistoryRetention::prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds,
                             const WorkRound* round) {
    history_.run_long_work([&] {
        // A commit copies the log into the database by itself once the log is long, inside the
        // commit where no stop is seen: the batches make room between them instead. A long log
        // that earlier work left (the open's rollups, steps a passing reader kept from starting it
        // anew) is emptied before the first batch goes on its end.
        const WriteAheadLog::Paused leave_log(history_.log());
        make_room_in_log(history_);
        const std::int64_t before = as_stored_time(cutoff_utc_100ns);
        delete_in_batches(history_, round, old_observations, before);
        delete_summed_in_batches(history_, round, closed_flows, flow_rollup_columns, before);
        delete_in_batches(history_, round, closed_sessions, before);
        delete_summed_in_batches(history_, round, old_buckets, bucket_rollup_columns,
                                 as_stored_time(cutoff_unix_seconds));
        for (const RowsThatGo& rows : other_closed_rows) {
            delete_in_batches(history_, round, rows, before);
        }
        for (const RowsThatGo& rows : orphans) {
            delete_in_batches(history_, round, rows, std::nullopt);
        }
    });
    sweep_icon_files();
}

void HistoryRetention::clear(const WorkRound* round) {
    record_clear();
    finish_clear(round);
}

void HistoryRetention::record_clear() {
    StoreStatement pending = history_.prepare(
        "INSERT INTO product_setting(key,integer_value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
        "integer_value=MAX(integer_value,excluded.integer_value);");
    pending.bind_text(1, pending_clear_setting);
    pending.bind_int64(2, as_stored_time(precise_now_100ns()));
    pending.step();
}

void HistoryRetention::finish_clear(const WorkRound* round) {
    std::optional<std::int64_t> instant;  // as stored
    {
        StoreStatement pending = history_.prepare("SELECT integer_value FROM product_setting WHERE key=?1;");
        pending.bind_text(1, pending_clear_setting);
        if (pending.step()) {
            instant = pending.column_int64(0);
        }
    }
    if (!instant) {
        return;
    }
    // In batches, as a retention's prune: the rollups lose each batch's rows as it goes, and
    // a stop leaves the batches done and the setting for the next start or request.
    const auto before = static_cast<std::uint64_t>(std::max<std::int64_t>(*instant, 0));
    prune(before, unix_second_after(before), round);
    // A client may have asked for a clear meanwhile, stored into the same row: its instant is
    // newer than this one and stays for the next retention, which its answer waits for.
    StoreStatement done = history_.prepare("DELETE FROM product_setting WHERE key=?1 AND integer_value=?2;");
    done.bind_text(1, pending_clear_setting);
    done.bind_int64(2, *instant);
    done.step();
    history_.checkpoint();
}

void HistoryRetention::sweep_icon_files() {
    const fs::path folder = history_.path().parent_path() / L"HistoryIcons";
    if (!is_plain_folder(folder) || has_link_below_local_app_data(folder)) {
        return;
    }

    std::unordered_set<std::string> stored_hashes;
    StoreStatement statement = history_.prepare("SELECT icon_hash FROM historical_icon;");
    while (statement.step()) {
        stored_hashes.insert(statement.column_text(0));
    }

    std::error_code error;
    fs::directory_iterator entry(folder, error);
    if (error) {
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const fs::directory_iterator end;
    while (entry != end) {
        const fs::path& file = entry->path();
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && has_history_icon_file_name(file) &&
            !stored_hashes.contains(to_storage_utf8(file.stem().native())) && !is_recent_file(file, to_100ns(now))) {
            fs::remove(file, ignored);  // a file that cannot be deleted stays for the next sweep
        }
        entry.increment(error);
        if (error) {
            throw fs::filesystem_error("directory_iterator::operator++", folder, in_win32_category(error));
        }
    }
}

}  // namespace vantrel
