// What the agent has written to its log, for tests that look for their lines.
#pragma once

#include <string>

namespace vantrel::testing {

// The whole text of "agent-service.log" under the ProgramData known folder; empty when
// there is none. Other suites of the run may log meanwhile: look for a test's lines past
// the size the text had before the test acted.
std::string agent_log_text();

}  // namespace vantrel::testing
