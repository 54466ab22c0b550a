#include "agent/host/storage_loop.h"

#include <exception>
#include <optional>

#include "agent/store/history_store.h"

namespace vantrel {
namespace {

std::uint64_t prune_cutoff(std::uint64_t now_utc_100ns) {
    return now_utc_100ns > collector_prune_horizon_100ns ? now_utc_100ns - collector_prune_horizon_100ns : 0;
}

// While nothing can be persisted, the collector would keep every record it ever closed.
// Once persistence has failed for longer than the prune horizon, the closed records older
// than the horizon go all the same, as if their current state had been stored: flows
// still survive as target aggregates, and memory stays bounded for however long the
// outage lasts.
void forget_unpersisted(PersistableCollector& collector, std::uint64_t now_utc_100ns) {
    collector.prune(collector.snapshot(), prune_cutoff(now_utc_100ns));
}

// Opens the store, records the outage that ended with the open, and persists until a
// stop is requested. Returns the time of the last persisted step through `persisted_at`.
void persist_until_stopped(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog,
                           const std::stop_token& stop, const std::filesystem::path& database_path,
                           const BackgroundLoopContext& context, std::optional<std::uint64_t>& outage_started,
                           std::uint64_t& persisted_at) {
    HistoryStore store(database_path, StoreOpenMode::writer);
    HistoryWriter writer(store);
    store.apply_history_retention();
    if (outage_started) {
        writer.record_gap("storageUnavailable", *outage_started, context.utc_now());
        outage_started.reset();
    }
    std::uint32_t steps = 0;
    while (!stop.stop_requested()) {
        persist_snapshot_step(collector, writer, catalog, context.utc_now);
        persisted_at = context.utc_now();
        ++steps;
        const bool upkeep = steps % storage_upkeep_steps == 0;
        if (upkeep || (steps % storage_zero_retention_steps == 0 && store.retention_days() == 0)) {
            store.apply_history_retention();
        }
        if (upkeep) {
            store.checkpoint();
        }
        pause_unless_stopped(context, stop, storage_step_pause_slices);
    }
}

}  // namespace

std::vector<ApplicationSnapshotRow> descriptors_to_store_rows(const std::vector<ApplicationDescriptor>& descriptors) {
    std::vector<ApplicationSnapshotRow> rows;
    rows.reserve(descriptors.size());
    for (const ApplicationDescriptor& descriptor : descriptors) {
        rows.push_back(make_application_snapshot_row(descriptor));
    }
    return rows;
}

void persist_snapshot_step(PersistableCollector& collector, HistoryWriter& writer,
                           ApplicationDescriptorCatalog& catalog, const std::function<std::uint64_t()>& utc_now) {
    const CollectorSnapshot snapshot = collector.snapshot();
    writer.persist(snapshot, descriptors_to_store_rows(catalog.describe_snapshot(snapshot)));
    collector.prune(snapshot, prune_cutoff(utc_now()));
    collector.set_storage_available(true);
}

void run_storage_loop(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog, std::stop_token stop,
                      const std::filesystem::path& database_path, const BackgroundLoopContext& context) {
    std::optional<std::uint64_t> outage_started;  // from the first failure until the gap is recorded
    std::uint64_t persisted_at = context.utc_now();
    while (!stop.stop_requested()) {
        try {
            persist_until_stopped(collector, catalog, stop, database_path, context, outage_started, persisted_at);
        } catch (const std::exception& error) {
            const std::uint64_t now = context.utc_now();
            if (!outage_started) {
                outage_started = now;
                context.log("VANTREL-DB-001");
            }
            collector.set_storage_available(false);
            context.errors << "Storage unavailable: " << error.what() << '\n';
            if (now > persisted_at && now - persisted_at > collector_prune_horizon_100ns) {
                try {
                    forget_unpersisted(collector, now);
                } catch (const std::exception& prune_error) {
                    context.errors << "Storage unavailable: " << prune_error.what() << '\n';
                }
            }
            pause_unless_stopped(context, stop, storage_retry_pause_slices);
        }
    }
}

}  // namespace vantrel
