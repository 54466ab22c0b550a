// How much memory a process has committed for itself, as Windows counts its Private Bytes.
#pragma once

#include <cstdint>

#include <windows.h>

namespace vantrel::testing {

// The committed regions only `process` can see (heaps, stacks, VirtualAlloc), not images
// or shared sections; `process` needs PROCESS_QUERY_INFORMATION. Under Wine this is the
// Windows address space only: what Wine's own Unix side allocates is not in it.
std::uint64_t committed_private_bytes(HANDLE process = GetCurrentProcess());

}  // namespace vantrel::testing
