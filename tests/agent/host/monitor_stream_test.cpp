#include "agent/host/monitor_stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "agent/collection/snapshot_compaction.h"
#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "support/agent/test_pipe_client.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

using testing::hello_request;
constexpr char hello_request_from_the_future[] =
    R"({"protocolVersion":1,"messageType":"helloRequest","sequence":0,"payload":{"minimumVersion":2,"maximumVersion":3}})";

std::string frame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                      static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
    return bytes.append(payload);
}

// A monitor client: sends its hello, takes whole frames, and leaves (the next write
// fails as a vanished client's does) once it has taken `frames_to_take`.
class MonitorClient final : public ByteStream {
public:
    MonitorClient(std::string_view hello, std::size_t frames_to_take)
        : input_(frame(hello)), frames_to_take_(frames_to_take) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, input_.size() - read_);
        input_.copy(buffer, count, read_);
        read_ += count;
        return count;
    }

    std::size_t write_some(const char* data, std::size_t size) override {
        if (frames_.size() == frames_to_take_) {
            throw std::system_error(ERROR_NO_DATA, std::system_category(), "WriteFile failed");
        }
        pending_.append(data, size);
        while (pending_.size() >= 4) {
            const std::size_t length = static_cast<unsigned char>(pending_[0]) |
                                       static_cast<unsigned char>(pending_[1]) << 8 |
                                       static_cast<unsigned char>(pending_[2]) << 16 |
                                       static_cast<std::size_t>(static_cast<unsigned char>(pending_[3])) << 24;
            if (pending_.size() < 4 + length) {
                break;
            }
            frames_.push_back(pending_.substr(4, length));
            pending_.erase(0, 4 + length);
        }
        return size;
    }

    // The time limit for the next transfers, and how many frames had gone out when it was set.
    void limit_time(milliseconds limit) override { limits_.emplace_back(frames_.size(), limit); }

    const std::vector<std::string>& frames() const { return frames_; }
    const std::vector<std::pair<std::size_t, milliseconds>>& limits() const { return limits_; }

private:
    std::string input_;
    std::size_t read_ = 0;
    std::size_t frames_to_take_;
    std::string pending_;
    std::vector<std::string> frames_;
    std::vector<std::pair<std::size_t, milliseconds>> limits_;
};

constexpr std::uint64_t utc_base = 133500000000000000;

// The collector's state at its `second`-th reading: one open flow that keeps sending,
// one closed flow and its process.
CollectorSnapshot collected(std::uint64_t second) {
    CollectorSnapshot snapshot;
    NetworkFlow open;
    open.id = 1;
    open.process = {4321, utc_base};
    open.application = L"file:c:\\apps\\chat.exe";
    open.local = make_ipv4_endpoint({10, 0, 0, 5}, 52000);
    open.remote = make_ipv4_endpoint({192, 0, 2, 7}, 443);
    open.protocol = protocol_tcp;
    open.bytesSent = 100 * (second + 1);
    open.startedUtc100ns = utc_base;
    open.lastActivityUtc100ns = utc_base + second * 10000000;
    NetworkFlow closed = open;
    closed.id = 2;
    closed.endedTicks = 5;
    closed.endedUtc100ns = utc_base + 1;
    snapshot.flows = {open, closed};
    snapshot.processes = {{4321, 800, IdentityStatus::ok, ProcessKey{4321, utc_base}, IdentityStatus::ok,
                           ProcessKey{800, utc_base - 1}, IdentityField::read(L"C:\\Apps\\Chat.exe"),
                           IdentityField::failed(IdentityStatus::other), IdentityField::failed(IdentityStatus::other),
                           IdentityField::failed(IdentityStatus::other), IdentityField::failed(IdentityStatus::other),
                           std::nullopt}};
    snapshot.health.storageAvailable = true;
    snapshot.health.lastSnapshotUtc100ns = utc_base + second * 10000000;
    return snapshot;
}

ApplicationDescriptor chat(bool resolved) {
    ApplicationDescriptor descriptor;
    descriptor.key = L"file:c:\\apps\\chat.exe";
    descriptor.display_name = resolved ? L"Chat" : L"chat";
    descriptor.metadata_resolved = resolved;
    return descriptor;
}

