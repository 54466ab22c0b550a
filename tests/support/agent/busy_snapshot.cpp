// The live records of a busy machine, for the benchmarks of the pipe protocol's two sides.
#include "support/agent/busy_snapshot.h"

namespace vantrel::testing {
namespace {

constexpr std::uint64_t utc_origin = 133500000000000000;
constexpr std::size_t application_count = 64;

}  // namespace

CollectorSnapshot busy_snapshot(std::size_t flows) {
    CollectorSnapshot snapshot;
    std::vector<ApplicationKey> keys;
    for (std::size_t i = 0; i < application_count; ++i) {
        keys.push_back(L"file:c:\\program files\\vendor " + std::to_wstring(i) + L"\\bin\\application.exe");
    }
    for (std::size_t i = 0; i < flows; ++i) {
        NetworkFlow flow;
        flow.id = i + 1;
        flow.process = {static_cast<std::uint32_t>(1000 + i % 700), utc_origin - i};
        flow.application = keys[i % application_count];
        if (i % 3 == 0) {
            flow.local = make_ipv6_endpoint({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0,
                                            static_cast<std::uint16_t>(50000 + i % 10000));
            flow.remote = make_ipv6_endpoint({0x26, 0x06, 0x47, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x68, 0x12,
                                              static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)},
                                             0, 443);
        } else {
            flow.local = make_ipv4_endpoint({192, 168, 1, 20}, static_cast<std::uint16_t>(50000 + i % 10000));
            flow.remote = make_ipv4_endpoint({104, static_cast<std::uint8_t>(i >> 16),
                                              static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)},
                                             443);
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
        ActivitySession session;
        session.id = i + 1;
        session.application = keys[i];
        session.startedUtc100ns = utc_origin;
        snapshot.sessions.push_back(session);
        snapshot.buckets.push_back({keys[i], 1735689600, 1000, 2000, 1000, 2000, 0, 0, 0, 0});
        snapshot.applicationAggregates.push_back({keys[i], utc_origin, utc_origin + 1, 1000, 2000});
    }
    return snapshot;
}

std::optional<std::wstring> CachedNames::lookup(const Endpoint& remote) {
    if (remote.address[15] % 3 != 0) {
        return std::nullopt;
    }
    return name_;
}

}  // namespace vantrel::testing
