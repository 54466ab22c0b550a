// Measures how fast the desktop decodes the agent's live "delta" of a busy machine: 1 000
// and 5 000 flows, and as many as fit in one frame of the 16 MiB limit. Not a test: it
// prints one line per delta, the best of five runs, beside a plain copy of the same bytes
// so that figures from different machines can be compared.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "agent/host/protocol_messages.h"
#include "client/agent_messages.h"
#include "support/agent/busy_snapshot.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_frame_bytes = 16 * 1024 * 1024;
constexpr int runs = 5;

std::string delta_text(std::size_t flows) {
    testing::CachedNames names;
    std::string text;
    write_delta(text, testing::busy_snapshot(flows), 41, 42, {}, &names, false, false);
    return text;
}

// The most flows whose delta still fits in one frame, found by bisection.
std::string largest_delta(std::size_t& flows) {
    std::size_t fits = 1000;
    std::size_t too_many = 2 * max_frame_bytes * fits / delta_text(fits).size();
    while (too_many - fits > 1) {
        const std::size_t middle = fits + (too_many - fits) / 2;
        (delta_text(middle).size() <= max_frame_bytes ? fits : too_many) = middle;
    }
    flows = fits;
    return delta_text(fits);
}

template <typename Work>
double best_ms(Work&& work) {
    double best = 1e12;
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        work();
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - started;
        best = std::min(best, elapsed.count());
    }
    return best;
}

void measure(std::size_t flows, const std::string& text) {
    std::size_t decoded_flows = 0;
    const double decode_ms = best_ms([&] { decoded_flows = client::parse_delta_message(text).flows.size(); });
    std::vector<char> copy(text.size());
    const double copy_ms = best_ms([&] { std::memcpy(copy.data(), text.data(), text.size()); });
    if (decoded_flows != flows || std::memcmp(copy.data(), text.data(), text.size()) != 0) {
        std::fprintf(stderr, "delta of %zu flows decoded as %zu\n", flows, decoded_flows);
        std::exit(1);
    }
    std::printf("delta flows=%zu bytes=%zu decode_ms=%.3f mb_per_s=%.1f copy_ms=%.3f\n", flows, text.size(), decode_ms,
                static_cast<double>(text.size()) / 1e3 / decode_ms, copy_ms);
    std::fflush(stdout);
}

}  // namespace

int main() {
    for (const std::size_t flows : {1000, 5000}) {
        measure(flows, delta_text(flows));
    }
    std::size_t flows = 0;
    const std::string largest = largest_delta(flows);
    measure(flows, largest);
    return 0;
}
