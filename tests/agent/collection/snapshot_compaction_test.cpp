#include "agent/collection/snapshot_compaction.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

const ApplicationKey browser = L"file:c:\\apps\\browser.exe";
const ApplicationKey mailer = L"file:c:\\apps\\mailer.exe";

NetworkFlow flow(std::uint64_t id, const ApplicationKey& application, std::uint8_t last_address_byte,
                 std::uint16_t port, bool closed) {
    NetworkFlow result;
    result.id = id;
    result.process = {1234, 5};
    result.application = application;
    result.local = make_ipv4_endpoint({10, 0, 0, 2}, static_cast<std::uint16_t>(50000 + id));
    result.remote = make_ipv4_endpoint({93, 184, 216, last_address_byte}, port);
    result.startedTicks = static_cast<std::int64_t>(id * 10);
    result.lastActivityTicks = result.startedTicks + 5;
    result.startedUtc100ns = 1000 + id;
    result.lastActivityUtc100ns = 2000 + id;
    result.bytesSent = 100 * id;
    if (closed) {
        result.endedTicks = result.lastActivityTicks + 1;
        result.endedUtc100ns = result.lastActivityUtc100ns + 1;
    }
    return result;
}

TrafficBucket bucket(const ApplicationKey& application, std::uint64_t second) {
    TrafficBucket result;
    result.application = application;
    result.utcSecond = second;
    result.bytesSent = second;
    return result;
}

TEST(SnapshotCompactionTest, FoldsClosedFlowsOfOneApplicationAndAddressIntoTheFirstMet) {
    CollectorSnapshot input;
    NetworkFlow udp = flow(2, browser, 34, 80, true);
    udp.protocol = protocol_udp;
    input.flows = {flow(1, browser, 34, 443, true), udp};
    const CollectorSnapshot compact = compact_snapshot(input, live_bucket_seconds);
    ASSERT_EQ(compact.flows.size(), 1u);
    EXPECT_EQ(compact.flows[0].remote.port, 443);
    EXPECT_EQ(compact.flows[0].protocol, protocol_tcp);
    EXPECT_EQ(compact.flows[0].bytesSent, 300u);
    EXPECT_EQ(compact.flows[0].aggregateCount, 2u);
    EXPECT_EQ(compact.flows[0].endedTicks, udp.endedTicks);
}

TEST(SnapshotCompactionTest, SendsOpenFlowsUnchangedBeforeTheMergedRecords) {
    CollectorSnapshot input;
    input.flows = {flow(1, mailer, 34, 443, true), flow(2, browser, 34, 443, false), flow(3, browser, 34, 443, true),
                   flow(4, browser, 7, 443, true)};
    const CollectorSnapshot compact = compact_snapshot(input, live_bucket_seconds);
    ASSERT_EQ(compact.flows.size(), 4u);
    EXPECT_EQ(compact.flows[0], input.flows[1]);
    // Ascending application, then address.
    EXPECT_EQ(compact.flows[1].id, 4u);
    EXPECT_EQ(compact.flows[2].id, 3u);
    EXPECT_EQ(compact.flows[3].id, 1u);
}

// Keys met in an order unlike theirs, with a key that is a proper prefix of another and
// one beyond ASCII: the merged records come in code-unit order of the key, then address,
// and each is based on the first record of its key met (targets before flows).
TEST(SnapshotCompactionTest, OrdersMergedRecordsByKeyAndFoldsThemInTheOrderMet) {
    const ApplicationKey prefix = L"file:c:\\apps\\b";
    const ApplicationKey accented = L"file:c:\\apps\\\u00e9diteur.exe";
    CollectorSnapshot input;
    input.targets = {flow(20, accented, 34, 0, true), flow(21, browser, 7, 0, true)};
    input.targets[1].accessedDomains = {L"target.example"};
    input.flows = {flow(1, browser, 34, 443, true), flow(2, accented, 34, 443, true), flow(3, browser, 7, 443, true),
                   flow(4, prefix, 34, 443, true),  flow(5, mailer, 7, 443, true),    flow(6, browser, 34, 80, true)};
    input.flows[2].accessedDomains = {L"flow.example"};

    const CollectorSnapshot compact = compact_snapshot(input, live_bucket_seconds);
    const struct {
        ApplicationKey application;
        std::uint8_t address;
        std::uint64_t id;
        std::uint64_t aggregate;
        std::uint16_t port;
    } expected[] = {{prefix, 34, 4, 1, 443},
                    {browser, 7, 3, 2, 0},
                    {browser, 34, 1, 2, 443},
                    {mailer, 7, 5, 1, 443},
                    {accented, 34, 2, 2, 0}};
    ASSERT_EQ(compact.flows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const NetworkFlow& merged = compact.flows[i];
        EXPECT_EQ(merged.application, expected[i].application) << i;
        EXPECT_EQ(merged.remote.address[3], expected[i].address) << i;
        EXPECT_EQ(merged.id, expected[i].id) << i;
        EXPECT_EQ(merged.aggregateCount, expected[i].aggregate) << i;
        EXPECT_EQ(merged.remote.port, expected[i].port) << i;
    }
    EXPECT_EQ(compact.flows[1].accessedDomains, std::vector<std::wstring>{L"target.example"});
}

