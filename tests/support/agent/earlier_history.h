// History databases as an earlier build left them, for the tests of what a writer's open
// does with them.
#pragma once

#include <filesystem>

namespace vantrel::testing {

// A database at `path` holding 250 traffic buckets of one application, whose rollups an
// earlier build marked as its own (3): this build's writer sums them again at its open.
void write_history_of_an_earlier_build(const std::filesystem::path& path);

}  // namespace vantrel::testing
