// The agent modes that serve one prepared snapshot to a fixed number of monitor clients:
// the diagnostic modes, and the one-shot mode once it has collected.
#pragma once

#include <cstdint>

#include "agent/collection/collector_snapshot.h"
#include "agent/identity/application_descriptor_catalog.h"

namespace vantrel {

// A diagnostic mode: without elevation or collection, serves an empty snapshot (storage
// said to be available) to `client_count` monitor clients in turn, one message counter
// for all of them, while a query service without network policies answers on its own
// thread; it reads the history but never changes it, as a live agent may keep it meanwhile
// (a diagnostic run takes no instance mutex). Both pipe names may be moved by "VANTREL_TEST_PIPE_NAME" and
// "VANTREL_TEST_QUERY_PIPE_NAME". Returns once the last client is served; the query
// service is stopped by then.
void run_diagnostic_mode(std::uint32_t client_count);

// The one-shot mode after its collection: describes `snapshot` with `catalog`, stores it
// once in the history database (a failure only says "Storage unavailable: " on standard
// error and sends the snapshot with storage unavailable), then serves it to one client of
// the monitor pipe.
void serve_collected_snapshot(CollectorSnapshot snapshot, ApplicationDescriptorCatalog& catalog);

}  // namespace vantrel
