// Measures how long the live pipe takes to write a "delta" of 1 000 and 10 000 flows, and
// how many allocations that costs, and how long the largest query requests take to read.
// Not a test: it prints its figures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "agent/host/protocol_messages.h"
#include "agent/host/request_parsers.h"
#include "support/agent/busy_snapshot.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// GCC sees the standard allocator's inlined delete reach this free and warns of a mismatch,
// though the new above allocates with malloc too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

using testing::busy_snapshot;
using testing::CachedNames;

void measure_delta(std::size_t flows) {
    const CollectorSnapshot snapshot = busy_snapshot(flows);
    CachedNames names;
    double best_ms = 1e9;
    std::uint64_t allocations_per_delta = 0;
    std::size_t bytes = 0;
    std::string text;  // reused from delta to delta, as the live stream does
    for (int run = 0; run < 20; ++run) {
        const std::uint64_t allocations_before = allocations.load();
        const auto started = Clock::now();
        write_delta(text, snapshot, 41, 42, {}, &names, false, false);
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - started;
        allocations_per_delta = allocations.load() - allocations_before;
        best_ms = std::min(best_ms, elapsed.count());
        bytes = text.size();
    }
    std::printf("delta %6zu flows: %8.3f ms, %9zu bytes, %6llu allocations\n", flows, best_ms, bytes,
                static_cast<unsigned long long>(allocations_per_delta));
}

// The largest documents the reader reads: a policy with 64 image paths of 4096 bytes
// each, and a history request padded with unknown keys to just under the 512 KiB cap.
void measure_requests() {
    std::string paths;
    for (int i = 0; i < 64; ++i) {
        paths += (i ? ",\"" : "\"") + std::string(4094, 'p') + std::to_string(i % 10) + "\\\\\"";
    }
    const std::string enable =
        R"({"protocolVersion":1,"messageType":"enableNetworkPolicy","sequence":1,"payload":{"requestId":"r-1",)"
        R"("policy":{"policyId":"p-1","scope":0,"applicationKey":"file:c:\\a.exe","displayName":"A",)"
        R"("targetFamily":null,"targetAddressHex":"","sourceSurface":"liveView","imagePaths":[)" +
        paths + "]}}}";
    std::string history =
        R"({"protocolVersion":1,"messageType":"historyRequest","sequence":1,"payload":{"applicationKey":"file:c:\\a.exe",)"
        R"("beforeUtc100ns":1,"beforeId":1,"pageSize":500,"fromUtc100ns":1,"toUtc100ns":2,"remoteFamily":6,)"
        R"("remoteAddressHex":"20010db8000000000000000000000001","remoteScopeId":0,"padding":")";
    history += std::string(524288 - history.size() - 3, 'x') + "\"}}";
    const auto time = [](const char* name, const std::string& text, auto parse) {
        double best_ms = 1e9;
        bool accepted = false;
        for (int run = 0; run < 10; ++run) {
            const auto started = Clock::now();
            accepted = parse(text);
            const std::chrono::duration<double, std::milli> elapsed = Clock::now() - started;
            best_ms = std::min(best_ms, elapsed.count());
        }
        std::printf("%s (%zu bytes, %s): %8.3f ms\n", name, text.size(), accepted ? "accepted" : "refused", best_ms);
    };
    time("enableNetworkPolicy", enable,
         [](const std::string& text) { return parse_network_policy_request(text).has_value(); });
    time("historyRequest", history, [](const std::string& text) { return parse_history_request(text).has_value(); });
}

}  // namespace

int main() {
    for (const std::size_t flows : {1000, 10000}) {
        measure_delta(flows);
        std::fflush(stdout);
    }
    measure_requests();
    return 0;
}
