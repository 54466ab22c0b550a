// Measures how fast the desktop decodes the agent's live "delta": 1 000 and 5 000 flows,
// and as many realistic flows as fit in one frame of the 16 MiB limit. Not a test: it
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

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_frame_bytes = 16 * 1024 * 1024;
constexpr std::uint64_t utc_origin = 133500000000000000;
constexpr std::size_t application_count = 64;
constexpr int runs = 5;

// Flows as a busy machine holds them: long image-path keys, IPv4 and IPv6, a host name
// for two remote addresses in three, visited domains, half of them ended.
CollectorSnapshot busy_snapshot(std::size_t flows) {
    CollectorSnapshot snapshot;
    std::vector<ApplicationKey> keys;
    for (std::size_t i = 0; i < application_count; ++i) {
        keys.push_back(L"file:c:\\program files\\contoso\\suite " + std::to_wstring(i) + L"\\bin\\service-host.exe");
    }
    for (std::size_t i = 0; i < flows; ++i) {
        NetworkFlow flow;
        flow.id = i + 1;
        flow.process = {static_cast<std::uint32_t>(1000 + i % 700), utc_origin - i};
        flow.application = keys[i % application_count];
        const auto low = static_cast<std::uint8_t>(i);
        const auto high = static_cast<std::uint8_t>(i >> 8);
        if (i % 3 == 0) {
            flow.local = make_ipv6_endpoint({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0,
                                            static_cast<std::uint16_t>(50000 + i % 10000));
            flow.remote =
                make_ipv6_endpoint({0x26, 0x06, 0x47, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x68, 0x12, high, low}, 0, 443);
        } else {
            flow.local = make_ipv4_endpoint({192, 168, 1, 20}, static_cast<std::uint16_t>(50000 + i % 10000));
            flow.remote = make_ipv4_endpoint({104, static_cast<std::uint8_t>(i >> 16), high, low}, 443);
        }
        flow.tcpState = 5;
        flow.startedTicks = static_cast<std::int64_t>(i) * 1000;
        flow.lastActivityTicks = flow.startedTicks + 123456789;
        if (i % 2 == 0) {
            flow.endedTicks = flow.lastActivityTicks + 1;
            flow.endedUtc100ns = utc_origin + i + 2;
        }
        flow.bytesSent = 1234567 + i;
        flow.bytesReceived = 987654321 + i;
        flow.startedUtc100ns = utc_origin + i;
        flow.lastActivityUtc100ns = utc_origin + i + 1;
        flow.foregroundBytesSent = flow.bytesSent / 2;
        flow.backgroundBytesReceived = flow.bytesReceived;
        flow.attributionEvidence = evidence_kernel_event | evidence_image_path;
        flow.accessedDomains = {L"cdn-" + std::to_wstring(i % 97) + L".edge.example.net", L"api.example.com"};
        snapshot.flows.push_back(std::move(flow));
    }
    for (std::size_t i = 0; i < application_count; ++i) {
        snapshot.buckets.push_back({keys[i], 1735689600, 1000, 2000, 1000, 2000, 0, 0, 0, 0});
        snapshot.applicationAggregates.push_back({keys[i], utc_origin, utc_origin + 1, 1000, 2000});
    }
    return snapshot;
}

class ResolvedNames : public RemoteNameLookup {
public:
    std::optional<std::wstring> lookup(const Endpoint& remote) override {
        if (remote.address[15] % 3 == 0) {
            return std::nullopt;
        }
        return L"server-" + std::to_wstring(remote.address[15]) + L".frontend.cdn.example.net";
    }
};

std::string delta_text(std::size_t flows) {
    ResolvedNames names;
    std::string text;
    write_delta(text, busy_snapshot(flows), 41, 42, {}, &names, false, false);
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
