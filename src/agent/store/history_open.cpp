// The open sequence of the history database, one named step at a time.
#include "agent/store/history_open.h"

#include <cstdint>
#include <optional>

#include "agent/store/rows/history_rollups.h"
#include "agent/store/rows/schema_additions.h"
#include "agent/store/rows/schema_migrations.h"
#include "agent/store/salvage/history_salvage.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/store_transaction.h"

namespace vantrel {
namespace {

// Flows and sessions that an earlier run left without an end become empty intervals at
// their start; foreground intervals stay as they are.
constexpr const char* close_rows_left_open_sql =
    "BEGIN IMMEDIATE;"
    "UPDATE network_flow SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;"
    "UPDATE activity_session SET ended_utc_100ns=started_utc_100ns,closure_reason=1 WHERE ended_utc_100ns IS NULL;"
    "COMMIT;";

// Tells the writer's preparation, when it has one, of a stage without a share done.
void report(StorePreparation* preparation, PreparationStage stage, bool alone) {
    if (preparation != nullptr) {
        preparation->progress(stage, std::nullopt, alone);
    }
}

}  // namespace

HistoryOpen::HistoryOpen(HistoryConnection& store, StoreOpenMode mode, int schema_version,
                         const StoreOptions& options) noexcept
    : store_(store),
      mode_(mode),
      schema_version_(schema_version),
      preparation_(options.preparation),
      salvage_steps_(options.salvage_steps) {}

bool HistoryOpen::current() const noexcept {
    return writes() && schema_version_ == current_schema_version;
}

void HistoryOpen::run() {
    HistorySalvage salvage(store_.path(), {store_.bare_lock_waits(), salvage_steps_, preparation_});
    bool salvaging = false;
    if (mode_ == StoreOpenMode::unchecked_writer) {
        salvage.refuse_while_under_way();
    } else if (mode_ == StoreOpenMode::writer) {
        salvaging = salvage.resume();
    }
    if (!salvaging) {
        store_.open(writes());
        if (mode_ == StoreOpenMode::writer) {
            salvaging = !sound();
            if (salvaging) {
                salvage.begin(store_);
            } else {
                salvage.no_damage();
            }
        }
    }
    if (salvaging) {
        salvage.set_aside(store_);
    }
    store_.apply_settings(writes());
    migrate();
    if (!current()) {
        return;
    }
    add_schema_additions();
    if (salvaging) {
        salvage.carry_over(store_);
    }
    bring_rollups_up_to_date();
    close_rows_left_open();
}

bool HistoryOpen::sound() {
    // Readers change nothing in a database of this build's schema, so they may go on while
    // the check reads; a file of another version is theirs once it has been made this
    // build's.
    report(preparation_, PreparationStage::checking, store_.readable_schema_version() != current_schema_version);
    return store_.database_is_sound();
}

void HistoryOpen::migrate() {
    migrate_schema(store_, schema_version_, [this](int from_version) {
        report(preparation_, from_version == 0 ? PreparationStage::creating : PreparationStage::upgrading, true);
    });
}

void HistoryOpen::add_schema_additions() {
    StoreTransaction transaction(store_);
    create_schema_additions(store_);
    transaction.commit();
}

void HistoryOpen::bring_rollups_up_to_date() {
    if (mode_ != StoreOpenMode::writer) {
        return;
    }
    vantrel::bring_rollups_up_to_date(store_, [this](std::uint32_t percent) {
        if (preparation_ != nullptr) {
            preparation_->progress(PreparationStage::rebuilding_summaries, percent, false);
        }
    });
}

void HistoryOpen::close_rows_left_open() {
    store_.exec(close_rows_left_open_sql);
}

}  // namespace vantrel
