// The query pipe: one request per connection, answered from the history database, the
// process module snapshots and the network policy coordinator.
#include "agent/host/query_service.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/request_parsers.h"
#include "agent/host/storage_size.h"
#include "agent/identity/agent_log.h"
#include "agent/identity/file_icon_cache.h"
#include "agent/identity/process_modules.h"
#include "agent/policy/wfp_policy_engine.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_queries.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/sqlite/store_transaction.h"
#include "base/saturating_math.h"

namespace vantrel {
namespace {

// The client's hello and request carry 0 and 1; the agent's hello 1 and its answer 2.
constexpr std::uint64_t hello_sequence = 1;
constexpr std::uint64_t answer_sequence = 2;

constexpr std::uint32_t fallback_retention_days = 30;

constexpr std::string_view stopped_retention_message =
    "The Agent is stopping: the history is trimmed to the new retention when it starts again";
constexpr std::string_view stopped_clear_message = "The Agent is stopping: the history is cleared when it starts again";
constexpr std::string_view refused_change_message =
    "The history cannot be changed in diagnostic mode: the Agent that collects it keeps it";

// The query connections served at once. The desktop has a few queries under way at a time
// (a page's history or recent activity, a module list, a policy action, the storage
// status); the rest is room for a program of the user's that holds connections without a
// word, each for its time limit, while the desktop's queries go on. The cap bounds the
// threads and database connections such programs can make the agent hold.
constexpr std::uint32_t concurrent_query_connections = 32;

// A client has this long to take a reply, counted when the reply is ready: the query
// behind it may take longer than that, and is no fault of the client's.
constexpr std::chrono::milliseconds reply_limit{5000};

void write_answer(ByteStream& connection, std::string_view reply) {
    connection.limit_time(reply_limit);
    write_frame(connection, reply);
}

void write_fixed_error(ByteStream& connection, std::uint64_t sequence, const ProtocolErrorText& error) {
    write_answer(connection, write_error(sequence, error.code, error.message, error.retryable));
}

void answer_process_modules(ByteStream& connection, const ProcessModuleRequest& request) {
    const ProcessModuleList modules = capture_process_modules(request.process_id, request.creation_time_100ns);
    write_answer(connection, write_process_module_snapshot(answer_sequence, request.process_id,
                                                           request.creation_time_100ns, modules));
}

// A reader's way into the database: a lease of the live agent's history access, or none
// where no storage thread prepares the database. Throws HistoryPreparingError while the
// storage thread has the file to itself.
std::optional<HistoryAccess::Lease> reader_lease(HistoryAccess* history) {
    if (history == nullptr) {
        return std::nullopt;
    }
    return history->lease();
}

// The same for a connection that writes, which also waits for the file to pass its check.
std::optional<HistoryAccess::Lease> writer_lease(HistoryAccess* history) {
    if (history == nullptr) {
        return std::nullopt;
    }
    return history->lease_to_write();
}

// A reader that met a damaged file says so: the storage thread's own connection may go on
// from its cache without noticing.
void tell_damage(HistoryAccess* history, const std::exception& error) {
    if (history != nullptr) {
        history->damage_seen(error);
    }
}

std::uint64_t cache_size(const std::filesystem::path& database) {
    return saturating_add(directory_size(database.parent_path() / L"HistoryIcons"),
                          directory_size(FileIconCache::default_directory()));
}

// Nothing is changed while the storage thread prepares the database, or cannot open it: the
// reply tells the stage or the failure (`code` says which), with what the files and the last
// known retention show.
std::string status_without_the_database(const StorageRequest& request, const HistoryCondition& condition,
                                        std::string_view code, const std::string& message) {
    const std::filesystem::path path = HistoryStore::default_path();
    return write_storage_status(answer_sequence, request.request_id,
                                condition.retention_days.value_or(fallback_retention_days), database_size(path),
                                cache_size(path), code, message, condition.salvage);
}

// The reply to a retention change or a clear that the agent's stop ended: what the batches
// before it deleted stays deleted, and the rest is done at the next start.
std::string stopped_storage_status(const StorageRequest& request, const HistoryCondition& condition) {
    const bool clearing = request.kind == StorageRequestKind::clear_history;
    return write_storage_status(
        answer_sequence, request.request_id,
        clearing ? condition.retention_days.value_or(fallback_retention_days) : request.retention_days, 0, 0,
        storage_unavailable_code, clearing ? stopped_clear_message : stopped_retention_message, condition.salvage);
}

// Stores what a client asked for: the retention, or the instant up to which to clear.
void record_trim(HistoryStore& store, const StorageRequest& request) {
    if (request.kind == StorageRequestKind::set_retention) {
        store.set_retention_days(request.retention_days);
    } else {
        store.record_clear();
    }
}

// A client's retention change or clear. Where a storage thread keeps the database, this
// thread stores the request and leaves the work to it, the one connection that does long work
// on the history: then no batch of this thread's competes with a persistence step for the
// write lock, and the agent's stop, which ends this wait at once, never waits for the work.
// The answer waits for the trim, unless the storage thread cannot write (its next open
// applies the retention); a stop throws StoreWorkStopped, the request stored for the next
// start. Without a storage thread the work runs here, looking at the stop.
void trim_history(const StorageRequest& request, HistoryAccess* history, const HistoryCondition& condition,
                  const std::stop_token& stop) {
    std::uint64_t ticket = 0;
    {
        const std::optional<HistoryAccess::Lease> lease = writer_lease(history);
        const StopTokenLook look(stop);
        HistoryStore store(HistoryStore::default_path(), StoreOpenMode::reader, StoreOptions{.stop = &look});
        record_trim(store, request);
        if (history == nullptr) {
            store.apply_history_retention();
            return;
        }
        ticket = history->trims().ask();
    }
    if (condition.failure.empty() && history->trims().wait(ticket, stop) == HistoryTrims::Outcome::stopped) {
        throw StoreWorkStopped();
    }
}

// Once a desktop has shown the salvage, no desktop is told of it again, after a restart of
// either program too; while the history may not be written, the next ask marks it.
bool mark_shown(HistoryStore& store, HistoryAccess* history, std::uint64_t completed_utc_100ns) {
    try {
        const std::optional<HistoryAccess::Lease> lease = writer_lease(history);
        mark_salvage_shown(store, completed_utc_100ns);
    } catch (const HistoryPreparingError&) {
        return false;
    }
    if (history != nullptr) {
        history->salvage_shown(completed_utc_100ns);
    }
    return true;
}

std::string storage_status(const StorageRequest& request, HistoryAccess* history, HistoryCondition condition,
                           const std::stop_token& stop, HistoryChanges changes) {
    if (request.kind != StorageRequestKind::get_status && changes == HistoryChanges::refused) {
        condition.failure = refused_change_message;
    } else if (request.kind != StorageRequestKind::get_status) {
        trim_history(request, history, condition, stop);
        if (history != nullptr) {
            condition = history->condition();  // the failure the trim may have met
        }
    }
    const std::optional<HistoryAccess::Lease> lease = reader_lease(history);
    HistoryStore store(HistoryStore::default_path(), StoreOpenMode::reader);
    std::optional<SalvageReport> salvage = condition.salvage;
    if (salvage && request.salvage_shown_utc_100ns == salvage->completed_utc_100ns &&
        mark_shown(store, history, salvage->completed_utc_100ns)) {
        salvage.reset();
    }
    const std::uint64_t cache_bytes = cache_size(store.path());
    const std::uint64_t database_bytes = database_size(store.path());
    const std::uint32_t retention_days = store.retention_days();
    if (history != nullptr) {
        history->remember_retention(retention_days);
    }
    // The request itself may go through while the storage thread cannot write: the status
    // says why it cannot. A trim that waits for another program's reader is no failure: the
    // history works meanwhile, and the status says what the trim waits for.
    if (condition.failure.empty() && !condition.trim_held.empty()) {
        return write_storage_status(answer_sequence, request.request_id, retention_days, database_bytes, cache_bytes,
                                    history_preparing_code, condition.trim_held, salvage);
    }
    const std::string_view error_code = condition.failure.empty() ? std::string_view() : storage_unavailable_code;
    return write_storage_status(answer_sequence, request.request_id, retention_days, database_bytes, cache_bytes,
                                error_code, condition.failure, salvage);
}

void answer_storage(ByteStream& connection, const StorageRequest& request, HistoryAccess* history,
                    const std::stop_token& stop, HistoryChanges changes) {
    const HistoryCondition condition = history != nullptr ? history->condition() : HistoryCondition{};
    std::string reply;
    try {
        reply = condition.preparation.empty()
                    ? storage_status(request, history, condition, stop, changes)
                    : status_without_the_database(request, condition, history_preparing_code, condition.preparation);
    } catch (const StoreWorkStopped&) {
        reply = stopped_storage_status(request, condition);
    } catch (const HistoryPreparingError& error) {
        // Refused while the open that must come first keeps failing: the status says why.
        reply = condition.failure.empty()
                    ? status_without_the_database(request, condition, history_preparing_code, error.what())
                    : status_without_the_database(request, condition, storage_unavailable_code, condition.failure);
    } catch (const std::exception& error) {
        tell_damage(history, error);
        reply = write_storage_status(answer_sequence, request.request_id, fallback_retention_days, 0, 0,
                                     storage_unavailable_code, error.what(), condition.salvage);
    }
    write_answer(connection, reply);
}

// Asks for one row beyond the page: its presence says that more rows exist.
template <typename Row>
bool trim_to_page(std::vector<Row>& rows, std::uint64_t page_size) {
    if (rows.size() <= page_size) {
        return false;
    }
    rows.resize(page_size);
    return true;
}

std::int64_t page_query_limit(std::uint64_t page_size) {
    return static_cast<std::int64_t>(page_size) + 1;
}

// The reply of a query that needs the database: `answer` (run with a reader store), or the
// error of code `unavailable_code` with the failure's text, or "historyPreparing" while the
// storage thread has the file to itself, or prepares it and the answer from the rows takes
// longer than the lease's budget. The store and its lease are gone before the reply is
// written, so that a slow client never holds up the storage thread.
template <typename Answer>
void answer_from_history(ByteStream& connection, HistoryAccess* history, std::string_view unavailable_code,
                         Answer&& answer) {
    std::string reply;
    try {
        const std::optional<HistoryAccess::Lease> lease = reader_lease(history);
        HistoryStore store(HistoryStore::default_path(), StoreOpenMode::reader,
                           lease ? lease->reader_options() : StoreOptions{});
        if (lease) {
            lease->run_within_budget(store, [&] { reply = answer(store); });
        } else {
            reply = answer(store);
        }
    } catch (const HistoryPreparingError& error) {
        reply = write_error(answer_sequence, history_preparing_code, error.what(), true);
    } catch (const std::exception& error) {
        tell_damage(history, error);
        reply = write_error(answer_sequence, unavailable_code, error.what(), true);
    }
    write_answer(connection, reply);
}

void answer_recent_activity(ByteStream& connection, const RecentActivityRequest& request, HistoryAccess* history) {
    answer_from_history(connection, history, recent_activity_unavailable_code, [&](HistoryStore& store) {
        std::vector<RecentActivityRow> items = HistoryQueries(store).recent_activity(
            request.before_utc_100ns, request.before_id, request.from_utc_100ns, request.to_utc_100ns,
            request.status_filter, page_query_limit(request.page_size));
        const bool more_rows_exist = trim_to_page(items, request.page_size);
        return write_recent_activity_page(answer_sequence, items, more_rows_exist);
    });
}

void answer_history(ByteStream& connection, const HistoryRequest& request, HistoryAccess* history) {
    answer_from_history(connection, history, history_unavailable_code, [&](HistoryStore& store) {
        // The storage thread may sum the rollups meanwhile: every part of the page reads them
        // as far as they were summed when the first part looked.
        const StoreReadTransaction one_moment(store);
        HistoryQueries queries(store);
        const std::string_view key = request.application_key;
        const std::uint8_t filter = request.foreground_filter;
        std::vector<HistoryFlowRow> flows =
            queries.flow_page(key, request.before_utc_100ns, page_query_limit(request.page_size), request.before_id,
                              request.from_utc_100ns, request.to_utc_100ns, filter, request.remote);
        const bool more_rows_exist = trim_to_page(flows, request.page_size);
        const std::vector<HistorySessionRow> sessions =
            queries.sessions(key, request.from_utc_100ns, request.to_utc_100ns, filter, 200);
        const std::uint64_t to_second = unix_seconds(request.to_utc_100ns, true);
        const std::uint64_t from_second = unix_seconds(request.from_utc_100ns, false);
        const std::uint64_t today_second = unix_seconds(request.today_from_utc_100ns, false);
        const std::vector<TrafficTrendRow> trend =
            queries.traffic_trend(key, from_second, to_second, request.trend_bucket_seconds, filter, 512);
        const ApplicationRangeSummary all_time = queries.application_summary(key, 0, 9223372036854775807ULL, 0);
        const TrafficTotals today = queries.traffic_totals(key, today_second, to_second, filter);
        const ApplicationRangeSummary range =
            queries.application_summary(key, request.from_utc_100ns, request.to_utc_100ns, filter);
        const TrafficTotals range_totals = queries.traffic_totals(key, from_second, to_second, filter);
        const std::vector<RemoteTargetRow> remote_targets =
            queries.top_endpoints(key, request.from_utc_100ns, request.to_utc_100ns, filter, 5);
        return write_history_page(answer_sequence, flows, sessions, trend, all_time, today, range, range_totals,
                                  remote_targets, more_rows_exist);
    });
}

void write_policy_failure(ByteStream& connection, std::string_view request_id, const std::exception& error) {
    write_answer(connection,
                 write_network_policy_operation_result(answer_sequence, request_id, std::nullopt,
                                                       network_policy_unavailable_code, error.what(), true));
}

void answer_policy_listing(ByteStream& connection, NetworkPolicyCoordinator& coordinator, WfpApi& wfp) {
    const WfpFilterInspection inspection = inspect_policy_filters(wfp);
    try {
        const std::vector<NetworkPolicy> policies = coordinator.list();
        write_answer(connection, write_network_policy_snapshot(answer_sequence, policies, inspection.filter_count,
                                                               inspection.error_code));
    } catch (const std::exception& error) {
        write_policy_failure(connection, "", error);
    }
}

PolicyOperationResult run_policy_operation(NetworkPolicyCoordinator& coordinator, const NetworkPolicyRequest& request) {
    switch (request.kind) {
    case NetworkPolicyRequestKind::enable: return coordinator.enable(request.definition);
    case NetworkPolicyRequestKind::disable: return coordinator.disable(request.definition.policy_id);
    case NetworkPolicyRequestKind::retry:
    case NetworkPolicyRequestKind::list: break;
    }
    return coordinator.retry(request.definition.policy_id);
}

void answer_policy_operation(ByteStream& connection, const NetworkPolicyRequest& request,
                             NetworkPolicyCoordinator& coordinator, QueryReplyCache& cache) {
    std::optional<std::string> reply;
    try {
        reply = cache.reply_once(request, [&] {
            const PolicyOperationResult result = run_policy_operation(coordinator, request);
            return write_network_policy_operation_result(answer_sequence, request.request_id, result.policy,
                                                         result.error_code, result.error_message, result.retryable);
        });
    } catch (const std::exception& error) {
        write_policy_failure(connection, request.request_id, error);
        return;
    }
    if (!reply) {
        // The id names another operation: answering with its reply would report an
        // operation that never ran, and running this one would make the id ambiguous.
        write_fixed_error(connection, answer_sequence, invalid_query_request_error);
        return;
    }
    write_answer(connection, *reply);
}

void answer_policy(ByteStream& connection, const NetworkPolicyRequest& request, NetworkPolicyCoordinator* coordinator,
                   QueryReplyCache& cache, WfpApi& wfp) {
    if (coordinator == nullptr) {
        write_fixed_error(connection, answer_sequence, network_policy_unavailable_error);
    } else if (request.kind == NetworkPolicyRequestKind::list) {
        answer_policy_listing(connection, *coordinator, wfp);
    } else {
        answer_policy_operation(connection, request, *coordinator, cache);
    }
}

}  // namespace

void serve_query_connection(ByteStream& connection, NetworkPolicyCoordinator* coordinator, QueryReplyCache& cache,
                            WfpApi& wfp, HistoryAccess* history, const std::stop_token& stop, HistoryChanges changes) {
    if (!parse_hello_request(read_frame(connection))) {
        write_fixed_error(connection, hello_sequence, incompatible_protocol_error);
        return;
    }
    write_frame(connection, write_hello(hello_sequence, true, false));

    const std::string request = read_frame(connection);
    if (const auto modules = parse_process_module_request(request)) {
        answer_process_modules(connection, *modules);
    } else if (const auto storage = parse_storage_request(request)) {
        answer_storage(connection, *storage, history, stop, changes);
    } else if (const auto policy = parse_network_policy_request(request)) {
        answer_policy(connection, *policy, coordinator, cache, wfp);
    } else if (const auto recent = parse_recent_activity_request(request)) {
        answer_recent_activity(connection, *recent, history);
    } else if (const auto history_request = parse_history_request(request)) {
        answer_history(connection, *history_request, history);
    } else {
        write_fixed_error(connection, answer_sequence, invalid_query_request_error);
    }
}

namespace {

void serve_query_pipe(std::stop_token stop, const std::wstring& pipe_name, NetworkPolicyCoordinator* coordinator,
                      HistoryAccess* history, WaitClock& clock, HistoryChanges changes) {
    QueryReplyCache cache;
    const std::stop_token connections_stop = stop;  // the serving's own is moved away below
    const PipeFailureReport report = [&pipe_name](PipeFailure failure, const std::exception& error) {
        log_agent_event(pipe_failure_log_line(pipe_name, error));
        if (failure == PipeFailure::creation) {
            std::fprintf(stderr, "Query service unavailable: %s\n", error.what());
            std::fflush(stderr);
        }
    };
    try {
        serve_pipe_concurrently(
            pipe_name, std::move(stop),
            [&](PipeConnection& connection) {
                serve_query_connection(connection, coordinator, cache, system_wfp_api(), history, connections_stop,
                                       changes);
            },
            concurrent_query_connections, report, system_pipe_client_inspector(), clock);
    } catch (const std::exception& error) {
        report(PipeFailure::creation, error);
    }
}

}  // namespace

void serve_queries(std::stop_token stop, const std::wstring& pipe_name, NetworkPolicyCoordinator* coordinator,
                   HistoryAccess* history, WaitClock& clock) {
    serve_query_pipe(std::move(stop), pipe_name, coordinator, history, clock, HistoryChanges::allowed);
}

void serve_diagnostic_queries(std::stop_token stop, const std::wstring& pipe_name) {
    serve_query_pipe(std::move(stop), pipe_name, nullptr, nullptr, steady_wait_clock(), HistoryChanges::refused);
}

}  // namespace vantrel
