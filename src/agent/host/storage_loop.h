// The storage thread of the live agent: persists the collector into the history database
// about every two seconds, keeps the database trimmed and survives its outages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

#include "agent/collection/persistable_collector.h"
#include "agent/host/background_loop_context.h"
#include "agent/identity/application_descriptor.h"
#include "agent/identity/application_descriptor_catalog.h"
#include "agent/store/history_access.h"
#include "agent/store/rows/history_writer.h"

namespace vantrel {

inline constexpr int storage_step_pause_slices = 20;
inline constexpr int storage_probe_pause_slices = 50;            // before each cheap reopen after a failure
inline constexpr int storage_locked_probe_pause_slices = 10;     // before any reopen after another program's lock
inline constexpr int storage_retry_pause_slices = 50;            // before a checked reopen; doubled after each next one
inline constexpr int storage_longest_retry_pause_slices = 3000;  // five minutes
inline constexpr std::uint32_t rebuild_log_percent_step = 10;    // the log follows a rebuild in steps of this
inline constexpr std::uint32_t storage_upkeep_steps = 150;       // retention and WAL checkpoint
inline constexpr std::uint32_t storage_zero_retention_steps = 15;      // retention too, when it is 0 days
inline constexpr std::uint64_t storage_trim_round_100ns = 10'000'000;  // of the retention, between two steps
inline constexpr int storage_held_trim_pause_slices = 10;              // at most, after a round that found its log held
// Persisted records older than this are forgotten by the collector (120 s in 100 ns).
inline constexpr std::uint64_t collector_prune_horizon_100ns = 1200000000;

// The stored form of each descriptor, in order; the hosted services are not stored.
std::vector<ApplicationSnapshotRow> descriptors_to_store_rows(const std::vector<ApplicationDescriptor>& descriptors);

// Persists one snapshot of the collector, taken into `snapshot` (whose storage a caller
// stepping repeatedly keeps), with the descriptions of its applications, lets the
// collector forget what is stored and older than the prune horizon, and marks the
// storage available. A failure anywhere leaves the rest undone and propagates.
void persist_snapshot_step(PersistableCollector& collector, HistoryWriter& writer,
                           ApplicationDescriptorCatalog& catalog, CollectorSnapshot& snapshot,
                           const std::function<std::uint64_t()>& utc_now = BackgroundLoopContext::system().utc_now);

// The storage thread's body: until `stop` is requested, opens the database at
// `database_path` and persists a step every two seconds, applying the retention and
// checkpointing on its cadence. Each open applies the retention too, and a client's retention
// change or clear, handed over through `access`'s trims, ends the pause; every retention is
// made in rounds of about a second, a persistence step after each and no pause between them,
// so that a trim that a failure or a stop interrupted goes on from where it was without holding
// the steps back. While another program's reader keeps the log long (beyond the patience of
// `WriteAheadLog::make_room`), each round adds nothing and `access` says the trim waits for that
// reader, and the steps go on a round's second apart:
// nothing collected waits for the reader. A statement that meets another program's lock waits for it at most five
// seconds, and not at all once a stop is requested. The open does the long work on the file (the
// whole-file check, a salvage, an upgrade, the rebuild of the rollups): its stages go to `access`, which shuts the
// agent's readers out while the file must be the open's alone, and to the agent log, the rebuild's in steps of ten
// percent. A stop ends any long work on the database (the open's, the retention's, a check) at once, with what it
// committed kept for the next open to go on from, and the loop returns. A salvage that ended and that no desktop has
// shown yet goes to `access` after each open. Before a step, when a reader told `access` it met a damaged file
// (which this thread's connection may not meet, reading from its cache), the whole file is
// checked again; damage found is a failure, and the reopen sets the file aside. A failure never ends the loop: the
// storage is marked unavailable, the failure goes to standard error, to `access` and, once per reason until a step
// succeeds again, to the agent log as "VANTREL-DB-001" followed by its text. Once an open of
// this run has checked the file whole, and nothing has shown it damaged since, the database
// is reopened every five seconds without that check or the rebuild of the rollups, and a step
// tried, so writing resumes within one pause of the cause going away (a full disk, a lock);
// an open that must check the file comes five seconds after the first failure, and after
// each further one the pause doubles, up to five minutes, as each such open reads the whole
// file. Every open waits for another connection's lock from its first statement on (one
// reading a long log into its index after a kill holds one), as any statement does; after a
// lock that outlasted that wait, any reopen comes a second later. The outage is recorded as
// one "storageUnavailable" gap, from its first failure to the step that persisted again.
void run_storage_loop(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog, std::stop_token stop,
                      const std::filesystem::path& database_path, HistoryAccess& access,
                      const BackgroundLoopContext& context = BackgroundLoopContext::system());

}  // namespace vantrel
