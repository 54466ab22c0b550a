// Tables, indexes and triggers this build keeps beside the history schema without changing
// its version, so that earlier builds still open, read and write the same file.
#pragma once

namespace vantrel {

class HistoryConnection;

// Creates what is missing of the additions, in the caller's write transaction:
// - "rollup_state" (with the generation of the rollups' builds), "traffic_rollup",
//   "traffic_minute_rollup", "flow_rollup", "flow_endpoint_rollup" with an index in the
//   order of the top list,
//   "flow_endpoint_day_rollup" and "flow_endpoint_week_rollup": traffic summed per
//   application and quarter hour and per minute, flows per application and quarter hour, and
//   flows per application and remote endpoint over their whole life, per day and per week,
//   which the history queries read instead of every row of a long range (see
//   history_rollups.h);
// - triggers on "network_flow" and "traffic_bucket" that mark the rollups out of date when a
//   connection with triggers enabled changes those tables: this build's connections run
//   with triggers disabled and keep the rollups themselves, so only another program (an
//   earlier build, a tool) ever fires them;
// - "network_flow_origin" and "activity_session_origin": the collector ids of the flows and
//   sessions the writer stored, by the agent process whose collector gave them, so that a
//   new writer finds the rows of the records an earlier writer of the same process stored;
// - "salvage_report", "salvage_progress" and "salvage_index": the salvages of damaged databases
//   whose rows this one took (see history_carry_over.h);
// - indexes for paging sessions across applications.
// Every statement is "IF NOT EXISTS", so a file that has them all is left as it is.
void create_schema_additions(HistoryConnection& store);

}  // namespace vantrel
