// Address helpers and the target and flow aggregation with measured rates.
#include "Vantrel.App/target_aggregation.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client/application_summaries.h"

namespace vantrel::ui {
namespace {

using client::EndpointRecord;
using client::FlowRecord;

constexpr std::int64_t second = 1'000'000'000;

EndpointRecord endpoint(std::uint8_t family, const char* hex, std::uint16_t port = 0, std::uint32_t scope_id = 0) {
    EndpointRecord record;
    record.family = family;
    record.addressHex = hex;
    record.port = port;
    record.scopeId = scope_id;
    return record;
}

FlowRecord flow(std::uint64_t id, const char* application, EndpointRecord remote, std::uint8_t protocol = 6) {
    FlowRecord record;
    record.id = id;
    record.application = application;
    record.local = endpoint(4, "c0a80002", 50000);
    record.remote = std::move(remote);
    record.protocol = protocol;
    return record;
}

// A new list, as every snapshot of the monitor session brings.
SharedFlowList shared(std::vector<FlowRecord> flows) {
    return std::make_shared<const std::vector<FlowRecord>>(std::move(flows));
}

TEST(AddressTest, ScopesOfTheUsualRanges) {
    const struct {
        std::uint8_t family;
        const char* hex;
        AddressScope scope;
    } cases[] = {
        {4, "ac200001", AddressScope::public_network},   // 172.32.0.1
        {4, "ac1fffff", AddressScope::private_network},  // 172.31.255.255
        {4, "a9fe0101", AddressScope::private_network},  // 169.254.1.1
        {4, "e00000fb", AddressScope::multicast},        // 224.0.0.251
        {4, "7f000001", AddressScope::local},
        {4, "00000000", AddressScope::public_network},
        {4, "64400001", AddressScope::public_network},  // 100.64.0.1
        {6, "00000000000000000000000000000001", AddressScope::local},
        {6, "fe800000000000000000000000000001", AddressScope::private_network},
        {6, "FEC00000000000000000000000000001", AddressScope::public_network},
        {6, "ff020000000000000000000000000001", AddressScope::multicast},
        {6, "fd000000000000000000000000000001", AddressScope::private_network},
        {4, "7f00001", AddressScope::unknown},
        {4, "7f00000g", AddressScope::unknown},
        {5, "7f000001", AddressScope::unknown},
    };
    for (const auto& [family, hex, scope] : cases) {
        EXPECT_EQ(address_scope(endpoint(family, hex)), scope) << hex;
    }
}

TEST(AddressTest, TextsOfAddressesAndEndpoints) {
    EXPECT_EQ(endpoint_text(endpoint(4, "c0a80102", 443)), "192.168.1.2:443");
    EXPECT_EQ(endpoint_text(endpoint(6, "fe800000000000000000000000000001", 443, 12)), "[fe80::1%12]:443");
    EXPECT_EQ(endpoint_text(endpoint(6, "fe800000000000000000000000000001", 0, 12)), "fe80::1%12");
    EXPECT_EQ(address_text(endpoint(6, "20010db8000000000001000000000001")), "2001:db8::1:0:0:1");
    EXPECT_EQ(address_text(endpoint(6, "00000000000000000000000000000000")), "::");
    EXPECT_EQ(address_text(endpoint(6, "00000000000000000000ffffc0a80001")), "::ffff:192.168.0.1");
    EXPECT_EQ(address_text(endpoint(4, "abc")), "abc");
    EXPECT_EQ(address_text(endpoint(4, "")), "?");
}

TEST(TargetRowBuilderTest, AggregatesPerAddressAndMeasuresRates) {
    std::vector<FlowRecord> flows = {
        flow(1, "app", endpoint(4, "08080808", 443)), flow(2, "app", endpoint(4, "08080808", 53), 17),
        flow(3, "other", endpoint(4, "08080808", 443)), flow(4, "app", endpoint(4, "01010101", 443))};
    flows[0].bytesReceived = 5000;
    flows[1].endedUtc100ns = 7;
    flows[1].aggregateCount = 0;  // counts as one
    flows[1].remote.addressName = "dns.google";
    TargetRowBuilder builder;
    std::vector<TargetRow> rows = builder.build(shared(flows), "app", 10 * second);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].address_text, "1.1.1.1");
    const TargetRow& google = rows[1];
    EXPECT_EQ(google.key, "4:08080808:0");
    EXPECT_TRUE(google.tcp && google.udp);
    EXPECT_EQ(google.connections, 2u);
    EXPECT_EQ(google.open_connections, 1u);
    EXPECT_EQ(google.domain, "dns.google");
    EXPECT_EQ(google.download_rate, 0u);  // the first build has no rates

