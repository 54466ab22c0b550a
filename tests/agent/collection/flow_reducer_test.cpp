#include "agent/collection/flow_reducer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/collection/collector_snapshot.h"
#include "reducer_events.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

TEST(FlowReducerTest, RefusesValuesThatAreNotPositive) {
    struct Case {
        std::int64_t frequency, udp_idle, session_gap;
        std::size_t window;
    };
    const Case cases[] = {
        {0, 30, 15, 65536}, {-1, 30, 15, 65536}, {1000, 0, 15, 65536}, {1000, 30, -15, 65536}, {1000, 30, 15, 0}};
    for (const Case& c : cases) {
        try {
            FlowReducer reducer(c.frequency, c.udp_idle, c.session_gap, c.window);
            ADD_FAILURE() << "accepted " << c.frequency << " " << c.udp_idle << " " << c.session_gap << " " << c.window;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Reducer time values must be positive");
        }
    }
}

TEST(FlowReducerTest, FirstEventMakesFlowSessionBucketAndAggregate) {
    FlowReducer reducer = make_reducer();
    NetworkEvent event = traffic(seconds(5), 300);
    event.domains = {L"example.org", L"", L"example.org", L"cdn.example.org"};
    event.tcp_state = 5;
    event.foreground_state = foreground_active;
    ASSERT_TRUE(reducer.apply(event));

    ASSERT_EQ(reducer.flows().size(), 1u);
    NetworkFlow expected;
    expected.id = 1;
    expected.process = {1234, 0};
    expected.application = browser_key;
    expected.local = event.local;
    expected.remote = event.remote;
    expected.protocol = protocol_tcp;
    expected.tcpState = 5;
    expected.startedTicks = seconds(5);
    expected.lastActivityTicks = seconds(5);
    expected.bytesSent = 300;
    expected.missingStart = true;
    expected.startedUtc100ns = utc_at(seconds(5));
    expected.lastActivityUtc100ns = utc_at(seconds(5));
    expected.lastForegroundState = foreground_active;
    expected.foregroundBytesSent = 300;
    expected.attributionEvidence = evidence_kernel_event;
    expected.accessedDomains = {L"example.org", L"cdn.example.org"};
    EXPECT_EQ(reducer.flows()[0], expected);

    ASSERT_EQ(reducer.sessions().size(), 1u);
    const ActivitySession& session = reducer.sessions()[0];
    EXPECT_EQ(session.id, 1u);
    EXPECT_EQ(session.application, browser_key);
    EXPECT_EQ(session.startedTicks, seconds(5));
    EXPECT_FALSE(session.endedTicks);
    EXPECT_EQ(session.foregroundBytesSent, 300u);

    ASSERT_EQ(reducer.buckets().size(), 1u);
    EXPECT_EQ(reducer.buckets()[0].utcSecond, origin_second + 5);
    EXPECT_EQ(reducer.buckets()[0].bytesSent, 300u);

    const std::vector<ApplicationAggregate> aggregates = reducer.application_aggregates();
    ASSERT_EQ(aggregates.size(), 1u);
    EXPECT_EQ(aggregates[0], (ApplicationAggregate{browser_key, utc_at(seconds(5)), utc_at(seconds(5)), 300, 0}));
}

TEST(FlowReducerTest, EventWithoutBytesMakesNoBucket) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(1), 0));
    EXPECT_EQ(reducer.flows().size(), 1u);
    EXPECT_EQ(reducer.sessions().size(), 1u);
    EXPECT_EQ(reducer.application_aggregate_count(), 1u);
    EXPECT_TRUE(reducer.buckets().empty());
}

