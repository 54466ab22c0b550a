// The diagnostic modes and the serving half of the one-shot mode.
#include "agent/host/snapshot_modes.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

#include "agent/host/monitor_stream.h"
#include "agent/host/pipe_server.h"
#include "agent/host/query_service.h"
#include "agent/host/storage_loop.h"
#include "agent/store/history_store.h"
#include "agent/store/history_writer.h"

namespace vantrel {
namespace {

constexpr DWORD max_pipe_name_characters = 128;
constexpr std::uint64_t catalog_queue_capacity = 256;

bool is_pipe_name_character(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
           c == L'_';
}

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

std::wstring diagnostic_pipe_name(const wchar_t* variable, const wchar_t* default_name) {
    const DWORD required = GetEnvironmentVariableW(variable, nullptr, 0);
    if (required == 0) {
        return default_name;
    }
    if (required > max_pipe_name_characters + 1) {
        throw std::invalid_argument("Diagnostic pipe name is too long");
    }
    std::wstring value(required, L'\0');
    const DWORD length = GetEnvironmentVariableW(variable, value.data(), required);
    if (length == 0 || length >= required) {
        throw std::runtime_error("Unable to read diagnostic pipe name");
    }
    value.resize(length);
    for (const wchar_t c : value) {
        if (!is_pipe_name_character(c)) {
            throw std::invalid_argument("Diagnostic pipe name contains invalid characters");
        }
    }
    return L"\\\\.\\pipe\\" + value;
}

void run_diagnostic_mode(std::uint32_t client_count) {
    PreparedSnapshot prepared;
    prepared.snapshot.health.storageAvailable = true;
    prepared.diagnostic = true;
    // Nothing is described here; the catalogue is made all the same, so a diagnostic run
    // fails where a collecting run would for want of its icon cache folder.
    const ApplicationDescriptorCatalog catalog(catalog_queue_capacity, catalog_queue_capacity, {}, {});
    const std::wstring monitor_name = diagnostic_pipe_name(L"VANTREL_TEST_PIPE_NAME", monitor_pipe_name);
    const std::wstring query_name = diagnostic_pipe_name(L"VANTREL_TEST_QUERY_PIPE_NAME", query_pipe_name);
    // Destroyed on every way out: asks the query service to stop, which ends its wait for
    // a client within a slice, and joins it.
    const std::jthread queries([&](std::stop_token stop) { serve_queries(std::move(stop), query_name, nullptr); });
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
