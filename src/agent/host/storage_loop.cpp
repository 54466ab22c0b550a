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
void forget_unpersisted(PersistableCollector& collector, CollectorSnapshot& snapshot, std::uint64_t now_utc_100ns) {
    collector.snapshot(snapshot);
    collector.prune(snapshot, prune_cutoff(now_utc_100ns));
}

// The storage thread's state across reopenings of the database. Lives on that thread's
// stack for the duration of `run_storage_loop`.
class StorageLoop {
public:
    StorageLoop(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog, const std::stop_token& stop,
                const std::filesystem::path& database_path, const BackgroundLoopContext& context)
        : collector_(collector),
          catalog_(catalog),
          stop_(stop),
          database_path_(database_path),
          context_(context),
          persisted_at_(context.utc_now()) {}

    void run() {
        while (!stop_.stop_requested()) {
            try {
                persist_until_stopped();
            } catch (const std::exception& error) {
                report_failure(error);
                pause_unless_stopped(context_, stop_, storage_retry_pause_slices);
            }
        }
    }

private:
    // Opens the store, records the outage that ended with the open, and persists until a
    // stop is requested; the store closes on the way out, by a stop or a failure.
    void persist_until_stopped() {
        HistoryStore store(database_path_, StoreOpenMode::writer);
        HistoryWriter writer(store);
        store.apply_history_retention();
        if (outage_started_) {
            writer.record_gap("storageUnavailable", *outage_started_, context_.utc_now());
            outage_started_.reset();
        }
        std::uint32_t steps = 0;
        while (!stop_.stop_requested()) {
            persist_snapshot_step(collector_, writer, catalog_, snapshot_, context_.utc_now);
            persisted_at_ = context_.utc_now();
            ++steps;
            const bool upkeep = steps % storage_upkeep_steps == 0;
            if (upkeep || (steps % storage_zero_retention_steps == 0 && store.retention_days() == 0)) {
                store.apply_history_retention();
            }
            if (upkeep) {
                store.checkpoint();
            }
            pause_unless_stopped(context_, stop_, storage_step_pause_slices);
        }
    }

    void report_failure(const std::exception& error) {
        const std::uint64_t now = context_.utc_now();
        if (!outage_started_) {
            outage_started_ = now;
            context_.log("VANTREL-DB-001");
        }
        collector_.set_storage_available(false);
        context_.errors << "Storage unavailable: " << error.what() << '\n';
        if (now > persisted_at_ && now - persisted_at_ > collector_prune_horizon_100ns) {
            try {
                forget_unpersisted(collector_, snapshot_, now);
            } catch (const std::exception& forget_error) {
                context_.errors << "Storage unavailable: " << forget_error.what() << '\n';
            }
        }
    }

    PersistableCollector& collector_;
    ApplicationDescriptorCatalog& catalog_;
    const std::stop_token& stop_;
    const std::filesystem::path& database_path_;
    const BackgroundLoopContext& context_;
    std::optional<std::uint64_t> outage_started_;  // from the first failure until the gap is recorded
    std::uint64_t persisted_at_;                   // the last persisted step, or the loop's start
    CollectorSnapshot snapshot_;                   // refilled by every step
};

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
                           ApplicationDescriptorCatalog& catalog, CollectorSnapshot& snapshot,
                           const std::function<std::uint64_t()>& utc_now) {
    collector.snapshot(snapshot);
    writer.persist(snapshot, descriptors_to_store_rows(catalog.describe_snapshot(snapshot)));
    collector.prune(snapshot, prune_cutoff(utc_now()));
    collector.set_storage_available(true);
}

void run_storage_loop(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog, std::stop_token stop,
                      const std::filesystem::path& database_path, const BackgroundLoopContext& context) {
    StorageLoop(collector, catalog, stop, database_path, context).run();
}

}  // namespace vantrel
