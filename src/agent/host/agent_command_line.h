// The agent's single entry: the command line of Vantrel.Agent (and of the desktop
// program's agent mode) selects one mode and runs it on the calling thread.
#pragma once

namespace vantrel {

// Runs the mode argv[1] names, matched whole and case-sensitively, and returns the
// process exit code: the mode's result (0 when it ends normally), 2 after writing the
// usage line to standard error when no mode is given, and 1 for any failure, which is
// logged as VANTREL-AGENT-001 followed by its text and said on standard error after
// "Agent failed: " (an unknown switch, or a known one with other arguments, fails with
// "Unknown Agent mode"). A failure of the service worker's mode ends it with the
// `AgentRefusal` of a start-up refusal instead, the code its service stops with.
int run_agent_command_line(int argc, wchar_t** argv);

}  // namespace vantrel
