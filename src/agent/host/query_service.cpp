// The query pipe: one request per connection, answered from the history database, the
// process module snapshots and the network policy coordinator.
#include "agent/host/query_service.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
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

namespace vantrel {
namespace {

// The client's hello and request carry 0 and 1; the agent's hello 1 and its answer 2.
constexpr std::uint64_t hello_sequence = 1;
constexpr std::uint64_t answer_sequence = 2;

constexpr std::uint32_t fallback_retention_days = 30;

void write_fixed_error(ByteStream& connection, std::uint64_t sequence, const ProtocolErrorText& error) {
    write_frame(connection, write_error(sequence, error.code, error.message, error.retryable));
}

void answer_process_modules(ByteStream& connection, const ProcessModuleRequest& request) {
    const ProcessModuleList modules = capture_process_modules(request.process_id, request.creation_time_100ns);
    write_frame(connection, write_process_module_snapshot(answer_sequence, request.process_id,
                                                          request.creation_time_100ns, modules));
}

void answer_storage(ByteStream& connection, const StorageRequest& request) {
    try {
        HistoryStore store(HistoryStore::default_path(), StoreOpenMode::reader);
        switch (request.kind) {
        case StorageRequestKind::set_retention:
            store.set_retention_days(request.retention_days);
            store.apply_history_retention();
            break;
        case StorageRequestKind::clear_history: store.clear_history(); break;
        case StorageRequestKind::get_status: break;
        }
        const std::uint64_t cache_bytes = saturating_add(directory_size(store.path().parent_path() / L"HistoryIcons"),
                                                         directory_size(FileIconCache::default_directory()));
        const std::uint64_t database_bytes = database_size(store.path());
        const std::uint32_t retention_days = store.retention_days();
        write_frame(connection, write_storage_status(answer_sequence, request.request_id, retention_days,
                                                     database_bytes, cache_bytes, "", ""));
    } catch (const std::exception& error) {
        write_frame(connection, write_storage_status(answer_sequence, request.request_id, fallback_retention_days, 0, 0,
                                                     storage_unavailable_code, error.what()));
    }
}

void write_policy_failure(ByteStream& connection, std::string_view request_id, const std::exception& error) {
    write_frame(connection, write_network_policy_operation_result(answer_sequence, request_id, std::nullopt,
                                                                  network_policy_unavailable_code, error.what(), true));
}

void answer_policy_listing(ByteStream& connection, NetworkPolicyCoordinator& coordinator, WfpApi& wfp) {
    const WfpFilterInspection inspection = inspect_policy_filters(wfp);
    try {
        const std::vector<NetworkPolicy> policies = coordinator.list();
        write_frame(connection, write_network_policy_snapshot(answer_sequence, policies, inspection.filter_count,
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
    const StoredReplyLookup stored = cache.find(request);
    if (stored.same_operation) {
        write_frame(connection, stored.reply);
        return;
    }
    if (stored.id_known) {
        // The id names another operation: answering with its reply would report an
        // operation that never ran, and running this one would make the id ambiguous.
        write_fixed_error(connection, answer_sequence, invalid_query_request_error);
        return;
    }
    try {
        const PolicyOperationResult result = run_policy_operation(coordinator, request);
        std::string reply =
            write_network_policy_operation_result(answer_sequence, request.request_id, result.policy, result.error_code,
                                                  result.error_message, result.retryable);
        // Stored before it goes out, so a client that lost the answer gets it on a repeat.
        cache.store(request, reply);
        write_frame(connection, reply);
    } catch (const std::exception& error) {
        write_policy_failure(connection, request.request_id, error);
    }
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
                            WfpApi& wfp) {
    if (!parse_hello_request(read_frame(connection))) {
        write_fixed_error(connection, hello_sequence, incompatible_protocol_error);
        return;
    }
    write_frame(connection, write_hello(hello_sequence, true, false));

    const std::string request = read_frame(connection);
    if (const auto modules = parse_process_module_request(request)) {
        answer_process_modules(connection, *modules);
    } else if (const auto storage = parse_storage_request(request)) {
        answer_storage(connection, *storage);
    } else if (const auto policy = parse_network_policy_request(request)) {
        answer_policy(connection, *policy, coordinator, cache, wfp);
    } else {
        write_fixed_error(connection, answer_sequence, invalid_query_request_error);
    }
}

void serve_queries(std::stop_token stop, const std::wstring& pipe_name, NetworkPolicyCoordinator* coordinator) {
    QueryReplyCache cache;
    try {
        serve_pipe_loop(pipe_name, std::move(stop),
                        [&](PipeConnection& connection) { serve_query_connection(connection, coordinator, cache); });
    } catch (const std::exception& error) {
        log_agent_event("VANTREL-IPC-001");
        std::fprintf(stderr, "Query service unavailable: %s\n", error.what());
        std::fflush(stderr);
    }
}

}  // namespace vantrel
