#include "agent/collection/flow_index.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

NetworkFlow flow_to(std::uint32_t number) {
    NetworkFlow flow;
    flow.process = {1234, 0};
    flow.local = make_ipv4_endpoint({10, 0, 0, 2}, 50000);
    flow.remote = make_ipv4_endpoint({10, 1, static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)},
                                     static_cast<std::uint16_t>(number));
    return flow;
}

void add(FlowIndex& index, std::vector<NetworkFlow>& flows, const NetworkFlow& flow, std::uint64_t hash) {
    flows.push_back(flow);
    FlowSlots& slots = index.find_or_add(flow_key(flow), hash, flows);
    slots.newest = static_cast<std::uint32_t>(flows.size() - 1);
    slots.open = slots.newest;
}

TEST(FlowIndexTest, FindsEveryKeyAfterGrowing) {
    FlowIndex index;
    std::vector<NetworkFlow> flows;
    for (std::uint32_t number = 0; number < 5000; ++number) {
        const NetworkFlow flow = flow_to(number);
        add(index, flows, flow, flow_key_hash(flow_key(flow)));
    }
    for (std::uint32_t number = 0; number < 5000; ++number) {
        const FlowKey key = flow_key(flow_to(number));
        const FlowSlots* slots = index.find(key, flow_key_hash(key), flows);
        ASSERT_NE(slots, nullptr) << number;
        EXPECT_EQ(slots->newest, number);
    }
    const FlowKey absent = flow_key(flow_to(6000));
    EXPECT_EQ(index.find(absent, flow_key_hash(absent), flows), nullptr);
}

TEST(FlowIndexTest, TellsApartKeysWithTheSameHash) {
    FlowIndex index;
    std::vector<NetworkFlow> flows;
    add(index, flows, flow_to(1), 42);
    add(index, flows, flow_to(2), 42);

    EXPECT_EQ(index.find(flow_key(flow_to(1)), 42, flows)->newest, 0u);
    EXPECT_EQ(index.find(flow_key(flow_to(2)), 42, flows)->newest, 1u);
    EXPECT_EQ(index.find(flow_key(flow_to(3)), 42, flows), nullptr);
}

TEST(FlowIndexTest, ResetForgetsEveryKey) {
    FlowIndex index;
    std::vector<NetworkFlow> flows;
    add(index, flows, flow_to(1), 7);
    index.reset(100);
    EXPECT_EQ(index.find(flow_key(flow_to(1)), 7, flows), nullptr);
}

}  // namespace
}  // namespace vantrel
