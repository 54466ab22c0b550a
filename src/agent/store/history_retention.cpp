// The retention arithmetic, and HistoryStore's retention, pruning, clearing and icon sweep.
#include "agent/store/history_retention.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>

#include <windows.h>

#include "agent/store/database_location.h"
#include "agent/store/history_rollups.h"
#include "agent/store/history_store.h"
#include "agent/store/storage_text.h"
#include "agent/store/store_transaction.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t day_100ns = 864000000000;
constexpr std::uint64_t unix_epoch_100ns = 116444736000000000;  // 1970-01-01 since 1601-01-01

// Each deletes the closed rows older than a cutoff; rows still open stay whatever their age.
struct PruneStatement {
    const char* sql;
    bool unix_seconds;  // compares with the cutoff in Unix seconds, else in 100 ns units
};
constexpr PruneStatement prune_statements[] = {
    {"DELETE FROM observation WHERE utc_100ns<?;", false},
    {"DELETE FROM network_flow WHERE ended_utc_100ns IS NOT NULL AND ended_utc_100ns<?;", false},
    {"DELETE FROM activity_session WHERE ended_utc_100ns IS NOT NULL AND ended_utc_100ns<?;", false},
    {"DELETE FROM traffic_bucket WHERE utc_second<?;", true},
    {"DELETE FROM foreground_interval WHERE ended_utc_100ns IS NOT NULL AND ended_utc_100ns<?;", false},
    {"DELETE FROM collector_health WHERE utc_100ns<?;", false},
    {"DELETE FROM collection_gap WHERE recovered_utc_100ns IS NOT NULL AND recovered_utc_100ns<?;", false},
};

constexpr const char* clear_statements =
    "DELETE FROM observation;"
    "DELETE FROM network_flow WHERE ended_utc_100ns IS NOT NULL;"
    "DELETE FROM activity_session WHERE ended_utc_100ns IS NOT NULL;"
    "DELETE FROM traffic_bucket;"
    "DELETE FROM foreground_interval WHERE ended_utc_100ns IS NOT NULL;"
    "DELETE FROM collector_health;"
    "DELETE FROM collection_gap WHERE recovered_utc_100ns IS NOT NULL;";

// Each statement deletes what the ones before it may have freed. Network policies keep
// their application rows, and the policies and settings themselves are never deleted.
constexpr const char* orphan_cleanup =
    "DELETE FROM application_snapshot WHERE NOT EXISTS(SELECT 1 FROM activity_session WHERE "
    "activity_session.application_snapshot_id=application_snapshot.id);"
    "DELETE FROM historical_icon WHERE NOT EXISTS(SELECT 1 FROM application_snapshot WHERE "
    "application_snapshot.icon_hash=historical_icon.icon_hash);"
    "DELETE FROM remote_endpoint WHERE NOT EXISTS(SELECT 1 FROM network_flow WHERE "
    "network_flow.local_endpoint_id=remote_endpoint.id OR network_flow.remote_endpoint_id=remote_endpoint.id);"
    "DELETE FROM process_instance WHERE NOT EXISTS(SELECT 1 FROM network_flow WHERE "
    "network_flow.process_instance_id=process_instance.id) AND NOT EXISTS(SELECT 1 FROM foreground_interval WHERE "
    "foreground_interval.process_instance_id=process_instance.id);"
    "DELETE FROM application WHERE NOT EXISTS(SELECT 1 FROM network_flow WHERE "
    "network_flow.application_id=application.id) AND NOT EXISTS(SELECT 1 FROM activity_session WHERE "
    "activity_session.application_id=application.id) AND NOT EXISTS(SELECT 1 FROM traffic_bucket WHERE "
    "traffic_bucket.application_id=application.id) AND NOT EXISTS(SELECT 1 FROM network_policy WHERE "
    "network_policy.application_key=application.application_key);";

std::uint64_t to_100ns(const FILETIME& time) noexcept {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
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

std::uint32_t HistoryStore::retention_days() {
    const auto days = static_cast<std::uint64_t>(
        query_int64("SELECT integer_value FROM product_setting WHERE key='historyRetentionDays';"));
    if (days != 0 && days != 1 && days != 7 && days != 30) {
        throw std::runtime_error("History retention setting is invalid");
    }
    return static_cast<std::uint32_t>(days);
}

void HistoryStore::set_retention_days(std::uint32_t days) {
    if (days != 0 && days != 1 && days != 7 && days != 30) {
        throw std::invalid_argument("History retention must be 0, 1, 7, or 30 days");
    }
    StoreStatement statement = prepare(
        "INSERT INTO product_setting(key,integer_value) VALUES('historyRetentionDays',?) ON CONFLICT(key) DO UPDATE "
        "SET integer_value=excluded.integer_value;");
    statement.bind_int64(1, days);
    statement.step();
}

void HistoryStore::apply_history_retention() {
    const std::uint32_t days = retention_days();
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const RetentionCutoff cutoff = retention_cutoff(days, to_100ns(now));
    prune(cutoff.utc_100ns, cutoff.unix_seconds);
}

void HistoryStore::prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds) {
    {
        StoreTransaction transaction(*this);
        RollupPrune rollups(*this, cutoff_utc_100ns, cutoff_unix_seconds);
        for (const PruneStatement& prune_statement : prune_statements) {
            StoreStatement statement = prepare(prune_statement.sql);
            statement.bind_int64(1,
                                 as_stored_time(prune_statement.unix_seconds ? cutoff_unix_seconds : cutoff_utc_100ns));
            statement.step();
        }
        rollups.finish();
        exec(orphan_cleanup);
        transaction.commit();
    }
    sweep_icon_files();
}

void HistoryStore::clear_history() {
    {
        StoreTransaction transaction(*this);
        exec(clear_statements);
        rebuild_rollups_after_clear(*this);
        exec(orphan_cleanup);
        transaction.commit();
    }
    sweep_icon_files();
    checkpoint();
}

void HistoryStore::checkpoint() {
    exec("PRAGMA wal_checkpoint(PASSIVE);");
}

void HistoryStore::sweep_icon_files() {
    const fs::path folder = path_.parent_path() / L"HistoryIcons";
    if (!is_plain_folder(folder) || has_link_below_local_app_data(folder)) {
        return;
    }

    std::unordered_set<std::string> stored_hashes;
    StoreStatement statement = prepare("SELECT icon_hash FROM historical_icon;");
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
