// The live agent: its start, its serving of the monitor pipe and its ordered shutdown.
#include "agent/host/live_agent.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include <windows.h>

#include "agent/collection/collector_runtime.h"
#include "agent/collection/reverse_dns_resolver.h"
#include "agent/host/instance_mutex.h"
#include "agent/host/live_agent_stop.h"
#include "agent/host/monitor_stream.h"
#include "agent/host/pipe_server.h"
#include "agent/host/policy_reconcile_loop.h"
#include "agent/host/process_elevation.h"
#include "agent/host/query_service.h"
#include "agent/host/start_refusal.h"
#include "agent/host/storage_loop.h"
#include "agent/identity/agent_log.h"
#include "agent/identity/system_time.h"
#include "agent/store/history_access.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_writer.h"
#include "agent/store/sqlite/store_error.h"
#include "base/unique_handle.h"

namespace vantrel {
namespace {

constexpr std::uint64_t collector_queue_capacity = 8192;
constexpr std::uint64_t catalog_queue_capacity = 256;
constexpr std::uint64_t resolver_queue_capacity = 512;
constexpr std::uint64_t resolver_cache_capacity = 4096;
constexpr std::uint32_t resolver_lookups_per_second = 10;
constexpr std::chrono::milliseconds first_client_limit{45000};
constexpr std::chrono::milliseconds next_client_limit{5000};

constexpr const char* unchecked_history_refusal =
    "The history database has not passed its check; nothing is written into it";

// The agent's stop, asked already: what the last persistence looks at, so that its commits
// never copy a long log and its close leaves one for the next start.
class StopAsked final : public StopLook {
public:
    bool stop_requested() const noexcept override { return true; }
};

// A connection held open across the stop, from before the storage thread closes its own to
// after the final persistence. While one stays open, SQLite keeps its index of the log beside
// the database; once the last has closed, each open reads the whole log to build it anew, which
// takes seconds under Wine for a log a trim left long, and the policies' last write and the final
// persistence would each pay it. It leaves the log as every connection but the storage thread's
// does. Opened only where the stop writes: once the file has passed this run's check. Without it
// (refused, or failed to open) the stop is only slower.
class ConnectionHeldAcrossTheStop {
public:
    ConnectionHeldAcrossTheStop(const std::filesystem::path& database_path, HistoryAccess& history,
                                LockWaits lock_waits) noexcept {
        try {
            lease_.emplace(history.lease_to_write());
            store_ = std::make_unique<HistoryStore>(database_path, StoreOpenMode::reader,
                                                    StoreOptions{.lock_waits = std::move(lock_waits)});
        } catch (...) {
            lease_.reset();
        }
    }

private:
    std::optional<HistoryAccess::Lease> lease_;  // for as long as the connection is open
    std::unique_ptr<HistoryStore> store_;
};

// The live stream's view of the running collector, described with the stream's own
// catalogue. Its pauses end early once the agent is asked to stop, so the stream notices
// the stop without waiting out the second. Used by the monitor thread only.
class CollectorMonitorFeed final : public LiveMonitorFeed {
public:
    CollectorMonitorFeed(const CollectorRuntime& collector, ApplicationDescriptorCatalog& catalog, HANDLE stop_event)
        : collector_(collector), catalog_(catalog), stop_event_(stop_event) {}

