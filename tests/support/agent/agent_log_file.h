// What the agent has written to its log, for tests that look for their lines.
#pragma once

#include <string>

namespace vantrel::testing {

// A point in "agent-service.log" under the ProgramData known folder, taken before a test
// acts. Other suites of the run log meanwhile, and the log is rotated when it passes its
// size limit (the file moves to "agent-service.log.1", then ".2"): a byte offset into the
// current file would then point past the test's lines.
class AgentLogMark {
public:
    AgentLogMark();  // the log as it ends now

    // Everything logged after the mark, across the rotated files; the whole log when the
    // mark has been rotated away (more than the log keeps was written since).
    std::string logged_since() const;
    // The lines of `logged_since` that hold `text` (the test's own folder, say): what other
    // suites logged meanwhile does not count.
    std::string logged_since_naming(const std::string& text) const;

private:
    std::string tail_;  // the last bytes logged before the mark, found again later
};

}  // namespace vantrel::testing