// Readings of a scripted collector: the n-th snapshot is `reading(n)`, by default
// `collected(n)`; its applications get their metadata from the fourth description on.
class ScriptedFeed final : public LiveMonitorFeed {
public:
    void snapshot(CollectorSnapshot& into) override { into = reading(snapshots_++); }

    std::vector<ApplicationDescriptor> describe(const CollectorSnapshot& compacted) override {
        described.push_back(compacted);
        return {chat(described.size() > 3)};
    }

    void pause(milliseconds duration) override { pauses.push_back(duration); }
    void report(std::string_view message) override { reports.emplace_back(message); }

    std::function<CollectorSnapshot(std::uint64_t)> reading = collected;
    std::vector<CollectorSnapshot> described;
    std::vector<milliseconds> pauses;
    std::vector<std::string> reports;

private:
    std::uint64_t snapshots_ = 0;
};

class FixedRemoteNames final : public RemoteNameLookup {
public:
    std::optional<std::wstring> lookup(const Endpoint&) override { return L"chat.example"; }
};

TEST(MonitorStreamTest, LiveClientGetsHelloSnapshotAndChainedDeltasUntilItLeaves) {
    ScriptedFeed feed;
    FixedRemoteNames names;
    MonitorClient client(hello_request, 12);
    std::uint64_t sequence = 7;  // an earlier client of the run was sent seven messages
    EXPECT_THROW(serve_live_connection(client, feed, &names, sequence, {}), std::system_error);

    const std::vector<std::string>& frames = client.frames();
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(frames[0], write_hello(8, true, false));
    // Every message goes out compacted, with the names the resolver knows.
    ASSERT_EQ(feed.described.size(), 12u);  // the twelfth delta found the client gone
    EXPECT_EQ(frames[1],
              write_snapshot(compact_snapshot(collected(0), live_bucket_seconds), 9, std::vector{chat(false)}, &names));
    for (std::uint64_t delta = 1; delta <= 10; ++delta) {
        SCOPED_TRACE(delta);
        const std::uint64_t message_sequence = 9 + delta;
        const bool applications_changed = delta == 3;  // the only description that differs from the one before
        std::string expected;
        write_delta(expected, compact_snapshot(collected(delta), live_bucket_seconds), message_sequence - 1,
                    message_sequence, std::vector{chat(delta >= 3)}, &names, delta % 5 == 0, applications_changed);
        EXPECT_EQ(frames[1 + delta], expected);
    }
    EXPECT_EQ(feed.pauses, std::vector<milliseconds>(11, milliseconds(1000)));
    EXPECT_EQ(sequence, 20u);  // the failed write had its number: the next client starts after it
    // The snapshot and every delta must be taken within 10 s; the hello has the limit the
    // connection began with.
    ASSERT_EQ(client.limits().size(), 12u);
    for (std::size_t i = 0; i < client.limits().size(); ++i) {
        EXPECT_EQ(client.limits()[i], std::make_pair(i + 1, milliseconds(10000)));
    }
    EXPECT_TRUE(feed.reports.empty());
}

TEST(MonitorStreamTest, StopConditionEndsTheConnectionAfterTheSnapshotAtTheLatest) {
    ScriptedFeed feed;
    MonitorClient client(hello_request, 100);
    std::uint64_t sequence = 0;
    int asked = 0;
    serve_live_connection(client, feed, nullptr, sequence, [&] { return ++asked == 3; });
    EXPECT_EQ(client.frames().size(), 4u);  // hello, snapshot, two deltas
    EXPECT_EQ(sequence, 4u);
    EXPECT_EQ(feed.pauses.size(), 2u);

    MonitorClient late(hello_request, 100);
    serve_live_connection(late, feed, nullptr, sequence, [] { return true; });
    ASSERT_EQ(late.frames().size(), 2u);
    EXPECT_EQ(late.frames()[0], write_hello(5, true, false));
}

