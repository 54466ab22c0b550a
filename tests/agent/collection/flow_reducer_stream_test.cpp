// Random event streams: the indexed reducer against the reduction rules applied the
// plain way, and the invariants that must survive pruning, re-keying and completion.
#include "agent/collection/flow_reducer.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/record_merge.h"
#include "reducer_events.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

constexpr std::int64_t udp_idle = seconds(30);
constexpr std::int64_t session_gap = seconds(15);

bool same_flow_key(const NetworkFlow& flow, const NetworkEvent& event) {
    return flow.process == event.process && flow.local == event.local && flow.remote == event.remote &&
           flow.protocol == event.protocol;
}

template <typename Record>
void add_split(Record& record, const NetworkEvent& event) {
    const bool received = event.direction == direction_received;
    (received ? record.bytesReceived : record.bytesSent) += event.bytes;
    if (event.foreground_state == foreground_active) {
        (received ? record.foregroundBytesReceived : record.foregroundBytesSent) += event.bytes;
    } else if (event.foreground_state == foreground_background) {
        (received ? record.backgroundBytesReceived : record.backgroundBytesSent) += event.bytes;
    } else {
        (received ? record.unknownBytesReceived : record.unknownBytesSent) += event.bytes;
    }
}

// Event application without indexes: every lookup walks the lists, and every event
// checks every open record against its idle limit.
class PlainReducer {
public:
    explicit PlainReducer(std::size_t window) : window_(window) {}

    bool apply(const NetworkEvent& e) {
        if (e.sequence != 0) {
            if (!seen_.insert(e.sequence).second) {
                ++duplicates;
                return false;
            }
            order_.push_back(e.sequence);
            if (order_.size() > window_) {
                seen_.erase(order_.front());
                order_.pop_front();
            }
        }
        expire(e.qpc_time);

        NetworkFlow* f = find_flow(e);
        if (f == nullptr) {
            NetworkFlow& created = flows.emplace_back();
            created.id = flows.size();
            created.process = e.process;
            created.application = e.application_key;
            created.local = e.local;
            created.remote = e.remote;
            created.protocol = e.protocol;
            created.confidence = e.confidence;
            created.tcpState = e.tcp_state;
            created.startedTicks = created.lastActivityTicks = e.qpc_time;
            created.startedUtc100ns = static_cast<std::uint64_t>(e.utc_time_100ns);
            created.missingStart = e.opens_connection == 0;
            created.attributionEvidence = e.evidence;
            f = &created;
        } else if (e.opens_connection != 0) {
            f->missingStart = false;
            if (e.qpc_time < f->startedTicks) {
                f->startedTicks = e.qpc_time;
                f->startedUtc100ns = static_cast<std::uint64_t>(e.utc_time_100ns);
            }
        }
        if (e.qpc_time >= f->lastActivityTicks) {
            f->lastActivityTicks = e.qpc_time;
            f->lastActivityUtc100ns = static_cast<std::uint64_t>(e.utc_time_100ns);
            f->tcpState = e.tcp_state;
            f->lastForegroundState = e.foreground_state;
        }
        f->confidence = std::min(f->confidence, e.confidence);
        f->attributionEvidence |= e.evidence;
        merge_domain_names(f->accessedDomains, e.domains);
        add_split(*f, e);
        add_to_aggregate(e);
        add_to_session(e);
        if (e.bytes != 0) {
            add_to_bucket(e);
        }
        if (e.closes_connection != 0 && (!f->endedTicks || *f->endedTicks < e.qpc_time)) {
            f->endedTicks = std::max(f->lastActivityTicks, e.qpc_time);
            f->endedUtc100ns = f->lastActivityUtc100ns;
        }
        return true;
    }

    void close_all(std::int64_t now) {
        for (NetworkFlow& flow : flows) {
            if (!flow.endedTicks) {
                flow.missingEnd = true;
                flow.endedTicks = std::max(now, flow.lastActivityTicks);
                flow.endedUtc100ns = flow.lastActivityUtc100ns;
            }
        }
        for (ActivitySession& session : sessions) {
            if (!session.endedTicks) {
                session.endedTicks = std::max(now, session.lastActivityTicks);
                session.endedUtc100ns = session.lastActivityUtc100ns;
            }
        }
    }

    std::vector<ApplicationAggregate> application_aggregates() const {
        std::vector<ApplicationAggregate> result;
        for (const auto& [key, aggregate] : aggregates) {
            result.push_back(aggregate);
        }
        return result;
    }

