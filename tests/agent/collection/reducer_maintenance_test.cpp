#include "agent/collection/flow_reducer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/collection/collector_snapshot.h"
#include "reducer_events.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

const ApplicationKey provisional_key = L"process:1234:unknown-start";

// What the store persisted: copies of the records as they are now.
struct Persisted {
    explicit Persisted(const FlowReducer& reducer)
        : flows(reducer.flows()), sessions(reducer.sessions()), buckets(reducer.buckets()) {}

    std::vector<NetworkFlow> flows;
    std::vector<ActivitySession> sessions;
    std::vector<TrafficBucket> buckets;
};

void prune_persisted(FlowReducer& reducer, const Persisted& persisted, std::uint64_t cutoff) {
    reducer.prune(persisted.flows, persisted.sessions, persisted.buckets, cutoff);
}

NetworkEvent to_address(NetworkEvent event, std::uint8_t last_byte, std::uint16_t port = 443) {
    event.remote = make_ipv4_endpoint({93, 184, 216, last_byte}, port);
    return event;
}

NetworkEvent keyed(NetworkEvent event, const ApplicationKey& key, std::uint16_t local_port) {
    event.application_key = key;
    event.local.port = local_port;
    return event;
}

bool holds_key(const FlowReducer& reducer, const ApplicationKey& key) {
    const auto has = [&](const auto& records) {
        return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.application == key; });
    };
    const std::vector<ApplicationAggregate> aggregates = reducer.application_aggregates();
    return has(reducer.flows()) || has(reducer.sessions()) || has(reducer.buckets()) || has(reducer.targets()) ||
           has(aggregates);
}

TEST(FlowReducerTest, PrunesAClosedFlowOnlyWhenItsPersistedCopyIsIdentical) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(closing(seconds(20)));
    const NetworkFlow flow = reducer.flows()[0];

    Persisted stale(reducer);
    stale.flows[0].bytesReceived += 1;
    prune_persisted(reducer, stale, utc_at(seconds(100)));
    EXPECT_EQ(reducer.flows().size(), 1u);
    EXPECT_TRUE(reducer.targets().empty());

    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(100)));
    EXPECT_TRUE(reducer.flows().empty());
    ASSERT_EQ(reducer.targets().size(), 1u);
    NetworkFlow expected = flow;
    expected.local.port = 0;
    expected.remote.port = 0;
    EXPECT_EQ(reducer.targets()[0], expected);
    EXPECT_EQ(reducer.targets()[0].aggregateCount, 1u);
}

TEST(FlowReducerTest, PrunedFlowsToOneAddressBecomeOneTarget) {
    FlowReducer reducer = make_reducer();
    reducer.apply(to_address(traffic(seconds(10), 100), 34, 443));
    reducer.apply(to_address(traffic(seconds(12), 50), 34, 80));
    reducer.apply(to_address(closing(seconds(20)), 34, 443));
    reducer.apply(to_address(closing(seconds(21)), 34, 80));
    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(100)));

    EXPECT_TRUE(reducer.flows().empty());
    ASSERT_EQ(reducer.targets().size(), 1u);
    const NetworkFlow& target = reducer.targets()[0];
    EXPECT_EQ(target.aggregateCount, 2u);
    EXPECT_EQ(target.id, 1u);
    EXPECT_EQ(target.bytesSent, 150u);
    EXPECT_EQ(target.startedTicks, seconds(10));
    EXPECT_EQ(target.endedTicks, seconds(21));
    EXPECT_EQ(target.remote, make_ipv4_endpoint({93, 184, 216, 34}, 0));
}

TEST(FlowReducerTest, PrunesFlowsEndedNoLaterThanTheCutoff) {
    struct Case {
        std::uint64_t cutoff;
        bool pruned;
    };
    const Case cases[] = {{utc_at(seconds(20)), true}, {utc_at(seconds(20)) - 1, false}};
    for (const Case& c : cases) {
        FlowReducer reducer = make_reducer();
        reducer.apply(traffic(seconds(10)));
        reducer.apply(closing(seconds(20)));
        prune_persisted(reducer, Persisted(reducer), c.cutoff);
        EXPECT_EQ(reducer.flows().empty(), c.pruned) << c.cutoff;
    }
}

