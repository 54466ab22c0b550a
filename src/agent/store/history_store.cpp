// The history store: a connection to the history database that its open sequence prepared.
#include "agent/store/history_store.h"

#include <system_error>
#include <utility>

#include "agent/store/history_open.h"
#include "agent/store/history_recovery.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

}  // namespace

void HistoryStore::salvage_step(SalvageStep step) const {
    if (salvage_steps_ != nullptr) {
        salvage_steps_->passed(salvage_phase_, step);
    }
}

fs::path HistoryStore::default_path() {
    return local_app_data_folder() / L"Vantrel" / L"Data" / L"vantrel.db";
}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, StoreOptions options)
    : HistoryStore(std::move(path), mode, current_schema_version, std::move(options),
                   mode == StoreOpenMode::writer ? OpenWork::long_work : OpenWork::short_work) {}

HistoryStore::HistoryStore(fs::path path, StoreOpenMode mode, int schema_version, StoreOptions options,
                           OpenWork open_work)
    : HistoryConnection(std::move(path), options.stop, std::move(options.lock_waits)),
      salvage_steps_(options.salvage_steps) {
    // The copy of what a damaged database still holds, with its own files.
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(salvage_copy_path(this->path()), suffix));
    }
    const auto open = [&] { HistoryOpen(*this, mode, schema_version, options.preparation).run(); };
    if (open_work == OpenWork::long_work) {
        run_long_work(open);
    } else {
        open();
    }
}

void HistoryStore::migrate_file(const fs::path& path, const StopLook* stop) {
    const HistoryStore migrated(path, StoreOpenMode::reader, current_schema_version, {.stop = stop},
                                OpenWork::long_work);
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

}  // namespace vantrel