    std::vector<NetworkFlow> flows;
    std::vector<ActivitySession> sessions;
    std::vector<TrafficBucket> buckets;
    std::map<ApplicationKey, ApplicationAggregate> aggregates;
    std::uint64_t duplicates = 0;

private:
    static bool idle(std::int64_t last, std::int64_t now, std::int64_t limit) {
        return now >= last && now - last >= limit;
    }

    void expire(std::int64_t now) {
        for (NetworkFlow& flow : flows) {
            if (!flow.endedTicks && flow.protocol == protocol_udp && idle(flow.lastActivityTicks, now, udp_idle)) {
                flow.endedTicks = flow.lastActivityTicks + udp_idle;
                flow.endedUtc100ns = flow.lastActivityUtc100ns + 300000000;
            }
        }
        for (ActivitySession& session : sessions) {
            if (!session.endedTicks && idle(session.lastActivityTicks, now, session_gap)) {
                session.endedTicks = session.lastActivityTicks + session_gap;
                session.endedUtc100ns = session.lastActivityUtc100ns + 150000000;
            }
        }
    }

    NetworkFlow* find_flow(const NetworkEvent& e) {
        for (NetworkFlow& flow : flows) {
            if (!flow.endedTicks && same_flow_key(flow, e)) {
                return &flow;
            }
        }
        for (auto flow = flows.rbegin(); flow != flows.rend(); ++flow) {
            if (flow->endedTicks && same_flow_key(*flow, e) && *flow->endedTicks >= e.qpc_time &&
                (flow->missingStart || flow->startedTicks <= e.qpc_time)) {
                return &*flow;
            }
        }
        return nullptr;
    }

    void add_to_aggregate(const NetworkEvent& e) {
        const auto utc = static_cast<std::uint64_t>(e.utc_time_100ns);
        ApplicationAggregate& aggregate = aggregates[e.application_key];
        aggregate.application = e.application_key;
        if (aggregate.firstObservedUtc100ns == 0 || (utc != 0 && utc < aggregate.firstObservedUtc100ns)) {
            aggregate.firstObservedUtc100ns = utc;
        }
        aggregate.lastObservedUtc100ns = std::max(aggregate.lastObservedUtc100ns, utc);
        (e.direction == direction_received ? aggregate.bytesReceived : aggregate.bytesSent) += e.bytes;
    }

    void add_to_session(const NetworkEvent& e) {
        ActivitySession* s = nullptr;
        for (ActivitySession& session : sessions) {
            if (!session.endedTicks && session.application == e.application_key) {
                s = &session;
            }
        }
        for (auto session = sessions.rbegin(); s == nullptr && session != sessions.rend(); ++session) {
            if (session->endedTicks && session->application == e.application_key &&
                session->startedTicks <= e.qpc_time && *session->endedTicks >= e.qpc_time) {
                s = &*session;
            }
        }
        const auto utc = static_cast<std::uint64_t>(e.utc_time_100ns);
        if (s == nullptr) {
            s = &sessions.emplace_back();
            s->id = sessions.size();
            s->application = e.application_key;
            s->startedTicks = s->lastActivityTicks = e.qpc_time;
            s->startedUtc100ns = utc;
        } else if (e.qpc_time < s->startedTicks) {
            s->startedTicks = e.qpc_time;
            s->startedUtc100ns = utc;
        }
        if (e.qpc_time >= s->lastActivityTicks) {
            s->lastActivityTicks = e.qpc_time;
            s->lastActivityUtc100ns = utc;
        }
        add_split(*s, e);
    }

    void add_to_bucket(const NetworkEvent& e) {
        const std::uint64_t second = unix_second(static_cast<std::uint64_t>(e.utc_time_100ns));
        auto bucket = std::find_if(buckets.begin(), buckets.end(), [&](const TrafficBucket& b) {
            return b.application == e.application_key && b.utcSecond == second;
        });
        if (bucket == buckets.end()) {
            buckets.push_back({e.application_key, second});
            bucket = buckets.end() - 1;
        }
        add_split(*bucket, e);
    }

    std::size_t window_;
    std::set<std::uint64_t> seen_;
    std::deque<std::uint64_t> order_;
};

// A few processes, applications and conversations, with time that mostly moves
// forward in small steps, sometimes jumps past the idle limits and sometimes goes back.
class EventStream {
public:
    explicit EventStream(std::uint64_t seed) : random_(seed) {}