TEST(SnapshotCompactionTest, TargetsAreTheStartingPointOfTheirMerge) {
    CollectorSnapshot input;
    NetworkFlow target = flow(9, browser, 34, 0, true);
    target.local.port = 0;
    target.lastForegroundState = foreground_active;
    NetworkFlow later = flow(3, browser, 34, 443, true);
    later.lastForegroundState = foreground_background;
    later.lastActivityUtc100ns = 5000;
    later.endedUtc100ns.reset();
    later.endedTicks = 2;
    input.targets = {target};
    input.flows = {later};
    input.sessions.resize(1);
    input.foregroundIntervals.resize(1);
    input.applicationAggregates = {ApplicationAggregate{browser, 1, 2, 3, 4}};

    const CollectorSnapshot compact = compact_snapshot(input, live_bucket_seconds);
    ASSERT_EQ(compact.flows.size(), 1u);
    const NetworkFlow& merged = compact.flows[0];
    EXPECT_EQ(merged.remote.port, 0);
    EXPECT_EQ(merged.local.port, 0);
    EXPECT_EQ(merged.id, 3u);
    EXPECT_EQ(merged.startedTicks, 30);
    EXPECT_EQ(merged.endedTicks, target.endedTicks);
    EXPECT_EQ(merged.endedUtc100ns, 5000u);
    EXPECT_EQ(merged.lastForegroundState, foreground_background);
    EXPECT_TRUE(compact.sessions.empty());
    EXPECT_TRUE(compact.targets.empty());
    EXPECT_TRUE(compact.foregroundIntervals.empty());
    EXPECT_EQ(compact.applicationAggregates, input.applicationAggregates);
}

// Reused for one snapshot after another, larger and smaller, a compactor writes over
// whatever its output held before and leaves its input as it was.
TEST(SnapshotCompactionTest, CompactorWritesOverWhatItsOutputHeld) {
    CollectorSnapshot larger;
    larger.flows = {flow(1, mailer, 34, 443, true), flow(2, browser, 34, 443, false), flow(3, browser, 34, 443, true),
                    flow(4, browser, 7, 443, true), flow(5, mailer, 34, 80, true),    flow(6, mailer, 9, 443, false)};
    larger.flows[2].accessedDomains = {L"a.example", L"b.example"};
    larger.flows[5].accessedDomains = {L"c.example"};
    larger.targets = {flow(20, browser, 7, 0, true)};
    larger.buckets = {bucket(browser, 100), bucket(mailer, 1), bucket(browser, 103), bucket(browser, 101)};
    larger.sessions.resize(2);
    larger.foregroundIntervals.resize(1);
    larger.processes.resize(3);
    larger.processes[1].image_path = IdentityField::read(L"C:\\apps\\browser.exe");
    larger.applicationAggregates = {ApplicationAggregate{browser, 1, 2, 3, 4},
                                    ApplicationAggregate{mailer, 5, 6, 7, 8}};
    larger.health.inputEvents = 9;
    CollectorSnapshot smaller;
    smaller.flows = {flow(7, browser, 34, 443, true)};
    smaller.buckets = {bucket(mailer, 2)};

    SnapshotCompactor compactor;
    CollectorSnapshot output;
    for (const CollectorSnapshot* input : {&larger, &smaller, &larger}) {
        const CollectorSnapshot before = *input;
        compactor.compact(*input, live_bucket_seconds, output);
        EXPECT_EQ(output, compact_snapshot(*input, live_bucket_seconds));
        EXPECT_EQ(*input, before);
    }
}

TEST(SnapshotCompactionTest, KeepsTheNewestSecondsOfEachApplication) {
    CollectorSnapshot input;
    input.buckets = {bucket(browser, 100), bucket(mailer, 1), bucket(browser, 101),
                     bucket(browser, 105), bucket(mailer, 2), bucket(browser, 107)};
    const struct {
        std::uint64_t keep;
        std::vector<std::uint64_t> seconds;
    } cases[] = {{3, {1, 105, 2, 107}}, {0, {}}, {8, {100, 1, 101, 105, 2, 107}}};
    for (const auto& c : cases) {
        std::vector<std::uint64_t> kept;
        for (const TrafficBucket& b : compact_snapshot(input, c.keep).buckets) {
            kept.push_back(b.utcSecond);
        }
        EXPECT_EQ(kept, c.seconds) << c.keep;
    }
}

TEST(SnapshotCompactionTest, MergeKeepsTheSmallestNonZeroStart) {
    const struct {
        std::uint64_t first;
        std::uint64_t second;
        std::uint64_t expected;
    } cases[] = {{0, 0, 0}, {0, 5, 5}, {5, 0, 5}, {7, 5, 5}};
    for (const auto& c : cases) {
        NetworkFlow into = flow(1, browser, 34, 443, true);
        NetworkFlow other = flow(2, browser, 34, 443, true);
        into.startedUtc100ns = c.first;
        other.startedUtc100ns = c.second;
        merge_flow(into, other);
        EXPECT_EQ(into.startedUtc100ns, c.expected);
    }
}

}  // namespace
}  // namespace vantrel
