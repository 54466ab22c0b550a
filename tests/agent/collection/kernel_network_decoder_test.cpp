#include "agent/collection/kernel_network_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

// A version-0 payload: pid and size little-endian, destination then source address,
// destination then source port in network order.
std::vector<std::uint8_t> payload(std::uint32_t pid, std::uint32_t size, const std::vector<std::uint8_t>& destination,
                                  const std::vector<std::uint8_t>& source, std::uint16_t destination_port,
                                  std::uint16_t source_port) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : {pid, size}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    bytes.insert(bytes.end(), destination.begin(), destination.end());
    bytes.insert(bytes.end(), source.begin(), source.end());
    for (const std::uint16_t port : {destination_port, source_port}) {
        bytes.push_back(static_cast<std::uint8_t>(port >> 8));
        bytes.push_back(static_cast<std::uint8_t>(port));
    }
    return bytes;
}

const std::vector<std::uint8_t> remote_v4{93, 184, 216, 34};
const std::vector<std::uint8_t> local_v4{10, 0, 0, 2};
const std::vector<std::uint8_t> remote_v6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const std::vector<std::uint8_t> local_v6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

std::vector<std::uint8_t> ipv4_payload(std::uint32_t size = 1500) {
    return payload(4321, size, remote_v4, local_v4, 443, 50000);
}

std::vector<std::uint8_t> ipv6_payload(std::uint32_t size = 1500) {
    return payload(4321, size, remote_v6, local_v6, 443, 50000);
}

KernelEventStamp stamp(std::uint16_t event_id, std::uint8_t version = 0) {
    return {event_id, version, 7, 123456789, 133500000000000000};
}

