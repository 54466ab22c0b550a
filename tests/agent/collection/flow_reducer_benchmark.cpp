// Measures how many events per second the flow reducer folds while 1 000, 10 000 and
// 50 000 conversations are open at once. Not a test: it prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/collection/flow_reducer.h"
#include "agent/collection/network_event.h"

namespace {

using namespace vantrel;

constexpr std::int64_t ticks_per_second = 10000000;  // the usual performance-counter rate
constexpr std::int64_t utc_origin = 133500000000000000;
constexpr std::size_t applications = 64;
constexpr std::uint64_t measured_events = 4000000;
constexpr std::uint64_t churn_interval = 64;  // every 64th event ends its conversation, which then starts anew

// A small xorshift generator: cheap enough not to show in the figures.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// The state of one conversation that the stream keeps; everything else about it is
// computed from its number, so that making an event costs no cache miss of its own
// and the figures are the reducer's. The event is one object refilled every time, as
// the pipeline hands the reducer an event it has just completed.
struct Conversation {
    std::uint16_t generation = 0;  // connections ended so far; the next one uses another local port
    std::uint8_t opens = 1;
};

double events_per_second(std::size_t flows) {
    FlowReducer reducer(ticks_per_second, 30, 15, 65536);
    std::vector<Conversation> conversations(flows);
    std::vector<ApplicationKey> keys;
    for (std::size_t i = 0; i < applications; ++i) {
        keys.push_back(L"file:c:\\program files\\vendor\\application" + std::to_wstring(i) + L"\\bin\\application.exe");
    }
    NetworkEvent event;
    event.evidence = evidence_kernel_event | evidence_image_path;
    event.local = make_ipv4_endpoint({10, 0, 0, 2}, 0);
    event.remote = make_ipv4_endpoint({0, 0, 0, 7}, 0);
    Random random;
    std::uint64_t sequence = 0;
    std::int64_t now = ticks_per_second;

    const auto feed = [&](std::size_t number, std::uint64_t bits) {
        Conversation& conversation = conversations[number];
        const bool udp = number % 4 == 0;
        now += 10;  // 1 us of event time per event
        event.sequence = ++sequence;
        event.qpc_time = now;
        event.utc_time_100ns = utc_origin + now;
        event.process = {1000 + static_cast<std::uint32_t>(number % 700), 0};
        event.application_key.assign(keys[number % applications]);
        event.local.port = static_cast<std::uint16_t>(1024 + (number + conversation.generation) % 64000);
        event.remote.address[0] = static_cast<std::uint8_t>(20 + number / 65536);
        event.remote.address[1] = static_cast<std::uint8_t>(number >> 8);
        event.remote.address[2] = static_cast<std::uint8_t>(number);
        event.remote.port = udp ? 53 : 443;
        event.protocol = udp ? protocol_udp : protocol_tcp;
        event.bytes = 64 + (bits & 1023);
        event.direction = static_cast<std::uint8_t>((bits >> 10) & 1);
        event.foreground_state = static_cast<std::uint8_t>((bits >> 11) % 3);
        event.opens_connection = conversation.opens;
        event.closes_connection = (bits >> 16) % churn_interval == 0;
        reducer.apply(event);
        conversation.opens = event.closes_connection;
        conversation.generation = static_cast<std::uint16_t>(conversation.generation + event.closes_connection);
    };

    for (std::size_t number = 0; number < flows; ++number) {
        feed(number, random.next() | (1u << 16));  // opens every conversation, closes none
    }
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < measured_events; ++i) {
        const std::uint64_t bits = random.next();
        feed((bits >> 24) % flows, bits);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    return static_cast<double>(measured_events) / elapsed.count();
}

}  // namespace

int main() {
    // The best of five runs: other load on the machine only ever slows a run down.
    std::printf("%10s %16s\n", "flows", "events/s");
    for (const std::size_t flows : {1000, 10000, 50000}) {
        double best = 0;
        for (int run = 0; run < 5; ++run) {
            best = std::max(best, events_per_second(flows));
        }
        std::printf("%10zu %16.0f\n", flows, best);
        std::fflush(stdout);
    }
    return 0;
}
