// A history of long ago, for the tests of what its pruning and clearing cost the agent's stop.
#pragma once

namespace vantrel {
class HistoryStore;
}

namespace vantrel::testing {

// `count` flows of one application and process, each begun at its own instant and ended ten
// days before now: a retention of a day or a clear deletes them all, in a batch per ten
// thousand.
void add_old_flows(HistoryStore& store, int count);

}  // namespace vantrel::testing