TEST(FlowReducerTest, BytesGoToTheSplitOfTheirForegroundStateAndDirection) {
    struct Case {
        std::uint8_t foreground_state;
        std::uint8_t direction;
        std::uint64_t NetworkFlow::*flow_split;
        std::uint64_t ActivitySession::*session_split;
        std::uint64_t TrafficBucket::*bucket_split;
    };
    const Case cases[] = {
        {foreground_active, direction_sent, &NetworkFlow::foregroundBytesSent, &ActivitySession::foregroundBytesSent,
         &TrafficBucket::foregroundBytesSent},
        {foreground_active, direction_received, &NetworkFlow::foregroundBytesReceived,
         &ActivitySession::foregroundBytesReceived, &TrafficBucket::foregroundBytesReceived},
        {foreground_background, direction_sent, &NetworkFlow::backgroundBytesSent,
         &ActivitySession::backgroundBytesSent, &TrafficBucket::backgroundBytesSent},
        {foreground_background, direction_received, &NetworkFlow::backgroundBytesReceived,
         &ActivitySession::backgroundBytesReceived, &TrafficBucket::backgroundBytesReceived},
        {foreground_unknown, direction_sent, &NetworkFlow::unknownBytesSent, &ActivitySession::unknownBytesSent,
         &TrafficBucket::unknownBytesSent},
        {7, direction_received, &NetworkFlow::unknownBytesReceived, &ActivitySession::unknownBytesReceived,
         &TrafficBucket::unknownBytesReceived},
    };
    for (const Case& c : cases) {
        FlowReducer reducer = make_reducer();
        NetworkEvent event = traffic(seconds(1), 40);
        event.foreground_state = c.foreground_state;
        event.direction = c.direction;
        reducer.apply(event);

        const NetworkFlow& flow = reducer.flows()[0];
        const ActivitySession& session = reducer.sessions()[0];
        const TrafficBucket& bucket = reducer.buckets()[0];
        const bool received = c.direction == direction_received;
        SCOPED_TRACE(::testing::Message() << int{c.foreground_state} << "/" << int{c.direction});
        EXPECT_EQ(flow.*c.flow_split, 40u);
        EXPECT_EQ(session.*c.session_split, 40u);
        EXPECT_EQ(bucket.*c.bucket_split, 40u);
        EXPECT_EQ(received ? flow.bytesReceived : flow.bytesSent, 40u);
        EXPECT_EQ(received ? flow.bytesSent : flow.bytesReceived, 0u);
        EXPECT_EQ(flow.foregroundBytesSent + flow.foregroundBytesReceived + flow.backgroundBytesSent +
                      flow.backgroundBytesReceived + flow.unknownBytesSent + flow.unknownBytesReceived,
                  40u);
        const ApplicationAggregate aggregate = reducer.application_aggregates()[0];
        EXPECT_EQ(received ? aggregate.bytesReceived : aggregate.bytesSent, 40u);
    }
}

TEST(FlowReducerTest, RepeatedSequenceNumberIsCountedAndChangesNothingElse) {
    FlowReducer reducer = make_reducer();
    NetworkEvent event = traffic(seconds(1));
    event.sequence = 9;
    ASSERT_TRUE(reducer.apply(event));
    const std::vector<NetworkFlow> flows = reducer.flows();
    const std::vector<ActivitySession> sessions = reducer.sessions();
    const std::vector<TrafficBucket> buckets = reducer.buckets();

    event.qpc_time = seconds(2);
    EXPECT_FALSE(reducer.apply(event));
    EXPECT_EQ(reducer.duplicate_events(), 1u);
    EXPECT_EQ(reducer.flows(), flows);
    EXPECT_EQ(reducer.sessions(), sessions);
    EXPECT_EQ(reducer.buckets(), buckets);
}

TEST(FlowReducerTest, SequenceNumberIsAcceptedAgainAfterAWindowOfNewerOnes) {
    FlowReducer reducer = make_reducer(4);
    NetworkEvent event = traffic(seconds(1));
    for (std::uint64_t sequence : {1, 2, 3, 4}) {
        event.sequence = sequence;
        ASSERT_TRUE(reducer.apply(event));
    }
    event.sequence = 1;
    EXPECT_FALSE(reducer.apply(event));
    event.sequence = 5;
    ASSERT_TRUE(reducer.apply(event));
    event.sequence = 1;
    EXPECT_TRUE(reducer.apply(event));
    EXPECT_EQ(reducer.duplicate_events(), 1u);
}

TEST(FlowReducerTest, SequenceZeroIsNeverADuplicate) {
    FlowReducer reducer = make_reducer();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(reducer.apply(traffic(seconds(1))));
    }
    EXPECT_EQ(reducer.flows()[0].bytesSent, 300u);
    EXPECT_EQ(reducer.duplicate_events(), 0u);
}