TEST(FlowReducerTest, PrunesBucketsUpToTheCutoffsSecond) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(traffic(seconds(11)));
    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(10) + 999));

    ASSERT_EQ(reducer.buckets().size(), 1u);
    EXPECT_EQ(reducer.buckets()[0].utcSecond, origin_second + 11);
    EXPECT_EQ(reducer.flows().size(), 1u);  // still open
    EXPECT_EQ(reducer.sessions().size(), 1u);
}

TEST(FlowReducerTest, PrunesClosedSessionsWhosePersistedCopyIsIdentical) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(traffic(seconds(40)));  // closes the first session at 25 s
    NetworkEvent mailer = keyed(traffic(seconds(41)), mailer_key, 50001);
    reducer.apply(mailer);
    reducer.close_all(seconds(41));
    Persisted persisted(reducer);
    persisted.sessions[2].bytesSent += 1;

    prune_persisted(reducer, persisted, utc_at(seconds(30)));
    ASSERT_EQ(reducer.sessions().size(), 2u);  // the other two ended after the cutoff
    prune_persisted(reducer, persisted, utc_at(seconds(100)));
    ASSERT_EQ(reducer.sessions().size(), 1u);
    EXPECT_EQ(reducer.sessions()[0].application, mailer_key);
}

TEST(FlowReducerTest, TargetsLiveEighteenHundredSecondsBeforeTheCutoff) {
    struct Case {
        std::uint64_t cutoff;
        bool kept;
    };
    const std::uint64_t last = utc_at(seconds(20));
    const Case cases[] = {{last + 18000000000, true}, {last + 18000000001, false}};
    for (const Case& c : cases) {
        FlowReducer reducer = make_reducer();
        reducer.apply(traffic(seconds(10)));
        reducer.apply(closing(seconds(20)));
        prune_persisted(reducer, Persisted(reducer), utc_at(seconds(20)));
        ASSERT_EQ(reducer.targets().size(), 1u);

        prune_persisted(reducer, Persisted(reducer), c.cutoff);
        EXPECT_EQ(reducer.targets().size(), c.kept ? 1u : 0u) << c.cutoff;
    }
}

TEST(FlowReducerTest, KeepsTheNewestTargetsBeyondTheLimit) {
    FlowReducer reducer = make_reducer();
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i) {
        NetworkEvent event = traffic(i * 10);
        event.remote =
            make_ipv4_endpoint({10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 443);
        reducer.apply(event);
    }
    reducer.close_all(seconds(60));
    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(60)));

    const std::vector<NetworkFlow>& targets = reducer.targets();
    ASSERT_EQ(targets.size(), max_target_aggregates);
    EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end(), [](const NetworkFlow& a, const NetworkFlow& b) {
        return a.lastActivityUtc100ns > b.lastActivityUtc100ns;
    }));
    EXPECT_EQ(targets.front().lastActivityUtc100ns, utc_at((count - 1) * 10));
    EXPECT_EQ(targets.back().lastActivityUtc100ns, utc_at((count - 4096) * 10));
}

TEST(FlowReducerTest, OpenRecordsStayReachableAfterAPrune) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(to_address(traffic(seconds(11)), 99));
    reducer.apply(to_address(closing(seconds(12)), 99));
    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(100)));
    ASSERT_EQ(reducer.flows().size(), 1u);

    reducer.apply(traffic(seconds(13)));
    reducer.apply(to_address(traffic(seconds(13)), 99));
    ASSERT_EQ(reducer.flows().size(), 2u);
    EXPECT_EQ(reducer.flows()[0].bytesSent, 200u);
    EXPECT_EQ(reducer.flows()[1].id, 3u);
    EXPECT_EQ(reducer.sessions().size(), 1u);
    EXPECT_EQ(reducer.sessions()[0].bytesSent, 400u);
}