TEST(MonitorStreamTest, DiagnosticAndOneShotClientsGetTheirHelloAndTheSnapshotAsPrepared) {
    const CollectorSnapshot prepared = collected(2);
    const std::vector<ApplicationDescriptor> applications{chat(true)};
    for (const bool diagnostic : {true, false}) {
        SCOPED_TRACE(diagnostic);
        std::uint64_t sequence = 2;
        MonitorClient client(hello_request, 100);
        serve_diagnostic_connection(client, sequence, diagnostic, prepared, applications);
        EXPECT_EQ(client.frames(), (std::vector<std::string>{write_hello(3, !diagnostic, diagnostic),
                                                             write_snapshot(prepared, 4, applications, nullptr)}));
        EXPECT_EQ(sequence, 4u);
    }
}

TEST(MonitorStreamTest, HelloWithoutACommonVersionGetsOneErrorAndTheConnectionEnds) {
    ScriptedFeed feed;
    const std::string refusal = write_error(6, "incompatibleProtocol",
                                            "The client and Agent do not share a supported protocol version.", false);
    for (const char* hello : {hello_request_from_the_future, "{\"messageType\":\"helloRequest\"}"}) {
        SCOPED_TRACE(hello);
        std::uint64_t live_sequence = 5;
        MonitorClient live_client(hello, 100);
        serve_live_connection(live_client, feed, nullptr, live_sequence, {});
        EXPECT_EQ(live_client.frames(), std::vector<std::string>{refusal});
        EXPECT_EQ(live_sequence, 6u);

        std::uint64_t diagnostic_sequence = 5;
        MonitorClient diagnostic_client(hello, 100);
        serve_diagnostic_connection(diagnostic_client, diagnostic_sequence, true, collected(0), {});
        EXPECT_EQ(diagnostic_client.frames(), std::vector<std::string>{refusal});
    }
    EXPECT_TRUE(feed.described.empty());
}

constexpr std::uint64_t crowded_flow_count = 30000;
constexpr std::uint64_t crowded_open_flows = 12000;

// 30 000 flows of about 800 bytes each, half again as much as one frame holds: ids 1 to
// 12 000 are open, the rest ended; a higher id is newer. Each has a remote address of its
// own, so the compaction keeps every ended flow as a record of its own.
CollectorSnapshot crowded(std::uint64_t second) {
    CollectorSnapshot snapshot = collected(second);
    snapshot.flows.clear();
    for (std::uint64_t id = 1; id <= crowded_flow_count; ++id) {
        NetworkFlow flow;
        flow.id = id;
        flow.process = {4321, utc_base};
        flow.application = L"file:c:\\apps\\chat.exe";
        flow.local = make_ipv4_endpoint({10, 0, 0, 5}, 52000);
        flow.remote = make_ipv4_endpoint({100, static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
                                          static_cast<std::uint8_t>(id)},
                                         443);
        flow.bytesSent = 1000 + second;
        flow.startedUtc100ns = utc_base;
        flow.lastActivityUtc100ns = utc_base + id;
        for (const wchar_t* service : {L"cdn", L"api", L"media", L"telemetry"}) {
            flow.accessedDomains.push_back(std::wstring(service) + L"-" + std::to_wstring(id) +
                                           L".content-delivery.example");
        }
        if (id > crowded_open_flows) {
            flow.endedTicks = 5;
            flow.endedUtc100ns = utc_base + id;
        }
        snapshot.flows.push_back(std::move(flow));
    }
    return snapshot;
}

// The ids of the flows a live message carries, in its order.
std::vector<std::uint64_t> flow_ids(std::string_view message) {
    const std::size_t begin = message.find(R"("flows":[)");
    const std::size_t end = message.find(R"(],"sessions":)");
    std::vector<std::uint64_t> ids;
    constexpr std::string_view marker = R"({"id":)";
    for (std::size_t at = message.find(marker, begin); at < end; at = message.find(marker, at + 1)) {
        ids.push_back(std::stoull(std::string(message.substr(at + marker.size(), 20))));
    }
    return ids;
}

// Everything of a live message after its flows.
std::string_view after_flows(std::string_view message) {
    return message.substr(message.find(R"(],"sessions":)"));
}

