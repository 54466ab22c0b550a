#include "support/thread_starts.h"

#include <atomic>

#include <windows.h>

namespace vantrel::testing {
namespace {

std::atomic<std::uint64_t> started_threads{0};

void NTAPI count_thread_start(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        started_threads.fetch_add(1);
    }
}

}  // namespace

std::uint64_t started_thread_count() noexcept {
    return started_threads.load();
}

}  // namespace vantrel::testing

// The loader calls the executable's TLS callbacks as every thread starts, before the
// thread's own code; the C runtime gathers the callbacks of these sections into the
// image's TLS directory.
extern "C" __attribute__((section(".CRT$XLT"), used)) const PIMAGE_TLS_CALLBACK vantrel_count_thread_start =
    vantrel::testing::count_thread_start;
