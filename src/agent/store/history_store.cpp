// The history store: a connection to the history database that its open sequence prepared.
#include "agent/store/history_store.h"

#include <system_error>
#include <utility>

#include "agent/store/history_open.h"
#include "agent/store/rows/history_retention.h"
#include "agent/store/rows/schema_migrations.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

}  // namespace

fs::path HistoryStore::default_path() {
    return local_app_data_folder() / L"Vantrel" / L"Data" / L"vantrel.db";
}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, StoreOptions options)
    : HistoryStore(std::move(path), mode, current_schema_version, std::move(options),
                   mode == StoreOpenMode::writer ? OpenWork::long_work : OpenWork::short_work) {}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, int schema_version, StoreOptions options,
                           OpenWork open_work)
    : HistoryConnection(std::move(path), options.stop, std::move(options.lock_waits)) {
    const auto open = [&] { HistoryOpen(*this, mode, schema_version, options).run(); };
    if (open_work == OpenWork::long_work) {
        run_long_work(open);
    } else {
        open();
    }
}

void HistoryStore::refuse_newer_schema(const fs::path& path) {
    HistoryConnection connection(path, nullptr, {});
    // A missing file is the writer's to make, schema and all, before anyone else reads it.
    std::error_code error;
    if (!fs::exists(path, error) && !error) {
        return;
    }
    connection.open(false);
    if (const std::optional<int> version = connection.readable_schema_version();
        version && *version > current_schema_version) {
        throw NewerSchemaError();
    }
}

std::uint32_t HistoryStore::retention_days() {
    return HistoryRetention(*this).days();
}

void HistoryStore::set_retention_days(std::uint32_t days) {
    HistoryRetention(*this).set_days(days);
}

void HistoryStore::apply_history_retention(const WorkRound* round) {
    HistoryRetention(*this).apply(round);
}

void HistoryStore::prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds, const WorkRound* round) {
    HistoryRetention(*this).prune(cutoff_utc_100ns, cutoff_unix_seconds, round);
}

void HistoryStore::clear_history(const WorkRound* round) {
    HistoryRetention(*this).clear(round);
}

void HistoryStore::record_clear() {
    HistoryRetention(*this).record_clear();
}

}  // namespace vantrel