TEST(KernelNetworkDecoderTest, ClassifiesEverySupportedId) {
    struct Case {
        std::uint16_t id;
        KernelEventClass expected;
    };
    const Case cases[] = {
        {10, {6, 4, 0, 0, 0, 1, 1}},  {11, {6, 4, 1, 0, 0, 1, 1}},  {12, {6, 4, 0, 1, 0, 0, 1}},
        {13, {6, 4, 0, 0, 1, 0, 1}},  {15, {6, 4, 1, 1, 0, 0, 1}},  {26, {6, 6, 0, 0, 0, 1, 1}},
        {27, {6, 6, 1, 0, 0, 1, 1}},  {28, {6, 6, 0, 1, 0, 0, 1}},  {29, {6, 6, 0, 0, 1, 0, 1}},
        {31, {6, 6, 1, 1, 0, 0, 1}},  {42, {17, 4, 0, 0, 0, 1, 1}}, {43, {17, 4, 1, 0, 0, 1, 1}},
        {58, {17, 6, 0, 0, 0, 1, 1}}, {59, {17, 6, 1, 0, 0, 1, 1}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(KernelNetworkDecoder::classify(item.id), item.expected) << item.id;
    }
    for (const std::uint16_t id : {0, 9, 14, 16, 25, 30, 32, 41, 44, 57, 60, 65535}) {
        EXPECT_FALSE(KernelNetworkDecoder::classify(id).valid) << id;
    }
}

TEST(KernelNetworkDecoderTest, DecodesAnIpv4SendIntoAProvisionalEvent) {
    const auto result = KernelNetworkDecoder::decode_payload(stamp(10), ipv4_payload());

    ASSERT_EQ(result.status, KernelDecodeStatus::decoded);
    const NetworkEvent& event = *result.event;
    EXPECT_EQ(event.sequence, 7u);
    EXPECT_EQ(event.event_id, 10);
    EXPECT_EQ(event.event_version, 0);
    EXPECT_EQ(event.qpc_time, 123456789);
    EXPECT_EQ(event.utc_time_100ns, 133500000000000000);
    EXPECT_EQ(event.process, (ProcessKey{4321, 0}));
    EXPECT_EQ(event.application_key, L"process:4321:unknown-start");
    EXPECT_EQ(event.local, make_ipv4_endpoint({10, 0, 0, 2}, 50000));
    EXPECT_EQ(event.remote, make_ipv4_endpoint({93, 184, 216, 34}, 443));
    EXPECT_EQ(event.protocol, protocol_tcp);
    EXPECT_EQ(event.direction, direction_sent);
    EXPECT_EQ(event.bytes, 1500u);
    EXPECT_EQ(event.opens_connection, 0);
    EXPECT_EQ(event.closes_connection, 0);
    EXPECT_EQ(event.evidence, evidence_kernel_event);
    EXPECT_EQ(event.confidence, 0);
    EXPECT_EQ(event.tcp_state, 0);
    EXPECT_EQ(event.foreground_state, foreground_unknown);
    EXPECT_TRUE(event.domains.empty());
}

TEST(KernelNetworkDecoderTest, DecodesAnIpv6UdpReceiveWithScopeZero) {
    const auto result = KernelNetworkDecoder::decode_payload(stamp(59), ipv6_payload(60));

    ASSERT_EQ(result.status, KernelDecodeStatus::decoded);
    std::array<std::uint8_t, 16> remote{};
    std::array<std::uint8_t, 16> local{};
    std::copy(remote_v6.begin(), remote_v6.end(), remote.begin());
    std::copy(local_v6.begin(), local_v6.end(), local.begin());
    EXPECT_EQ(result.event->remote, make_ipv6_endpoint(remote, 0, 443));
    EXPECT_EQ(result.event->local, make_ipv6_endpoint(local, 0, 50000));
    EXPECT_EQ(result.event->protocol, protocol_udp);
    EXPECT_EQ(result.event->direction, direction_received);
    EXPECT_EQ(result.event->bytes, 60u);
}

TEST(KernelNetworkDecoderTest, ReadsPortsInNetworkOrder) {
    auto bytes = ipv4_payload();
    bytes[16] = 0x01;  // destination port
    bytes[17] = 0xBB;
    bytes[18] = 0xC3;  // source port
    bytes[19] = 0x50;

    const auto result = KernelNetworkDecoder::decode_payload(stamp(10), bytes);

    ASSERT_EQ(result.status, KernelDecodeStatus::decoded);
    EXPECT_EQ(result.event->remote.port, 443);
    EXPECT_EQ(result.event->local.port, 50000);
}

TEST(KernelNetworkDecoderTest, RejectsShortPayloadsUnsupportedIdsAndVersions) {
    struct Case {
        std::uint16_t id;
        std::uint8_t version;
        std::size_t length;
        KernelDecodeStatus expected;
    };
    const Case cases[] = {
        {10, 0, 19, KernelDecodeStatus::parse_failure}, {10, 0, 20, KernelDecodeStatus::decoded},
        {10, 0, 64, KernelDecodeStatus::decoded},       {42, 0, 0, KernelDecodeStatus::parse_failure},
        {26, 0, 43, KernelDecodeStatus::parse_failure}, {26, 0, 44, KernelDecodeStatus::decoded},
        {14, 0, 44, KernelDecodeStatus::unsupported},   {60, 0, 44, KernelDecodeStatus::unsupported},
        {10, 1, 20, KernelDecodeStatus::unsupported},   {26, 2, 44, KernelDecodeStatus::unsupported},
    };
    for (const Case& item : cases) {
        auto bytes = ipv6_payload();
        bytes.resize(item.length, 0xEE);
        const auto result = KernelNetworkDecoder::decode_payload(stamp(item.id, item.version), bytes);
        EXPECT_EQ(result.status, item.expected) << item.id << " v" << int{item.version} << " " << item.length;
        EXPECT_EQ(result.event.has_value(), item.expected == KernelDecodeStatus::decoded);
    }
}

TEST(KernelNetworkDecoderTest, DisconnectsCarryNoBytesDespiteTheSizeField) {
    for (const auto& [id, bytes] : {std::pair{13, ipv4_payload(9000)}, std::pair{29, ipv6_payload(9000)}}) {
        const auto result = KernelNetworkDecoder::decode_payload(stamp(static_cast<std::uint16_t>(id)), bytes);
        ASSERT_EQ(result.status, KernelDecodeStatus::decoded) << id;
        EXPECT_EQ(result.event->bytes, 0u);
        EXPECT_EQ(result.event->closes_connection, 1);
        EXPECT_EQ(result.event->opens_connection, 0);
    }
}

KernelEventProperties ipv6_properties() {
    return {{"ProcessId", std::uint64_t{99}},         {"SourcePort", std::uint64_t{5353}},
            {"DestinationPort", std::uint64_t{53}},   {"SourceAddress", local_v6},
            {"DestinationAddress", remote_v6},        {"SourceScopeId", std::uint64_t{12}},
            {"DestinationScopeId", std::uint64_t{3}}, {"TransferSize", std::uint64_t{80}}};
}

TEST(KernelNetworkDecoderTest, AcceptsTheOtherSchemaNamesWithScopes) {
    const auto result = KernelNetworkDecoder::decode(stamp(58), ipv6_properties());

    ASSERT_EQ(result.status, KernelDecodeStatus::decoded);
    EXPECT_EQ(result.event->process.pid, 99u);
    EXPECT_EQ(result.event->local.scope_id, 12u);
    EXPECT_EQ(result.event->local.port, 5353);
    EXPECT_EQ(result.event->remote.scope_id, 3u);
    EXPECT_EQ(result.event->bytes, 80u);
}

TEST(KernelNetworkDecoderTest, RejectsMissingMistypedAndOutOfRangeProperties) {
    struct Case {
        const char* what;
        const char* name;
        std::optional<KernelEventValue> value;  // nothing: the property is removed
        KernelDecodeStatus expected;
    };
    const Case cases[] = {
        {"no pid", "ProcessId", std::nullopt, KernelDecodeStatus::parse_failure},
        {"no source port", "SourcePort", std::nullopt, KernelDecodeStatus::parse_failure},
        {"pid as bytes", "ProcessId", std::vector<std::uint8_t>{1}, KernelDecodeStatus::parse_failure},
        {"pid above 32 bits", "ProcessId", std::uint64_t{0x100000000}, KernelDecodeStatus::out_of_range},
        {"port above 16 bits", "DestinationPort", std::uint64_t{0x10000}, KernelDecodeStatus::out_of_range},
        {"no source address", "SourceAddress", std::nullopt, KernelDecodeStatus::parse_failure},
        {"address as integer", "DestinationAddress", std::uint64_t{1}, KernelDecodeStatus::parse_failure},
        {"IPv4-sized address", "DestinationAddress", local_v4, KernelDecodeStatus::parse_failure},
        {"scope as bytes", "SourceScopeId", std::vector<std::uint8_t>{1}, KernelDecodeStatus::parse_failure},
        {"no size on a send", "TransferSize", std::nullopt, KernelDecodeStatus::parse_failure},
        {"size as bytes", "TransferSize", std::vector<std::uint8_t>{1}, KernelDecodeStatus::parse_failure},
        {"no scopes", "SourceScopeId", std::nullopt, KernelDecodeStatus::decoded},
    };
    for (const Case& item : cases) {
        KernelEventProperties properties = ipv6_properties();
        if (item.value) {
            properties[item.name] = *item.value;
        } else {
            properties.erase(item.name);
        }
        EXPECT_EQ(KernelNetworkDecoder::decode(stamp(58), properties).status, item.expected) << item.what;
    }
}

TEST(KernelNetworkDecoderTest, FirstAcceptedNamePresentWins) {
    KernelEventProperties properties = ipv6_properties();
    properties["PID"] = std::vector<std::uint8_t>{1, 2};  // present but of the wrong kind: no fallback

    EXPECT_EQ(KernelNetworkDecoder::decode(stamp(58), properties).status, KernelDecodeStatus::parse_failure);

    properties["PID"] = std::uint64_t{7};
    EXPECT_EQ(KernelNetworkDecoder::decode(stamp(58), properties).event->process.pid, 7u);
}

}  // namespace
}  // namespace vantrel