    NetworkEvent next(const std::vector<ApplicationKey>& keys) {
        const int step = pick(100);
        if (step < 75) {
            now_ += pick(seconds(3));
        } else if (step < 90) {
            now_ += pick(seconds(20));
        } else if (step < 95) {
            now_ += seconds(14) + pick(seconds(20));
        } else {
            now_ -= pick(seconds(40));
        }
        NetworkEvent event = traffic(now_, pick(5) == 0 ? 0 : 1 + pick(1500));
        if (pick(3) != 0) {
            event.sequence =
                pick(8) == 0 && sequence_ > 0 ? sequence_ - pick(std::min<std::uint64_t>(sequence_, 80)) : ++sequence_;
        }
        event.process.pid = pick(2) == 0 ? 100 : 200;
        event.application_key = keys[pick(keys.size())];
        event.local.port = static_cast<std::uint16_t>(50000 + pick(2));
        event.remote = make_ipv4_endpoint({10, 9, 0, static_cast<std::uint8_t>(1 + pick(3))}, pick(2) == 0 ? 443 : 53);
        event.protocol = event.remote.port == 53 ? protocol_udp : protocol_tcp;
        event.direction = static_cast<std::uint8_t>(pick(2));
        event.foreground_state = static_cast<std::uint8_t>(pick(4));
        event.tcp_state = static_cast<std::uint8_t>(pick(13));
        event.confidence = pick(2) == 0 ? 0 : 2;
        event.evidence = static_cast<std::uint32_t>(1 + pick(31));
        event.opens_connection = pick(10) == 0;
        event.closes_connection = pick(10) == 0;
        if (pick(10) == 0) {
            event.domains = {L"name" + std::to_wstring(pick(20)) + L".example"};
        }
        return event;
    }

    // A uniform value from 0 to bound - 1, of the bound's own type.
    template <typename Number>
    Number pick(Number bound) {
        return static_cast<Number>(random_() % static_cast<std::uint64_t>(bound));
    }
    std::int64_t now() const { return now_; }

private:
    std::mt19937_64 random_;
    std::int64_t now_ = seconds(1000);
    std::uint64_t sequence_ = 0;
};

TEST(FlowReducerTest, IndexedReductionMatchesThePlainRulesOnRandomStreams) {
    const std::vector<ApplicationKey> keys = {browser_key, mailer_key, L"file:c:\\apps\\sync.exe"};
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        FlowReducer reducer = make_reducer(64);
        PlainReducer plain(64);
        EventStream stream(seed);
        for (int i = 0; i < 3000; ++i) {
            const NetworkEvent event = stream.next(keys);
            ASSERT_EQ(reducer.apply(event), plain.apply(event)) << "event " << i;
            if (i % 250 == 0) {
                ASSERT_EQ(reducer.flows(), plain.flows) << "event " << i;
                ASSERT_EQ(reducer.sessions(), plain.sessions) << "event " << i;
            }
        }
        reducer.close_all(stream.now());
        plain.close_all(stream.now());
        EXPECT_EQ(reducer.flows(), plain.flows);
        EXPECT_EQ(reducer.sessions(), plain.sessions);
        EXPECT_EQ(reducer.buckets(), plain.buckets);
        EXPECT_EQ(reducer.application_aggregates(), plain.application_aggregates());
        EXPECT_EQ(reducer.duplicate_events(), plain.duplicates);
    }
}

template <typename Record>
void expect_totals_are_split_sums(const std::vector<Record>& records, const char* what) {
    for (const Record& r : records) {
        ASSERT_EQ(r.bytesSent, r.foregroundBytesSent + r.backgroundBytesSent + r.unknownBytesSent) << what;
        ASSERT_EQ(r.bytesReceived, r.foregroundBytesReceived + r.backgroundBytesReceived + r.unknownBytesReceived)
            << what;
    }
}

template <typename Record>
void expect_consistent_times(const std::vector<Record>& records, const char* what) {
    for (const Record& r : records) {
        ASSERT_LE(r.startedTicks, r.lastActivityTicks) << what << " " << r.id;
        ASSERT_EQ(r.endedTicks.has_value(), r.endedUtc100ns.has_value()) << what << " " << r.id;
        if (r.endedTicks) {
            ASSERT_GE(*r.endedTicks, r.lastActivityTicks) << what << " " << r.id;
        }
    }
}

std::uint64_t total_bytes(const std::vector<NetworkFlow>& flows) {
    std::uint64_t total = 0;
    for (const NetworkFlow& flow : flows) {
        total += flow.bytesSent + flow.bytesReceived;
    }
    return total;
}