// Sequence numbers start again at 1 in every trace run; the new run's events are
// real events, not repeats of the old run's.
TEST(FlowReducerTest, NewTraceRunIsNotComparedWithThePreviousRunsNumbers) {
    FlowReducer reducer = make_reducer();
    NetworkEvent event = traffic(seconds(1));
    for (std::uint64_t sequence : {1, 2, 3}) {
        event.sequence = sequence;
        reducer.apply(event);
    }
    reducer.begin_trace_run();
    event.qpc_time = seconds(2);
    event.sequence = 1;
    EXPECT_TRUE(reducer.apply(event));
    EXPECT_FALSE(reducer.apply(event));  // still a repeat within the new run
    EXPECT_EQ(reducer.flows()[0].bytesSent, 400u);
    EXPECT_EQ(reducer.duplicate_events(), 1u);
}

// Without the trace, a connection that left the tables ends where it was last seen; UDP
// flows keep ending by idleness, and flows already ended keep their ends.
TEST(FlowReducerTest, ConnectionsQuietSinceTheGivenTimeEndAtTheirLastActivity) {
    FlowReducer reducer = make_reducer();
    NetworkEvent quiet = traffic(seconds(5));
    NetworkEvent active = traffic(seconds(6));
    active.remote.port = 8443;
    NetworkEvent closed = closing(seconds(3));
    closed.remote.port = 993;
    for (const NetworkEvent& event : {quiet, active, closed, udp_traffic(seconds(4))}) {
        reducer.apply(event);
    }

    reducer.end_connections_quiet_since(seconds(5));

    const std::vector<NetworkFlow>& flows = reducer.flows();
    ASSERT_EQ(flows.size(), 4u);
    EXPECT_EQ(flows[0].endedTicks, seconds(5));
    EXPECT_EQ(flows[0].endedUtc100ns, utc_at(seconds(5)));
    EXPECT_TRUE(flows[0].missingEnd);
    EXPECT_FALSE(flows[1].endedTicks.has_value());
    EXPECT_EQ(flows[2].endedTicks, seconds(3));
    EXPECT_FALSE(flows[2].missingEnd);
    EXPECT_FALSE(flows[3].endedTicks.has_value());

    // The conversation seen again later is a new flow.
    reducer.apply(traffic(seconds(10)));
    ASSERT_EQ(reducer.flows().size(), 5u);
    EXPECT_FALSE(reducer.flows()[4].endedTicks.has_value());
    EXPECT_EQ(reducer.flows()[0].bytesSent, 100u);
}

TEST(FlowReducerTest, UdpFlowClosesOnceIdleForThirtySecondsWhenAnyEventArrives) {
    struct Case {
        std::int64_t next_event;
        bool same_flow;
        bool closed;
        std::size_t flows;
    };
    const std::int64_t last = seconds(10);
    const Case cases[] = {
        {last + seconds(30) - 1, false, false, 2},
        {last + seconds(30), false, true, 2},
        {last + seconds(30) - 1, true, false, 1},
        {last + seconds(30), true, true, 1},  // lands on the end and goes into the closed flow
        {last + seconds(30) + 1, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.next_event << (c.same_flow ? " same flow" : " other flow"));
        FlowReducer reducer = make_reducer();
        reducer.apply(udp_traffic(last));
        reducer.apply(c.same_flow ? udp_traffic(c.next_event) : traffic(c.next_event));

        ASSERT_EQ(reducer.flows().size(), c.flows);
        const NetworkFlow& flow = reducer.flows()[0];
        ASSERT_EQ(flow.endedTicks.has_value(), c.closed);
        EXPECT_EQ(flow.endedUtc100ns.has_value(), c.closed);
        if (c.closed) {
            EXPECT_EQ(*flow.endedTicks, last + seconds(30));
            EXPECT_EQ(*flow.endedUtc100ns, utc_at(last) + 300000000);
            EXPECT_FALSE(flow.missingEnd);
        }
    }
}

TEST(FlowReducerTest, IdleUdpFlowStaysOpenUntilAnEventArrives) {
    FlowReducer reducer = make_reducer();
    reducer.apply(udp_traffic(seconds(10)));
    EXPECT_FALSE(reducer.flows()[0].endedTicks);

    reducer.apply(traffic(seconds(500)));
    EXPECT_EQ(reducer.flows()[0].endedTicks, seconds(40));
    EXPECT_EQ(reducer.sessions()[0].endedTicks, seconds(25));
}

TEST(FlowReducerTest, TcpFlowIsNeverClosedByIdleness) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    NetworkEvent other = udp_traffic(seconds(5000));
    reducer.apply(other);
    EXPECT_FALSE(reducer.flows()[0].endedTicks);
}

