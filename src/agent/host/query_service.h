// The query pipe: one request per connection, answered from the history database, the
// process module snapshots and the network policy coordinator.
#pragma once

#include <stop_token>
#include <string>

#include "agent/host/ipc_frame.h"
#include "agent/host/query_reply_cache.h"
#include "agent/policy/network_policy_coordinator.h"
#include "agent/policy/wfp_api.h"
#include "agent/store/history_access.h"
#include "base/wait_clock.h"

namespace vantrel {

// The query thread's body: serves up to 32 connections at once until a stop is requested,
// with one reply cache for all of them, and returns once every connection has ended.
// `coordinator` is null in the diagnostic modes, which answer every policy request with
// "networkPolicyUnavailable". A failure it outlives is logged as VANTREL-IPC-001 with its
// text: when the pipe cannot be created (someone else holds the name), it also says
// "Query service unavailable: " and the text on standard error, and tries again every
// second; a system error in one connection ends only that connection. `history` is the
// live agent's access to the database its storage thread prepares; null in the
// diagnostic modes, which have no storage thread. `clock` measures the connections' time
// limits and the pauses between tries to create the pipe.
void serve_queries(std::stop_token stop, const std::wstring& pipe_name, NetworkPolicyCoordinator* coordinator,
                   HistoryAccess* history = nullptr, WaitClock& clock = steady_wait_clock());

// Whether the connections of a query service may change the history (a retention change or a
// clear), or only read it.
enum class HistoryChanges {
    allowed,
    // A diagnostic agent takes no instance mutex, so it may run beside the live agent, whose
    // storage thread keeps the same history: it reads that history and changes nothing in it.
    refused,
};

// The diagnostic modes' query thread: `serve_queries` without a coordinator or a storage
// thread, whose retention changes and clears are refused (`HistoryChanges::refused`).
void serve_diagnostic_queries(std::stop_token stop, const std::wstring& pipe_name);

// One connection: the handshake, one request tried against the request parsers in a
// fixed order, one reply. Storage requests use the database at
// `HistoryStore::default_path`, each with its own connection; `wfp` is what a policy
// listing inspects the agent's filters with. Failures of the request itself are replies;
// failures to read or write the connection propagate.
//
// While the storage thread prepares the database (`history`), storage requests are
// answered with a "storageStatus" whose "errorCode" is "historyPreparing" and whose
// "errorMessage" says the stage ("The history is being prepared: rebuilding summaries
// (42%)"), with the retention last known (else 30) and the sizes of the files, and change
// nothing. Recent-activity and history requests are answered from the rows meanwhile (the
// rollups read as out of date until they are summed again), except while the storage
// thread has the file to itself: then with an "error" of code "historyPreparing", that
// text and retryable true. While the storage thread's last open or persistence step
// failed, a storage request is answered and done as before, but its "storageStatus"
// carries "storageUnavailable" and the storage thread's failure text. Every
// "storageStatus" carries the latest salvage no desktop has shown yet, or null: a request
// whose "salvageShownUtc100ns" names that salvage's end marks it shown in the database, and
// neither its answer nor any later one carries it.
//
// A retention change or a clear deletes in batches and ends at `stop` (the query thread's),
// so that the agent's stop is never held by it: the batches done stay done, and the reply
// says "storageUnavailable" with "The Agent is stopping: ..." and when the rest is done (the
// next start finishes both). Either writes only into a file that has passed the storage
// thread's check: otherwise the status says the history is being checked. Where `changes`
// refuses them, both change nothing and are answered with the storage status, whose
// "errorCode" is "storageUnavailable" and whose "errorMessage" says why.
void serve_query_connection(ByteStream& connection, NetworkPolicyCoordinator* coordinator, QueryReplyCache& cache,
                            WfpApi& wfp = system_wfp_api(), HistoryAccess* history = nullptr,
                            const std::stop_token& stop = {}, HistoryChanges changes = HistoryChanges::allowed);

}  // namespace vantrel