// The process's early events carried its provisional key, later ones its file key;
// completing the identity leaves one history under the file key.
TEST(FlowReducerTest, CompletingAProcessCoalescesWhatOverlapsUnderTheRealKey) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(10)), provisional_key, 50000));
    reducer.apply(keyed(traffic(seconds(15)), browser_key, 50001));
    reducer.apply(keyed(traffic(seconds(20)), provisional_key, 50000));
    reducer.apply(keyed(traffic(seconds(20) + 500), browser_key, 50001));
    reducer.apply(keyed(traffic(seconds(25)), browser_key, 50001));
    reducer.apply(keyed(traffic(seconds(50)), browser_key, 50001));  // closes both sessions first
    ASSERT_EQ(reducer.sessions().size(), 3u);

    reducer.update_identity({1234, {}, false, browser_key});

    ASSERT_EQ(reducer.sessions().size(), 2u);
    const ActivitySession& merged = reducer.sessions()[0];
    EXPECT_EQ(merged.id, 1u);
    EXPECT_EQ(merged.application, browser_key);
    EXPECT_EQ(merged.startedTicks, seconds(10));
    EXPECT_EQ(merged.lastActivityTicks, seconds(25));
    EXPECT_EQ(merged.endedTicks, seconds(40));
    EXPECT_EQ(merged.endedUtc100ns, utc_at(seconds(40)));
    EXPECT_EQ(merged.bytesSent, 500u);
    EXPECT_EQ(merged.unknownBytesSent, 500u);
    EXPECT_EQ(reducer.sessions()[1].startedTicks, seconds(50));
    EXPECT_FALSE(reducer.sessions()[1].endedTicks);

    ASSERT_EQ(reducer.buckets().size(), 5u);
    EXPECT_EQ(reducer.buckets()[2].utcSecond, origin_second + 20);
    EXPECT_EQ(reducer.buckets()[2].bytesSent, 200u);

    ASSERT_EQ(reducer.flows().size(), 2u);  // re-keyed, never merged
    EXPECT_EQ(reducer.flows()[0].application, browser_key);
    const std::vector<ApplicationAggregate> aggregates = reducer.application_aggregates();
    ASSERT_EQ(aggregates.size(), 1u);
    EXPECT_EQ(aggregates[0], (ApplicationAggregate{browser_key, utc_at(seconds(10)), utc_at(seconds(50)), 600, 0}));
}

// A session that grows by absorbing a later one can come to overlap a session it was
// already compared with; it must absorb that one too, or the application keeps two
// open sessions.
TEST(FlowReducerTest, CompletingAProcessLeavesNoOverlappingSessions) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(10)), provisional_key, 50000));
    reducer.apply(keyed(traffic(seconds(100)), browser_key, 50001));    // the first session ended at 25 s
    reducer.apply(keyed(traffic(seconds(5)), provisional_key, 50000));  // before it: a session of its own
    ASSERT_EQ(reducer.sessions().size(), 3u);

    reducer.update_identity({1234, {}, false, browser_key});

    ASSERT_EQ(reducer.sessions().size(), 1u);
    const ActivitySession& session = reducer.sessions()[0];
    EXPECT_EQ(session.startedTicks, seconds(5));
    EXPECT_EQ(session.lastActivityTicks, seconds(100));
    EXPECT_FALSE(session.endedTicks);
    EXPECT_EQ(session.bytesSent, 300u);
}

TEST(FlowReducerTest, CompletingAProcessKeepsSessionsThatDoNotOverlapApart) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(10)), provisional_key, 50000));
    reducer.apply(keyed(traffic(seconds(30)), browser_key, 50001));
    reducer.update_identity({1234, {}, false, browser_key});

    ASSERT_EQ(reducer.sessions().size(), 2u);
    EXPECT_EQ(reducer.sessions()[0].application, browser_key);
    EXPECT_EQ(reducer.sessions()[0].endedTicks, seconds(25));
    EXPECT_FALSE(reducer.sessions()[1].endedTicks);
}