TEST(FlowReducerTest, SessionSplitsAtTheFifteenSecondGap) {
    struct Case {
        std::int64_t gap;
        std::size_t sessions;
        bool first_closed;
        std::int64_t first_last_activity;
    };
    const std::int64_t last = seconds(100);
    const Case cases[] = {
        {seconds(14), 1, false, last + seconds(14)},
        {seconds(15), 1, true, last + seconds(15)},  // absorbed by the session just closed at its end
        {seconds(16), 2, true, last},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        FlowReducer reducer = make_reducer();
        reducer.apply(traffic(last));
        reducer.apply(traffic(last + c.gap));

        ASSERT_EQ(reducer.sessions().size(), c.sessions);
        const ActivitySession& first = reducer.sessions()[0];
        EXPECT_EQ(first.lastActivityTicks, c.first_last_activity);
        ASSERT_EQ(first.endedTicks.has_value(), c.first_closed);
        if (c.first_closed) {
            EXPECT_EQ(*first.endedTicks, last + seconds(15));
            EXPECT_EQ(*first.endedUtc100ns, utc_at(last) + 150000000);
        }
        if (c.sessions == 2) {
            const ActivitySession& second = reducer.sessions()[1];
            EXPECT_EQ(second.id, 2u);
            EXPECT_EQ(second.startedTicks, last + c.gap);
            EXPECT_FALSE(second.endedTicks);
            EXPECT_EQ(second.bytesSent, 100u);
        } else {
            EXPECT_EQ(first.bytesSent, 200u);
        }
    }
}

TEST(FlowReducerTest, LateEventInsideAClosedFlowIsAbsorbedWithoutReopeningIt) {
    FlowReducer reducer = make_reducer();
    reducer.apply(opening(seconds(10)));
    reducer.apply(traffic(seconds(20)));
    reducer.apply(closing(seconds(30)));
    ASSERT_EQ(reducer.flows()[0].endedTicks, seconds(30));

    reducer.apply(traffic(seconds(25), 50));
    ASSERT_EQ(reducer.flows().size(), 1u);
    EXPECT_EQ(reducer.flows()[0].bytesSent, 150u);
    EXPECT_EQ(reducer.flows()[0].endedTicks, seconds(30));
    EXPECT_EQ(reducer.flows()[0].lastActivityTicks, seconds(30));

    reducer.apply(traffic(seconds(31)));
    ASSERT_EQ(reducer.flows().size(), 2u);
    EXPECT_EQ(reducer.flows()[1].id, 2u);
    EXPECT_TRUE(reducer.flows()[1].missingStart);
    EXPECT_FALSE(reducer.flows()[1].endedTicks);
}

TEST(FlowReducerTest, LateEventBeforeAClosedFlowsStartMakesANewFlow) {
    FlowReducer reducer = make_reducer();
    reducer.apply(opening(seconds(10)));
    reducer.apply(closing(seconds(30)));
    reducer.apply(traffic(seconds(5)));
    EXPECT_EQ(reducer.flows().size(), 2u);
}

TEST(FlowReducerTest, EndEventForAFlowClosedLaterKeepsItsEnd) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(closing(seconds(30)));
    NetworkEvent late_end = closing(seconds(20));
    late_end.bytes = 70;
    reducer.apply(late_end);

    ASSERT_EQ(reducer.flows().size(), 1u);
    const NetworkFlow& flow = reducer.flows()[0];
    EXPECT_EQ(flow.endedTicks, seconds(30));
    EXPECT_EQ(flow.endedUtc100ns, utc_at(seconds(30)));
    EXPECT_EQ(flow.bytesSent, 170u);
}

TEST(FlowReducerTest, EndEventEndsAtTheLaterOfItsTimeAndTheLastActivity) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(traffic(seconds(20)));
    reducer.apply(closing(seconds(15)));

    const NetworkFlow& flow = reducer.flows()[0];
    EXPECT_EQ(flow.endedTicks, seconds(20));
    EXPECT_EQ(flow.endedUtc100ns, utc_at(seconds(20)));
}

TEST(FlowReducerTest, StartEventAfterOtherEventsMovesTheStartBack) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(20)));
    ASSERT_TRUE(reducer.flows()[0].missingStart);
    reducer.apply(opening(seconds(10)));

    const NetworkFlow& flow = reducer.flows()[0];
    EXPECT_FALSE(flow.missingStart);
    EXPECT_EQ(flow.startedTicks, seconds(10));
    EXPECT_EQ(flow.startedUtc100ns, utc_at(seconds(10)));
    EXPECT_EQ(flow.lastActivityTicks, seconds(20));
}

