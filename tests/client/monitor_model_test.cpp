// The monitor model: the sequence checks and which lists a snapshot or delta replaces.
#include "client/monitor_model.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace vantrel::client {
namespace {

FlowRecord flow(std::uint64_t id) {
    FlowRecord record;
    record.id = id;
    record.application = "a";
    return record;
}

ProcessDescriptorRecord process(std::uint32_t id) {
    ProcessDescriptorRecord record;
    record.processId = id;
    return record;
}

// A model at sequence 10 with one record in every list.
MonitorModel model_at_10() {
    SnapshotMessage snapshot;
    snapshot.payloadSequence = 10;
    snapshot.flows = {flow(1)};
    snapshot.buckets = {{"a", 100, 1, 2}};
    snapshot.applicationAggregates = {{"a", 1, 2, 3, 4}};
    snapshot.applications.emplace_back().key = "a";
    snapshot.processes = {process(7)};
    MonitorModel model;
    model.apply_snapshot(std::move(snapshot));
    return model;
}

DeltaMessage delta(std::uint64_t previous, std::uint64_t sequence) {
    DeltaMessage message;
    message.previousSequence = previous;
    message.payloadSequence = sequence;
    return message;
}

TEST(MonitorModelTest, NewModelHasNoListsAndNoRows) {
    const MonitorModel model;
    EXPECT_EQ(model.sequence(), 0u);
    EXPECT_EQ(model.flows(), nullptr);
    EXPECT_EQ(model.processes(), nullptr);
    EXPECT_TRUE(model.build_application_summaries().empty());
}

TEST(MonitorModelTest, SnapshotReplacesEverything) {
    const MonitorModel model = model_at_10();
    EXPECT_EQ(model.sequence(), 10u);
    ASSERT_NE(model.flows(), nullptr);
    EXPECT_EQ(*model.flows(), std::vector<FlowRecord>{flow(1)});
    EXPECT_EQ(model.traffic_samples().size(), 1u);
    EXPECT_EQ(model.aggregates().size(), 1u);
    EXPECT_EQ(model.descriptors().size(), 1u);
    ASSERT_NE(model.processes(), nullptr);
    EXPECT_EQ(*model.processes(), std::vector<ProcessDescriptorRecord>{process(7)});
    EXPECT_EQ(model.build_application_summaries().size(), 1u);
}

TEST(MonitorModelTest, SequenceGapsChangeNothing) {
    const struct {
        std::uint64_t previous;
        std::uint64_t sequence;
        bool accepted;
    } cases[] = {
        {10, 11, true},  {10, 15, true},                   // skipped numbers with the right predecessor
        {10, 10, false}, {10, 9, false},  {9, 10, false},  // a repeated delta
        {9, 11, false},  {11, 12, false},
    };
    for (const auto& c : cases) {
        MonitorModel model = model_at_10();
        const auto flows_before = model.flows();
        const auto processes_before = model.processes();
        DeltaMessage message = delta(c.previous, c.sequence);
        message.hasBuckets = message.hasApplications = message.hasApplicationAggregates = message.hasProcesses = true;
        if (c.accepted) {
            model.apply_delta(std::move(message));
            EXPECT_EQ(model.sequence(), c.sequence);
            EXPECT_TRUE(model.aggregates().empty());
            continue;
        }
        try {
            model.apply_delta(std::move(message));
            ADD_FAILURE() << c.previous << " -> " << c.sequence << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Agent delta sequence gap");
        }
        EXPECT_EQ(model.sequence(), 10u);
        EXPECT_EQ(model.flows(), flows_before);
        EXPECT_EQ(model.processes(), processes_before);
        EXPECT_EQ(model.traffic_samples().size(), 1u);
        EXPECT_EQ(model.aggregates().size(), 1u);
        EXPECT_EQ(model.descriptors().size(), 1u);
    }
}

TEST(MonitorModelTest, NewModelAcceptsADeltaAfterZero) {
    MonitorModel model;
    model.apply_delta(delta(0, 1));
    EXPECT_EQ(model.sequence(), 1u);
}

TEST(MonitorModelTest, DeltaKeepsListsItDidNotCarry) {
    MonitorModel model = model_at_10();
    const auto processes_before = model.processes();
    model.apply_delta(delta(10, 11));
    EXPECT_EQ(model.processes(), processes_before);  // the very same list object
    ASSERT_NE(model.flows(), nullptr);
    EXPECT_TRUE(model.flows()->empty());  // flows are always replaced
    EXPECT_EQ(model.traffic_samples().size(), 1u);
    EXPECT_EQ(model.aggregates().size(), 1u);
    EXPECT_EQ(model.descriptors().size(), 1u);
}

TEST(MonitorModelTest, DeltaCarryingAnEmptyListEmptiesIt) {
    MonitorModel model = model_at_10();
    DeltaMessage message = delta(10, 11);
    message.hasProcesses = true;
    message.hasBuckets = true;
    message.processes = {process(8), process(9)};
    model.apply_delta(std::move(message));
    ASSERT_NE(model.processes(), nullptr);
    EXPECT_EQ(model.processes()->size(), 2u);
    EXPECT_TRUE(model.traffic_samples().empty());
    EXPECT_EQ(model.aggregates().size(), 1u);

    DeltaMessage emptying = delta(11, 12);
    emptying.hasProcesses = true;
    model.apply_delta(std::move(emptying));
    ASSERT_NE(model.processes(), nullptr);
    EXPECT_TRUE(model.processes()->empty());
}

TEST(MonitorModelTest, PublishedFlowListOutlivesTheNextApply) {
    MonitorModel model = model_at_10();
    const SharedFlowList published = model.flows();
    DeltaMessage message = delta(10, 11);
    message.flows = {flow(2), flow(3)};
    model.apply_delta(std::move(message));
    EXPECT_EQ(*published, std::vector<FlowRecord>{flow(1)});
    EXPECT_EQ(model.flows()->size(), 2u);
    EXPECT_NE(model.flows(), published);
}

// The lists a delta replaced come back for the next decode, each once; a flow list that a
// published snapshot still holds stays with it, unchanged.
TEST(MonitorModelTest, SpareRecordsAreTheReplacedListsNobodyHolds) {
    MonitorModel model = model_at_10();
    DeltaMessage first = delta(10, 11);
    first.flows = {flow(2)};
    first.hasBuckets = first.hasApplicationAggregates = first.hasApplications = first.hasProcesses = true;
    first.buckets = {{"b", 200, 1, 2}};
    first.processes = {process(8)};
    model.apply_delta(std::move(first));

    LiveRecords spare = model.take_spare_records();
    EXPECT_EQ(spare.flows, std::vector<FlowRecord>{flow(1)});
    EXPECT_EQ(spare.buckets, (std::vector<TrafficBucketRecord>{{"a", 100, 1, 2}}));
    EXPECT_EQ(spare.applicationAggregates.size(), 1u);
    EXPECT_EQ(spare.applications.size(), 1u);
    EXPECT_EQ(spare.processes, std::vector<ProcessDescriptorRecord>{process(7)});
    spare = model.take_spare_records();
    EXPECT_TRUE(spare.flows.empty() && spare.buckets.empty() && spare.applications.empty() && spare.processes.empty());

    const SharedFlowList published = model.flows();
    DeltaMessage second = delta(11, 12);
    second.flows = {flow(3)};
    model.apply_delta(std::move(second));
    spare = model.take_spare_records();
    EXPECT_TRUE(spare.flows.empty());
    EXPECT_TRUE(spare.buckets.empty());  // the delta carried none, so none was replaced
    EXPECT_TRUE(spare.processes.empty());
    EXPECT_EQ(*published, std::vector<FlowRecord>{flow(2)});
}

}  // namespace
}  // namespace vantrel::client