    flows[0].bytesReceived = 6000;
    rows = builder.build(shared(flows), "app", 11 * second);
    EXPECT_EQ(rows[1].download_rate, 1000u);

    flows[0].bytesReceived = 10;  // a restarted counter gives no rate, never a huge one
    rows = builder.build(shared(flows), "app", 12 * second);
    EXPECT_EQ(rows[1].download_rate, 0u);

    rows = builder.build(shared(flows), "other", 13 * second);  // another application starts afresh
    EXPECT_EQ(rows[0].download_rate, 0u);
}

TEST(TargetRowBuilderTest, DomainOfTheLaterActiveNamedFlowWins) {
    std::vector<FlowRecord> flows = {flow(1, "app", endpoint(4, "08080808")), flow(2, "app", endpoint(4, "08080808")),
                                     flow(3, "app", endpoint(4, "08080808"))};
    flows[0].remote.addressName = "later.example";
    flows[0].lastActivityUtc100ns = 50;
    flows[1].remote.addressName = "earlier.example";
    flows[1].lastActivityUtc100ns = 40;
    flows[2].remote.addressName = "tie.example";
    flows[2].lastActivityUtc100ns = 50;
    TargetRowBuilder builder;
    EXPECT_EQ(builder.build(shared(flows), "app", second)[0].domain, "tie.example");
}

TEST(TargetRowBuilderTest, SumsSaturate) {
    std::vector<FlowRecord> flows = {flow(1, "app", endpoint(4, "08080808")), flow(2, "app", endpoint(4, "08080808"))};
    flows[0].bytesSent = std::numeric_limits<std::uint64_t>::max() - 1;
    flows[1].bytesSent = 5;
    TargetRowBuilder builder;
    EXPECT_EQ(builder.build(shared(flows), "app", second)[0].bytes_sent, std::numeric_limits<std::uint64_t>::max());
}

TEST(FlowRowBuilderTest, OpenFlowsFirstLaterActivityFirstAndRatesPerFlow) {
    std::vector<FlowRecord> flows = {
        flow(1, "app", endpoint(4, "08080808", 1)), flow(2, "app", endpoint(4, "08080808", 2)),
        flow(3, "app", endpoint(4, "08080808", 3)), flow(4, "app", endpoint(4, "01010101", 4))};
    flows[0].endedUtc100ns = 9;
    flows[0].lastActivityUtc100ns = 90;
    flows[1].lastActivityUtc100ns = 10;
    flows[2].lastActivityUtc100ns = 20;
    FlowRowBuilder builder;
    std::vector<FlowRow> rows = builder.build(shared(flows), "app", "4:08080808:0", second);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 3u);
    EXPECT_EQ(rows[1].id, 2u);
    EXPECT_EQ(rows[2].id, 1u);
    EXPECT_TRUE(rows[2].has_ended);
    EXPECT_EQ(rows[0].remote_text, "8.8.8.8:3");

    flows[2].bytesSent = 500;
    rows = builder.build(shared(flows), "app", "4:08080808:0", 3 * second);
    EXPECT_EQ(rows[0].upload_rate, 250u);
    // Another target of the same application resets the totals.
    rows = builder.build(shared(flows), "app", "4:01010101:0", 4 * second);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].upload_rate, 0u);
}

