// Counts the threads that start in the test process, so a test can show that some work
// starts none.
#pragma once

#include <cstdint>

namespace vantrel::testing {

// Threads started in this process since it began, the main thread not counted. A thread
// counts once it has begun to run, which may be a moment after its creator went on.
std::uint64_t started_thread_count() noexcept;

}  // namespace vantrel::testing
