// Matches the WFP observer's identities with the network events of the same connection,
// whichever of the two arrives first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/collection/network_event.h"
#include "agent/collection/numbered_queue.h"
#include "base/open_hash_map.h"

namespace vantrel {

inline constexpr std::int64_t wfp_match_window_100ns = 20000000;          // 2 s either way
inline constexpr std::int64_t wfp_correlation_lifetime_100ns = 50000000;  // 5 s
// Bounds the memory of both lists when events arrive faster than their lifetime can
// empty them; far above any rate the trace delivers.
inline constexpr std::size_t max_recent_observations = 262144;
inline constexpr std::size_t max_held_identities = 65536;

// Equal when of the same length and equal unit by unit after mapping '/' to '\' and
// lowering each unit.
bool same_image_path(std::wstring_view a, std::wstring_view b) noexcept;

// One network event as the pipeline's worker saw it.
struct RecentFlowObservation {
    std::int64_t utc_time_100ns = 0;
    ProcessKey process;
    Endpoint local;
    Endpoint remote;
    std::uint8_t protocol = protocol_tcp;
};

// The protocol and both endpoints of one connection.
struct ConnectionKey {
    std::uint8_t protocol = 0;
    Endpoint local;
    Endpoint remote;

    friend bool operator==(const ConnectionKey&, const ConnectionKey&) = default;
};

struct ConnectionKeyHash {
    std::size_t operator()(const ConnectionKey& key) const noexcept;
};

// What a network event found among the held identities.
struct HeldIdentityMatch {
    std::optional<std::wstring> image_path;  // of the first match; absent without one
    bool ambiguous = false;                  // matches named different files
};

// What a WFP identity found among the recent observations.
struct ObservationMatch {
    std::optional<RecentFlowObservation> candidate;  // the first match
    bool ambiguous = false;                          // matches named different process instances
};

// The recent observations and the held identities, each in arrival order with an index
// by connection, so that one event costs the same however many are held. The index
// names a connection's newest element, from which its older ones chain back; elements
// matched or expired out of order stay in their chain, marked, until they leave the
// front. A connection whose observations have all left stays indexed until the index
// has doubled since it was last swept, so that removing an observation costs no lookup.
// Times are UTC instants from two clocks (trace events are anchored once per run, WFP
// events use the system time), which is why both lists also expire by the caller's
// clock alone.
//
// Owned by the event pipeline, which guards it with its WFP mutex; no lock of its own.
class WfpCorrelation {
public:
    // Expires held identities against the event's time, records the event and takes
    // every held identity of its connection within the match window. `unmatched` grows
    // by the identities that expired or were pushed out unmatched.
    HeldIdentityMatch observe(const NetworkEvent& event, std::uint64_t& unmatched);

    // Starts loading the index entries that observing the event will read first.
    void prefetch(const NetworkEvent& event) const noexcept;

    // Expires both lists against the identity's time and looks for the observed
    // connection it names.
    ObservationMatch find_observation(const WfpIdentityEvent& identity, std::uint64_t& unmatched);

    // Keeps an identity for the network event it may still precede.
    void hold(WfpIdentityEvent identity, std::uint64_t& unmatched);

    // Removes everything older than the cutoff wherever it sits in the lists; returns
    // the number of held identities removed unmatched.
    std::uint64_t expire_older_than(std::int64_t cutoff_utc_100ns);

    std::size_t observation_count() const noexcept { return observations_.size(); }
    std::size_t held_count() const noexcept { return held_live_; }
    std::size_t indexed_connection_count() const noexcept { return observation_index_.size(); }

private:
    struct Held {
        WfpIdentityEvent identity;
        std::uint64_t older = no_queue_number;  // number of the connection's previous identity
        bool taken = false;                     // matched, or expired out of order
    };
    // One observation; its connection is the key that indexes its chain.
    struct Observed {
        std::int64_t utc_time_100ns = 0;
        ProcessKey process;
        std::uint64_t older = no_queue_number;
        bool gone = false;  // expired out of order
    };
    using Index = OpenHashMap<ConnectionKey, std::uint64_t, ConnectionKeyHash>;  // to the newest number

    void expire_held(std::int64_t now_utc_100ns, std::uint64_t& unmatched);
    void expire_observations(std::int64_t now_utc_100ns);
    void pop_held(std::uint64_t& unmatched);
    void forget_quiet_connections() noexcept;

    NumberedQueue<Observed> observations_;
    Index observation_index_;
    std::size_t sweep_at_index_size_ = 0;  // the index size at which quiet connections are next forgotten
    NumberedQueue<Held> held_;
    std::size_t held_live_ = 0;  // entries of held_ not taken
    Index held_index_;
};

}  // namespace vantrel
