// The query pipe: one request per connection, answered from the history database, the
// process module snapshots and the network policy coordinator.
#pragma once

#include <stop_token>
#include <string>

#include "agent/host/ipc_frame.h"
#include "agent/host/query_reply_cache.h"
#include "agent/policy/network_policy_coordinator.h"
#include "agent/policy/wfp_api.h"

namespace vantrel {

// The query thread's body: serves up to 32 connections at once until a stop is requested,
// with one reply cache for all of them, and returns once every connection has ended.
// `coordinator` is null in the diagnostic modes, which answer every policy request with
// "networkPolicyUnavailable". A failure it outlives is logged as VANTREL-IPC-001 with its
// text: when the pipe cannot be created (someone else holds the name), it also says
// "Query service unavailable: " and the text on standard error, and tries again every
// second; a system error in one connection ends only that connection.
void serve_queries(std::stop_token stop, const std::wstring& pipe_name, NetworkPolicyCoordinator* coordinator);

// One connection: the handshake, one request tried against the request parsers in a
// fixed order, one reply. Storage requests use the database at
// `HistoryStore::default_path`, each with its own connection; `wfp` is what a policy
// listing inspects the agent's filters with. Failures of the request itself are replies;
// failures to read or write the connection propagate.
void serve_query_connection(ByteStream& connection, NetworkPolicyCoordinator* coordinator, QueryReplyCache& cache,
                            WfpApi& wfp = system_wfp_api());

}  // namespace vantrel