void expect_invariants(const FlowReducer& reducer, std::uint64_t applied_bytes) {
    expect_totals_are_split_sums(reducer.flows(), "flow");
    expect_totals_are_split_sums(reducer.targets(), "target");
    expect_totals_are_split_sums(reducer.sessions(), "session");
    expect_totals_are_split_sums(reducer.buckets(), "bucket");
    expect_consistent_times(reducer.flows(), "flow");
    expect_consistent_times(reducer.targets(), "target");
    expect_consistent_times(reducer.sessions(), "session");

    for (const NetworkFlow& flow : reducer.flows()) {
        ASSERT_TRUE(!flow.missingEnd || flow.endedTicks) << flow.id;
        ASSERT_LE(flow.accessedDomains.size(), max_accessed_domains);
    }
    ASSERT_TRUE(std::is_sorted(reducer.flows().begin(), reducer.flows().end(),
                               [](const NetworkFlow& a, const NetworkFlow& b) { return a.id < b.id; }));

    std::set<std::pair<ApplicationKey, std::uint64_t>> seconds_seen;
    for (const TrafficBucket& bucket : reducer.buckets()) {
        ASSERT_TRUE(seconds_seen.insert({bucket.application, bucket.utcSecond}).second);
    }
    std::set<ApplicationKey> open_sessions;
    for (const ActivitySession& session : reducer.sessions()) {
        ASSERT_TRUE(session.endedTicks || open_sessions.insert(session.application).second) << session.id;
    }

    // Nothing is lost: within the targets' lifetime every byte is in a flow or a target,
    // and the totals hold every byte while no application is evicted.
    ASSERT_EQ(total_bytes(reducer.flows()) + total_bytes(reducer.targets()), applied_bytes);
    std::uint64_t aggregated = 0;
    for (const ApplicationAggregate& aggregate : reducer.application_aggregates()) {
        aggregated += aggregate.bytesSent + aggregate.bytesReceived;
    }
    ASSERT_EQ(aggregated, applied_bytes);
    ASSERT_EQ(reducer.application_aggregate_count(), reducer.application_aggregates().size());
}

TEST(FlowReducerTest, InvariantsHoldThroughPruningRekeyingAndCompletion) {
    const std::uint64_t creation[] = {utc_origin - 1, utc_origin - 2};  // before every event
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        FlowReducer reducer = make_reducer(64);
        EventStream stream(seed * 7919);
        std::uint64_t applied_bytes = 0;
        std::vector<NetworkFlow> persisted_flows;
        std::vector<ActivitySession> persisted_sessions;
        std::vector<TrafficBucket> persisted_buckets;

        // Stays well within the targets' 1800 s lifetime.
        for (int i = 0; i < 400; ++i) {
            const std::size_t process = stream.pick(std::size_t{2});
            const std::uint32_t pid = process == 0 ? 100 : 200;
            const ApplicationKey real_key = process == 0 ? browser_key : mailer_key;
            const std::vector<ApplicationKey> keys = {real_key, L"process:" + std::to_wstring(pid) + L":unknown-start",
                                                      L"unknown-process:" + std::to_wstring(pid)};
            const int operation = stream.pick(100);
            if (operation < 84) {
                NetworkEvent event = stream.next(keys);
                event.process.pid = pid;
                if (stream.pick(2) == 0) {
                    event.process.start_utc_100ns = creation[process];
                }
                if (reducer.apply(event)) {
                    applied_bytes += event.bytes;
                }
            } else if (operation < 88) {
                reducer.update_identity({pid, {}, false, real_key});
            } else if (operation < 91) {
                reducer.update_identity({pid, {pid, creation[process]}, true, real_key});
            } else if (operation < 96) {
                reducer.prune(persisted_flows, persisted_sessions, persisted_buckets,
                              utc_at(stream.now()) - 1200000000);
                persisted_flows = reducer.flows();
                persisted_sessions = reducer.sessions();
                persisted_buckets = reducer.buckets();
            } else if (operation < 98) {
                const NetworkEvent probe = stream.next(keys);
                reducer.reattribute(probe.process, probe.local, probe.remote, probe.protocol, evidence_wfp_identity);
            } else {
                reducer.close_all(stream.now());
            }
            expect_invariants(reducer, applied_bytes);
            if (::testing::Test::HasFatalFailure()) {
                FAIL() << "after operation " << i << " (" << operation << ")";
            }
        }
    }
}

}  // namespace
}  // namespace vantrel