TEST(MonitorStreamTest, MessagesOverTheFrameLimitCarryTheNewestFlowsThatFitAndTheRestWhole) {
    ScriptedFeed feed;
    feed.reading = crowded;
    MonitorClient client(hello_request, 4);
    std::uint64_t sequence = 0;
    EXPECT_THROW(serve_live_connection(client, feed, nullptr, sequence, {}), std::system_error);

    ASSERT_EQ(client.frames().size(), 4u);  // hello, the snapshot and two deltas: the stream went on
    for (std::size_t frame = 1; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const std::string& message = client.frames()[frame];
        EXPECT_LE(message.size(), ipc_frame_max_payload);
        // Full, less than one more flow would take.
        EXPECT_GT(message.size(), ipc_frame_max_payload - 1000);

        // Every open flow, then the newest ended ones without a gap.
        std::vector<std::uint64_t> ids = flow_ids(message);
        std::ranges::sort(ids);
        ASSERT_GT(ids.size(), crowded_open_flows);
        ASSERT_LT(ids.size(), crowded_flow_count);
        const std::uint64_t oldest_ended_kept = crowded_flow_count - (ids.size() - crowded_open_flows) + 1;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::uint64_t expected =
                i < crowded_open_flows ? i + 1 : oldest_ended_kept + (i - crowded_open_flows);
            ASSERT_EQ(ids[i], expected) << i;
        }

        // The rest of the message is what it would have been with every flow.
        const CollectorSnapshot whole = compact_snapshot(crowded(frame - 1), live_bucket_seconds);
        std::string unfitted;
        if (frame == 1) {
            unfitted = write_snapshot(whole, 2, std::vector{chat(false)}, nullptr);
        } else {
            write_delta(unfitted, whole, frame, frame + 1, std::vector{chat(false)}, nullptr, false, false);
        }
        EXPECT_EQ(after_flows(message), after_flows(unfitted));
    }
    ASSERT_EQ(feed.reports.size(), 1u);  // once per connection
    EXPECT_EQ(feed.reports[0].rfind("VANTREL-IPC-002 live message over the frame limit: sent ", 0), 0u)
        << feed.reports[0];
}

// Two thousand flows: a snapshot of more than a megabyte, which no pipe buffer takes whole.
CollectorSnapshot busy(std::uint64_t second) {
    CollectorSnapshot snapshot = crowded(second);
    snapshot.flows.resize(2000);
    return snapshot;
}

// On the real monitor pipe: a client that never sends its hello is dropped after 5 s, one
// that never reads after 10 s, and the next client is served; a stop ends serving at once
// even while a client does not read.
TEST(MonitorStreamTest, StalledClientsLoseThePipeAtTheirLimitAndAStopEndsServingAtOnce) {
    const std::wstring name = testing::unique_pipe_name();
    ScriptedFeed feed;
    feed.reading = busy;
    std::uint64_t sequence = 0;
    std::stop_source stop;
    std::future<void> serving = std::async(std::launch::async, [&] {
        serve_with_timeouts(
            name, milliseconds(45000), milliseconds(5000),
            [&](PipeConnection& connection) {
                serve_live_connection(connection, feed, nullptr, sequence,
                                      [token = stop.get_token()] { return token.stop_requested(); });
            },
            steady_wait_clock(), stop.get_token());
    });
    const auto begin = std::chrono::steady_clock::now();
    {
        testing::TestPipeClient silent(name);
        testing::TestPipeClient deaf(name);  // waits while the silent client holds the one instance
        deaf.write_frame(hello_request);
        testing::TestPipeClient served(name);
        served.write_frame(hello_request);
        EXPECT_TRUE(served.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"hello",)"));
        EXPECT_TRUE(served.read_frame().starts_with(R"({"protocolVersion":1,"messageType":"snapshot",)"));
        EXPECT_TRUE(silent.server_hung_up());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - begin, milliseconds(14500));

    testing::TestPipeClient deaf(name);
    deaf.write_frame(hello_request);
    std::this_thread::sleep_for(milliseconds(500));  // the snapshot's write is under way
    const auto stop_begin = std::chrono::steady_clock::now();
    stop.request_stop();
    serving.get();
    // Without the stop the stalled write would hold on to its whole limit.
    EXPECT_LT(std::chrono::steady_clock::now() - stop_begin, live_frame_limit);
}

}  // namespace
}  // namespace vantrel
