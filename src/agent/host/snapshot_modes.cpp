// The diagnostic modes and the serving half of the one-shot mode.
#include "agent/host/snapshot_modes.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "agent/host/monitor_stream.h"
#include "agent/host/pipe_server.h"
#include "agent/host/query_service.h"
#include "agent/host/storage_loop.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_writer.h"
#include "base/agent_endpoints.h"

namespace vantrel {
namespace {

constexpr std::uint64_t catalog_queue_capacity = 256;

// What the monitor clients of one run share: the snapshot, its descriptions and the
// message counter. Owned by the mode, used by the monitor handler only.
struct PreparedSnapshot {
    CollectorSnapshot snapshot;
    std::vector<ApplicationDescriptor> applications;
    std::uint64_t sequence = 0;
    bool diagnostic = false;

    PipeHandler handler() {
        return [this](PipeConnection& connection) {
            serve_diagnostic_connection(connection, sequence, diagnostic, snapshot, applications);
        };
    }
};

// Stores the snapshot as the one-shot mode's only persistence step; the snapshot then
// tells the client whether that worked.
void store_once(CollectorSnapshot& snapshot, const std::vector<ApplicationDescriptor>& applications) {
    try {
        HistoryStore store(HistoryStore::default_path(), StoreOpenMode::writer);
        HistoryWriter writer(store);
        writer.persist(snapshot, descriptors_to_store_rows(applications));
        snapshot.health.storageAvailable = true;
    } catch (const std::exception& error) {
        snapshot.health.storageAvailable = false;
        std::fprintf(stderr, "Storage unavailable: %s\n", error.what());
        std::fflush(stderr);
    }
}

}  // namespace

void run_diagnostic_mode(std::uint32_t client_count) {
    PreparedSnapshot prepared;
    prepared.snapshot.health.storageAvailable = true;
    prepared.diagnostic = true;
    // Nothing is described here; the catalogue is made all the same, so a diagnostic run
    // fails where a collecting run would for want of its icon cache folder.
    const ApplicationDescriptorCatalog catalog(catalog_queue_capacity, catalog_queue_capacity, {}, {});
    const std::wstring monitor_name = diagnostic_pipe_name(monitor_pipe_variable, monitor_pipe_name);
    const std::wstring query_name = diagnostic_pipe_name(query_pipe_variable, query_pipe_name);
    // Destroyed on every way out: asks the query service to stop, which ends its wait for
    // a client within a slice, and joins it.
    const std::jthread queries([&](std::stop_token stop) { serve_diagnostic_queries(std::move(stop), query_name); });
    serve_clients(monitor_name, client_count, prepared.handler());
}

void serve_collected_snapshot(CollectorSnapshot snapshot, ApplicationDescriptorCatalog& catalog) {
    PreparedSnapshot prepared;
    prepared.applications = catalog.describe_snapshot(snapshot);
    store_once(snapshot, prepared.applications);
    prepared.snapshot = std::move(snapshot);
    serve_monitor_clients(1, prepared.handler());
}

}  // namespace vantrel