TEST(FlowReducerTest, LatestEventByTicksGivesStateAndLowestConfidenceWins) {
    FlowReducer reducer = make_reducer();
    NetworkEvent row = traffic(seconds(20), 0);
    row.tcp_state = 5;
    row.confidence = 2;
    row.evidence = evidence_connection_table | evidence_image_path;
    row.foreground_state = foreground_background;
    reducer.apply(row);

    NetworkEvent older = traffic(seconds(10));
    older.tcp_state = 2;
    older.foreground_state = foreground_active;
    reducer.apply(older);

    const NetworkFlow& flow = reducer.flows()[0];
    EXPECT_EQ(flow.tcpState, 5);
    EXPECT_EQ(flow.lastForegroundState, foreground_background);
    EXPECT_EQ(flow.confidence, 0);
    EXPECT_EQ(flow.attributionEvidence, evidence_kernel_event | evidence_connection_table | evidence_image_path);
    EXPECT_EQ(flow.lastActivityTicks, seconds(20));
}

TEST(FlowReducerTest, DomainNamesKeepTheSixteenNewestDistinctNames) {
    FlowReducer reducer = make_reducer();
    for (int i = 0; i < 18; ++i) {
        NetworkEvent event = traffic(seconds(1));
        event.domains = {L"host" + std::to_wstring(i) + L".example", L"host0.example"};
        reducer.apply(event);
    }
    const std::vector<std::wstring>& names = reducer.flows()[0].accessedDomains;
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), L"host3.example");  // host0 came back after leaving and pushed out host1 and host2
    EXPECT_EQ(names.back(), L"host17.example");
}

// Lists given with ids let the reducer skip one its open flow merged last; the flows
// must end exactly as if every list had been merged, also when a merge at the limit of
// sixteen pushed out a name of the repeated list, and when the conversation reopens.
TEST(FlowReducerTest, RepeatedDomainListsEndAsIfEveryListWasMerged) {
    const auto names = [](int first, int count) {
        std::vector<std::wstring> list;
        for (int i = first; i < first + count; ++i) {
            list.push_back(L"host" + std::to_wstring(i) + L".example");
        }
        return list;
    };
    struct Step {
        std::uint64_t id;
        std::vector<std::wstring> names;
        bool closes = false;
    };
    const std::vector<Step> story{
        {1, names(0, 1)},
        {1, names(0, 1)},
        {2, names(1, 8)},
        {3, names(9, 7)},
        {4, {L"host0.example", L"host20.example"}},  // at the limit: host0 is listed, host20 pushes it out
        {4, {L"host0.example", L"host20.example"}},
        {4, {L"host0.example", L"host20.example"}},
        {5, names(30, 2), true},
        {5, names(30, 2)},
        {5, names(30, 2)},
    };
    FlowReducer with_ids = make_reducer();
    FlowReducer merging_all = make_reducer();
    std::int64_t ticks = 0;
    for (const Step& step : story) {
        NetworkEvent event = step.closes ? closing(ticks += 10) : traffic(ticks += 10);
        with_ids.apply(event, browser_key, AttachedDomains{step.names, step.id});
        merging_all.apply(event, browser_key, AttachedDomains{step.names});
    }
    ASSERT_EQ(with_ids.flows().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(with_ids.flows()[i].accessedDomains, merging_all.flows()[i].accessedDomains) << i;
    }
    EXPECT_EQ(with_ids.flows()[1].accessedDomains, names(30, 2));
}

TEST(FlowReducerTest, BucketsAreOnePerApplicationAndSecondEvenForLateEvents) {
    FlowReducer reducer = make_reducer();
    reducer.apply(traffic(seconds(10)));
    reducer.apply(traffic(seconds(11)));
    reducer.apply(traffic(seconds(10) + 500));  // later than the session's start, in the first second
    NetworkEvent other = traffic(seconds(11));
    other.application_key = mailer_key;
    reducer.apply(other);

    ASSERT_EQ(reducer.buckets().size(), 3u);
    EXPECT_EQ(reducer.buckets()[0].utcSecond, origin_second + 10);
    EXPECT_EQ(reducer.buckets()[0].bytesSent, 200u);
    EXPECT_EQ(reducer.buckets()[1].bytesSent, 100u);
    EXPECT_EQ(reducer.buckets()[2].application, mailer_key);
}