// Records made under the provisional key after one completion must move at the next,
// or they would stay under a key no user can recognise.
TEST(FlowReducerTest, RepeatedCompletionMovesRecordsMadeSinceTheFirst) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(10)), provisional_key, 50000));
    reducer.update_identity({1234, {}, false, browser_key});
    ASSERT_FALSE(holds_key(reducer, provisional_key));

    reducer.apply(keyed(traffic(seconds(12)), provisional_key, 50002));
    ASSERT_TRUE(holds_key(reducer, provisional_key));
    reducer.update_identity({1234, {}, false, browser_key});

    EXPECT_FALSE(holds_key(reducer, provisional_key));
    EXPECT_EQ(reducer.flows()[1].application, browser_key);
    ASSERT_EQ(reducer.sessions().size(), 1u);
    EXPECT_EQ(reducer.sessions()[0].bytesSent, 200u);
}

TEST(FlowReducerTest, CompletionWithoutCreationTimeAlsoMovesTheUnknownProcessKey) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(10)), L"unknown-process:1234", 50000));
    reducer.apply(keyed(traffic(seconds(11)), L"unknown-process:999", 50001));
    reducer.update_identity({1234, {}, false, browser_key});

    EXPECT_EQ(reducer.flows()[0].application, browser_key);
    EXPECT_EQ(reducer.flows()[1].application, L"unknown-process:999");
}

TEST(FlowReducerTest, RekeyMergesTotalsIntoAnExistingAggregate) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(20), 30), browser_key, 50001));
    NetworkEvent provisional = keyed(traffic(seconds(10), 70), provisional_key, 50000);
    provisional.direction = direction_received;
    reducer.apply(provisional);
    reducer.rekey(provisional_key, browser_key);

    const std::vector<ApplicationAggregate> aggregates = reducer.application_aggregates();
    ASSERT_EQ(aggregates.size(), 1u);
    EXPECT_EQ(aggregates[0], (ApplicationAggregate{browser_key, utc_at(seconds(10)), utc_at(seconds(20)), 30, 70}));
}

TEST(FlowReducerTest, RekeyMergesTargetsToTheSameRemoteEndpoint) {
    FlowReducer reducer = make_reducer();
    reducer.apply(keyed(traffic(seconds(10), 10), browser_key, 50001));
    reducer.apply(keyed(traffic(seconds(11), 20), provisional_key, 50000));
    reducer.apply(keyed(traffic(seconds(11), 40), mailer_key, 50003));
    reducer.close_all(seconds(12));
    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(100)));
    ASSERT_EQ(reducer.targets().size(), 3u);

    reducer.rekey(provisional_key, browser_key);
    ASSERT_EQ(reducer.targets().size(), 2u);
    EXPECT_EQ(reducer.targets()[0].application, browser_key);
    EXPECT_EQ(reducer.targets()[0].aggregateCount, 2u);
    EXPECT_EQ(reducer.targets()[0].bytesSent, 30u);
    EXPECT_EQ(reducer.targets()[1].application, mailer_key);
}

TEST(FlowReducerTest, RekeyWithNothingToMoveChangesNothing) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    const std::vector<NetworkFlow> flows = reducer.flows();
    const std::pair<ApplicationKey, ApplicationKey> cases[] = {
        {browser_key, browser_key}, {L"", mailer_key}, {browser_key, L""}, {L"unknown-process:5", mailer_key}};
    for (const auto& [from, to] : cases) {
        reducer.rekey(from, to);
        EXPECT_EQ(reducer.flows(), flows);
        EXPECT_EQ(reducer.application_aggregates()[0].application, browser_key);
    }
}