    void snapshot(CollectorSnapshot& into) override { collector_.snapshot(into); }
    std::vector<ApplicationDescriptor> describe(const CollectorSnapshot& compacted) override {
        return catalog_.describe_snapshot(compacted);
    }
    void pause(std::chrono::milliseconds duration) override { steady_wait_clock().pause(stop_event_, duration); }
    void report(std::string_view message) override { log_agent_event(message); }

private:
    const CollectorRuntime& collector_;      // not owned
    ApplicationDescriptorCatalog& catalog_;  // not owned
    HANDLE stop_event_;                      // not owned
};

// The run's first look at the history database, before anything else holds it: refuses the
// start when the database is of a newer build or cannot be opened at all. The long work on
// the file is the storage thread's, which a damaged file passes on to.
std::filesystem::path check_history_database(const std::filesystem::path& place) {
    try {
        std::filesystem::path path = place.empty() ? HistoryStore::default_path() : place;
        HistoryStore::refuse_newer_schema(path);
        return path;
    } catch (const NewerSchemaError& error) {
        throw StartRefusal(AgentRefusal::newer_database, error.what());
    } catch (const std::exception& error) {
        throw StartRefusal(AgentRefusal::storage_unavailable, error.what());
    }
}

// The restore comes before the storage thread starts, which may move the file the policies
// are read from, and before the agent serves anyone: whatever the history is doing, the
// filters exist before a client asks. Policies that cannot be read yet (a damaged file whose
// salvage must carry them first) are restored by the first operation that can read them.
void restore_before_serving(NetworkPolicyCoordinator& coordinator) {
    try {
        coordinator.restore();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Network policy restore postponed: %s\n", error.what());
        std::fflush(stderr);
    }
}

// The final persistence writes only where any other connection may: once the file has passed
// this run's check, and nothing has shown it damaged since.
HistoryAccess::Lease lease_to_write_at_the_stop(HistoryAccess& history) {
    try {
        return history.lease_to_write();
    } catch (const HistoryPreparingError&) {
        throw std::runtime_error(unchecked_history_refusal);
    }
}

void keep_first_failure(std::exception_ptr& failure) {
    if (!failure) {
        failure = std::current_exception();
    }
}

}  // namespace

int run_live_agent(bool live_once, const StopCondition& stop_condition, const LiveAgentPlaces& places) {
    if (!is_elevated()) {
        throw StartRefusal(AgentRefusal::missing_rights, "Administrator permission is required for ETW collection");
    }
    // Holding the mutex open is the whole protocol: nobody ever waits on it.
    UniqueHandle instance = refuse_unless_done(AgentRefusal::foreign_instance_lock,
                                               [&] { return take_instance_mutex(places.instance_mutex.c_str()); });
    if (!instance) {
        return 0;
    }
    const LiveAgentStop stop(stop_condition);
    CollectorRuntime collector(collector_queue_capacity);
    collector.start();
    const std::filesystem::path database_path = check_history_database(places.database);
    HistoryAccess history;
    history.await_first_open();
    NetworkPolicyCoordinator coordinator(database_path,
                                         places.policy_engine != nullptr ? *places.policy_engine : system_wfp_api(),
                                         system_image_path_resolver(), system_time_utc_100ns, &history);
    {
        // A stop asked during the restore ends its waits for a lock and its round of the policies.
        const std::stop_callback stop_the_restore(stop.token(),
                                                  [&coordinator] { coordinator.stop_waiting_for_locks(); });
        restore_before_serving(coordinator);
    }
    ApplicationDescriptorCatalog storage_catalog(catalog_queue_capacity, catalog_queue_capacity, {}, {});
    LiveAgentThreads threads;
    threads.storage = std::jthread([&](std::stop_token token) {
        run_storage_loop(collector, storage_catalog, std::move(token), database_path, history, *places.storage_context);
    });
    threads.queries = std::jthread(
        [&](std::stop_token token) { serve_queries(std::move(token), places.query_pipe, &coordinator, &history); });
    threads.policies =
        std::jthread([&](std::stop_token token) { run_policy_reconcile_loop(coordinator, std::move(token)); });
    ApplicationDescriptorCatalog monitor_catalog(catalog_queue_capacity, catalog_queue_capacity, {}, {});
    ReverseDnsResolver resolver(resolver_queue_capacity, resolver_cache_capacity, resolver_lookups_per_second);
    std::uint64_t sequence = 0;  // shared by every monitor connection of this run

    CollectorMonitorFeed feed(collector, monitor_catalog, stop.event());
    MonitorStopCondition end_connection;
    if (stop_condition) {
        end_connection = [token = stop.token()] { return token.stop_requested(); };
    }
    const PipeHandler handler = [&](PipeConnection& connection) {
        serve_live_connection(connection, feed, &resolver, sequence, end_connection);
    };
    // A program that holds the monitor pipe's name keeps the desktop away: said in the log,
    // and the name tried again until it is free or the wait for a client is over.
    const PipeFailureReport report = [&places](PipeFailure, const std::exception& error) {
        log_agent_event(pipe_failure_log_line(places.monitor_pipe, error));
    };
    std::exception_ptr failure;
    try {
        if (live_once) {
            serve_clients(places.monitor_pipe, 1, handler, system_pipe_client_inspector(), stop.token(), report);
        } else {
            serve_with_timeouts(places.monitor_pipe, first_client_limit, next_client_limit, handler,
                                steady_wait_clock(), stop.token(), report);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        shutdown_live_agent(
            threads, coordinator, collector, [&collector] { collector.stop(); }, storage_catalog, database_path,
            history);
    } catch (...) {
        // A serving failure is the one reported: it is why the agent stopped.
        keep_first_failure(failure);
    }
    instance.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return 0;
}

void shutdown_live_agent(LiveAgentThreads& threads, NetworkPolicyCoordinator& coordinator,
                         PersistableCollector& collector, const std::function<void()>& stop_collector,
                         ApplicationDescriptorCatalog& catalog, const std::filesystem::path& database_path,
                         HistoryAccess& history, const BackgroundLoopContext& context) {
    LockWaits stopping_waits = stopping_lock_waits();
    stopping_waits.sleep = context.sleep;
    const ConnectionHeldAcrossTheStop held(database_path, history, stopping_waits);
    // All three are asked first, so their stops run side by side instead of one after another.
    threads.queries.request_stop();
    threads.storage.request_stop();
    threads.policies.request_stop();
    // A reconcile or a client's block under way may wait for another program's lock.
    coordinator.stop_waiting_for_locks();
    for (std::jthread* thread : {&threads.queries, &threads.storage, &threads.policies}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    // Neither failure may cost the final persistence: what the collector holds is stored
    // first and the failure reported after.
    std::exception_ptr failure;
    try {
        coordinator.suspend_all();
    } catch (...) {
        keep_first_failure(failure);
    }
    try {
        stop_collector();
    } catch (...) {
        keep_first_failure(failure);
    }
    try {
        const HistoryAccess::Lease lease = lease_to_write_at_the_stop(history);
        // The stop was asked already: another program's lock costs this persistence, never
        // the stop's promptness, and neither the open's commits (rows an earlier run left open)
        // nor this persistence's copy a long log: it stays for the next start.
        const StopAsked stopping;
        HistoryStore store(database_path, StoreOpenMode::unchecked_writer,
                           StoreOptions{.stop = &stopping, .lock_waits = stopping_waits});
        HistoryWriter writer(store);
        CollectorSnapshot snapshot;
        persist_snapshot_step(collector, writer, catalog, snapshot, context.utc_now);
        if (const std::optional<std::uint64_t> outage = history.condition().outage_started_utc_100ns) {
            writer.record_gap("storageUnavailable", *outage, context.utc_now());
        }
    } catch (const std::exception& error) {
        collector.set_storage_available(false);
        context.log(std::string("VANTREL-DB-002 ") + error.what());
        context.errors << "Final persistence unavailable: " << error.what() << '\n';
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace vantrel