// A refresh between two snapshots (the policy list handed over every 5 s, a search
// keystroke, a sort) builds again over the same list: the rates stay those of the last new
// list instead of falling to 0 over the short time and then spiking.
TEST(TargetRowBuilderTest, RatesAdvanceOnlyWithANewFlowList) {
    std::vector<FlowRecord> flows = {flow(1, "app", endpoint(4, "08080808", 443))};
    TargetRowBuilder targets;
    FlowRowBuilder flow_rows;
    const auto build = [&](const SharedFlowList& list, std::int64_t now) {
        const std::vector<TargetRow> target_rows = targets.build(list, "app", now);
        const std::vector<FlowRow> flow_list = flow_rows.build(list, "app", "4:08080808:0", now);
        EXPECT_EQ(target_rows.size(), 1u);
        EXPECT_EQ(flow_list.size(), 1u);
        return std::pair(target_rows.at(0).download_rate, flow_list.at(0).download_rate);
    };
    build(shared(flows), 10 * second);
    flows[0].bytesReceived = 1000;
    const SharedFlowList second_snapshot = shared(flows);
    EXPECT_EQ(build(second_snapshot, 11 * second), std::pair(std::uint64_t{1000}, std::uint64_t{1000}));
    for (const std::int64_t refresh : {11 * second + second / 10, 12 * second, 15 * second}) {
        SCOPED_TRACE(refresh);
        EXPECT_EQ(build(second_snapshot, refresh), std::pair(std::uint64_t{1000}, std::uint64_t{1000}));
    }
    // The next snapshot measures from the last new list's totals and instant.
    flows[0].bytesReceived = 3000;
    EXPECT_EQ(build(shared(flows), 13 * second), std::pair(std::uint64_t{1000}, std::uint64_t{1000}));
}

TEST(FlowListIdentityTest, OnlyTheSameLiveListIsTheSame) {
    FlowListIdentity identity;
    EXPECT_FALSE(identity.same_as_last(nullptr));  // the first build measures
    EXPECT_TRUE(identity.same_as_last(nullptr));   // still no data
    SharedFlowList list = shared({});
    EXPECT_FALSE(identity.same_as_last(list));
    EXPECT_TRUE(identity.same_as_last(list));
    list.reset();  // freed: a list made now may well take its address
    list = shared({});
    EXPECT_FALSE(identity.same_as_last(list));
    EXPECT_FALSE(identity.same_as_last(nullptr));
}

// The applications page's Targets and Connections of an application are what its details
// page lists: one target per address of all its flows, ended ones too (the agent folds the
// closed connections to an address into one ended record), and the open connections.
TEST(TargetRowBuilderTest, TheApplicationRowCountsWhatItsDetailsList) {
    std::vector<FlowRecord> flows = {
        flow(1, "chat", endpoint(4, "08080808", 443)),
        flow(2, "chat", endpoint(4, "08080808", 8443)),
        flow(3, "chat", endpoint(4, "01010101", 443)),
        flow(4, "chat", endpoint(6, "20010db8000000000000000000000001", 443)),
        flow(5, "mail", endpoint(4, "01010101", 993)),
    };
    flows[2].endedUtc100ns = 90;  // every connection to 1.1.1.1 closed
    flows[2].aggregateCount = 3;
    flows[3].endedUtc100ns = 95;
    flows[4].endedUtc100ns = 99;
    const std::vector<client::ApplicationSummary> summaries = client::build_application_summaries(flows, {}, {}, {});
    const SharedFlowList list = shared(flows);
    for (const char* application : {"chat", "mail"}) {
        SCOPED_TRACE(application);
        TargetRowBuilder builder;
        const std::vector<TargetRow> targets = builder.build(list, application, second);
        std::uint64_t open_connections = 0;
        for (const TargetRow& target : targets) {
            open_connections += target.open_connections;
        }
        const auto summary = std::find_if(summaries.begin(), summaries.end(),
                                          [&](const client::ApplicationSummary& s) { return s.key == application; });
        ASSERT_NE(summary, summaries.end());
        EXPECT_EQ(summary->target_count, targets.size());
        EXPECT_EQ(summary->connection_count, open_connections);
    }
}

}  // namespace
}  // namespace vantrel::ui