TEST(FlowReducerTest, ApplicationBeyondTheLimitEvictsTheLeastRecentlyObserved) {
    FlowReducer reducer = make_reducer();
    const auto key_of = [](std::size_t i) { return L"file:c:\\apps\\app" + std::to_wstring(i) + L".exe"; };
    for (std::size_t i = 0; i < max_application_aggregates; ++i) {
        NetworkEvent event = traffic(static_cast<std::int64_t>(i) + 1);
        event.application_key = key_of(i);
        reducer.apply(event);
    }
    ASSERT_EQ(reducer.application_aggregate_count(), max_application_aggregates);

    NetworkEvent newcomer = traffic(seconds(10));
    newcomer.application_key = L"file:c:\\apps\\newcomer.exe";
    reducer.apply(newcomer);
    std::vector<ApplicationAggregate> aggregates = reducer.application_aggregates();
    EXPECT_EQ(aggregates.size(), max_application_aggregates);
    EXPECT_TRUE(std::none_of(aggregates.begin(), aggregates.end(),
                             [&](const ApplicationAggregate& a) { return a.application == key_of(0); }));

    NetworkEvent returning = traffic(seconds(11), 7);
    returning.application_key = key_of(0);
    reducer.apply(returning);
    aggregates = reducer.application_aggregates();
    const auto found = std::find_if(aggregates.begin(), aggregates.end(),
                                    [&](const ApplicationAggregate& a) { return a.application == key_of(0); });
    ASSERT_NE(found, aggregates.end());
    EXPECT_EQ(found->bytesSent, 7u);  // its earlier totals were lost with the eviction
    EXPECT_EQ(found->firstObservedUtc100ns, utc_at(seconds(11)));
    EXPECT_TRUE(std::none_of(aggregates.begin(), aggregates.end(),
                             [&](const ApplicationAggregate& a) { return a.application == key_of(1); }));
}

TEST(FlowReducerTest, AggregatesAreOrderedByCodeUnitWithUpperCaseFirst) {
    FlowReducer reducer = make_reducer();
    for (const wchar_t* key : {L"file:c:\\b.exe", L"file:c:\\a.exe", L"file:C:\\b.exe"}) {
        NetworkEvent event = traffic(seconds(1));
        event.application_key = key;
        reducer.apply(event);
    }
    const std::vector<ApplicationAggregate> aggregates = reducer.application_aggregates();
    ASSERT_EQ(aggregates.size(), 3u);
    EXPECT_EQ(aggregates[0].application, L"file:C:\\b.exe");
    EXPECT_EQ(aggregates[1].application, L"file:c:\\a.exe");
    EXPECT_EQ(aggregates[2].application, L"file:c:\\b.exe");
}

TEST(FlowReducerTest, CloseAllEndsOpenRecordsNoEarlierThanTheirLastActivity) {
    struct Case {
        std::int64_t now;
        std::int64_t end;
    };
    const Case cases[] = {{seconds(10), seconds(20)}, {seconds(25), seconds(25)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        FlowReducer reducer = make_reducer();
        reducer.apply(traffic(seconds(20)));
        NetworkEvent closed_flow = udp_traffic(seconds(18));
        reducer.apply(closed_flow);
        closed_flow.closes_connection = 1;
        reducer.apply(closed_flow);
        reducer.close_all(c.now);

        const NetworkFlow& open_flow = reducer.flows()[0];
        EXPECT_TRUE(open_flow.missingEnd);
        EXPECT_EQ(open_flow.endedTicks, c.end);
        EXPECT_EQ(open_flow.endedUtc100ns, utc_at(seconds(20)));
        EXPECT_FALSE(reducer.flows()[1].missingEnd);  // its end was observed
        EXPECT_EQ(reducer.sessions()[0].endedTicks, c.end);
        EXPECT_EQ(reducer.sessions()[0].endedUtc100ns, utc_at(seconds(20)));

        // Nothing is open any more: the next event starts new records.
        reducer.apply(traffic(seconds(40)));
        EXPECT_EQ(reducer.flows().size(), 3u);
        EXPECT_EQ(reducer.sessions().size(), 2u);
    }
}

}  // namespace
}  // namespace vantrel
