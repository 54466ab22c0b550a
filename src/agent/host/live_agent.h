// The agent in its normal form: collection, storage, policies and queries running behind
// the live monitor pipe until no client comes any more.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "agent/collection/persistable_collector.h"
#include "agent/host/background_loop_context.h"
#include "agent/host/instance_mutex.h"
#include "agent/host/service_worker.h"
#include "agent/identity/application_descriptor_catalog.h"
#include "agent/policy/network_policy_coordinator.h"
#include "agent/policy/wfp_api.h"
#include "agent/store/history_access.h"
#include "base/agent_endpoints.h"

namespace vantrel {

// The background threads of one live agent, each with a stop source of its own; a
// thread's destructor asks it to stop and joins it. Owned by the live agent's frame.
struct LiveAgentThreads {
    std::jthread storage;
    std::jthread queries;
    std::jthread policies;
};

// What a live agent shares with the rest of the machine, by name: its history database,
// its two pipes and its instance mutex, and what its storage thread takes from its
// surroundings and the filtering engine its policies use. The defaults are the product's;
// tests move them aside.
struct LiveAgentPlaces {
    std::filesystem::path database;  // HistoryStore::default_path() when empty
    std::wstring monitor_pipe = monitor_pipe_name;
    std::wstring query_pipe = query_pipe_name;
    std::wstring instance_mutex = instance_mutex_name;
    const BackgroundLoopContext* storage_context = &BackgroundLoopContext::system();  // not owned
    WfpApi* policy_engine = nullptr;  // not owned; the platform's filtering engine when null
};

// Runs the live agent on the calling thread and returns 0 once it has shut down, or at
// once when another live agent of the machine already runs. Refuses to start
// (`StartRefusal`, with the text of the failure) without elevation ("Administrator
// permission is required for ETW collection"), when a program that is no agent created
// the instance mutex first (`take_instance_mutex`), and when the history database is
// newer than this build or cannot be opened at all. Both pipes serve before any long work
// on the database: its check, a salvage, an upgrade and the rebuild of its rollups run on
// the storage thread, which tells readers and the storage status how far it has come. The
// policies are restored before that thread starts, from what the file (or, during a salvage,
// its copy or the damaged file) holds, so their filters exist before anyone is served.
// `live_once` serves exactly one monitor client however long it stays; otherwise the
// first client must come within 45 s and each next one within 5 s of the last leaving.
// When `stop` is set and holds, the agent ends promptly wherever it is: in a monitor
// connection or waiting for the next client. Failures propagate after the ordered
// shutdown has run.
int run_live_agent(bool live_once, const StopCondition& stop, const LiveAgentPlaces& places = {});

// The ordered shutdown: stops the query, storage and policy threads (all three asked
// before any is joined), suspends the policies (their filters go), stops the collector
// through `stop_collector` (which closes what is still open), and persists the collector
// a last time into the database at `database_path` with `catalog`, with the gap of a
// storage outage that lasted until the stop (`history`). Nothing is written into a file that
// has not passed this run's check or was found damaged since: a stop during the check, or
// before the reopen that sets a damaged file aside, leaves the file as it was. A failure to
// persist (that refusal included, and another program's lock that outlasts the short wait the
// stop allows each of the policies' rows and the final persistence) only marks the storage unavailable, logs
// "VANTREL-DB-002" followed by its text (SQLite's words included) and says "Final persistence unavailable: " and the
// text on the context's error stream; a failure to suspend the policies or to stop the collector is rethrown once the
// final persistence has been tried (the first of them when both fail).
void shutdown_live_agent(LiveAgentThreads& threads, NetworkPolicyCoordinator& coordinator,
                         PersistableCollector& collector, const std::function<void()>& stop_collector,
                         ApplicationDescriptorCatalog& catalog, const std::filesystem::path& database_path,
                         HistoryAccess& history,
                         const BackgroundLoopContext& context = BackgroundLoopContext::system());

}  // namespace vantrel