TEST(FlowReducerTest, CompletionGivesTheCreationTimeOnlyToMatchingFlows) {
    struct Case {
        const wchar_t* application;
        std::uint32_t pid;
        std::int64_t started;
        bool completed;
    };
    const std::uint64_t creation = utc_at(seconds(10));
    const Case cases[] = {
        {browser_key.c_str(), 1234, seconds(10), true},
        {provisional_key.c_str(), 1234, seconds(11), true},  // re-keyed first
        {mailer_key.c_str(), 1234, seconds(11), false},
        {browser_key.c_str(), 1234, seconds(10) - 1, false},  // began before the process existed
        {browser_key.c_str(), 4321, seconds(11), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        FlowReducer reducer = make_reducer();
        NetworkEvent event = keyed(traffic(c.started), c.application, 50000);
        event.process.pid = c.pid;
        reducer.apply(event);

        reducer.update_identity({1234, {1234, creation}, true, browser_key});
        const ProcessKey expected = c.completed ? ProcessKey{1234, creation} : ProcessKey{c.pid, 0};
        EXPECT_EQ(reducer.flows()[0].process, expected);

        // The flow is found under its new key.
        event.process = expected;
        event.qpc_time = seconds(12);
        reducer.apply(event);
        EXPECT_EQ(reducer.flows().size(), 1u);
    }
}

// Completion can give an open flow the key of another open flow. When the older one
// then idles out, the newer one must stay the key's open flow and keep its events.
TEST(FlowReducerTest, IdleFlowSharingItsKeyLeavesTheOtherOpenFlowFindable) {
    const ProcessKey instance{1234, utc_at(seconds(5))};
    FlowReducer reducer = make_reducer();
    reducer.apply(udp_traffic(seconds(10)));
    NetworkEvent identified = udp_traffic(seconds(20));
    identified.process = instance;
    reducer.apply(identified);
    reducer.identity_known(instance, browser_key);
    ASSERT_EQ(reducer.flows()[0].process, instance);

    reducer.apply(traffic(seconds(40)));  // the first flow idles out
    ASSERT_TRUE(reducer.flows()[0].endedTicks);
    identified.qpc_time = seconds(41);
    reducer.apply(identified);

    ASSERT_EQ(reducer.flows().size(), 3u);
    EXPECT_EQ(reducer.flows()[1].bytesSent, 200u);
    EXPECT_FALSE(reducer.flows()[1].endedTicks);
}

TEST(FlowReducerTest, CompletionAlsoReachesTargets) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(closing(seconds(11)));
    prune_persisted(reducer, Persisted(reducer), utc_at(seconds(100)));
    reducer.identity_known({1234, utc_at(seconds(5))}, browser_key);

    ASSERT_EQ(reducer.targets().size(), 1u);
    EXPECT_EQ(reducer.targets()[0].process, (ProcessKey{1234, utc_at(seconds(5))}));
}

TEST(FlowReducerTest, ReattributeMarksTheNewestFlowOfTheConversation) {
    FlowReducer reducer = make_reducer();
    const NetworkEvent event = traffic(seconds(10));
    reducer.apply(event);
    reducer.apply(closing(seconds(11)));
    reducer.apply(traffic(seconds(12)));

    EXPECT_TRUE(reducer.reattribute(event.process, event.local, event.remote, protocol_tcp, evidence_wfp_identity));
    EXPECT_EQ(reducer.flows()[0].attributionEvidence, evidence_kernel_event);
    EXPECT_EQ(reducer.flows()[1].attributionEvidence, evidence_kernel_event | evidence_wfp_identity);

    EXPECT_FALSE(reducer.reattribute(event.process, event.local, event.remote, protocol_udp, evidence_wfp_identity));
    EXPECT_FALSE(reducer.reattribute({1234, 99}, event.local, event.remote, protocol_tcp, evidence_wfp_identity));
}

}  // namespace
}  // namespace vantrel
