// Matches the WFP observer's identities with the network events of the same connection.
#include "agent/collection/wfp_correlation.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "agent/collection/reducer_hash.h"
#include "base/prefetch.h"

namespace vantrel {
namespace {

constexpr std::size_t minimum_sweep_index_size = 1024;

wchar_t path_unit(wchar_t unit) noexcept {
    return unit == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(unit));
}

bool within_window(std::int64_t a, std::int64_t b) noexcept {
    return a - b <= wfp_match_window_100ns && b - a <= wfp_match_window_100ns;
}

std::int64_t identity_time(const WfpIdentityEvent& identity) noexcept {
    return static_cast<std::int64_t>(identity.utc_time_100ns);
}

ConnectionKey connection_of(const WfpIdentityEvent& identity) noexcept {
    return {identity.protocol, identity.local, identity.remote};
}

ConnectionKey connection_of(const NetworkEvent& event) noexcept {
    return {event.protocol, event.local, event.remote};
}

// Makes `number` the connection's newest element; returns the one it follows, if any.
template <typename Index>
std::uint64_t link_newest(Index& index, const ConnectionKey& key, std::uint64_t number) {
    const auto [newest, created] = index.try_emplace(key, number);
    if (created) {
        return no_queue_number;
    }
    return std::exchange(*newest, number);
}

// The front element is the oldest of its connection: when it is also the newest, the
// connection has no other element left.
template <typename Index>
void unlink_front(Index& index, const ConnectionKey& key, std::uint64_t number) {
    if (const std::uint64_t* newest = index.find(key); newest != nullptr && *newest == number) {
        index.erase(key);
    }
}

}  // namespace

bool same_image_path(std::wstring_view a, std::wstring_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return path_unit(x) == path_unit(y); });
}

std::size_t ConnectionKeyHash::operator()(const ConnectionKey& key) const noexcept {
    return static_cast<std::size_t>(mix_endpoint_hash(mix_endpoint_hash(key.protocol, key.local), key.remote));
}

HeldIdentityMatch WfpCorrelation::observe(const NetworkEvent& event, std::uint64_t& unmatched) {
    const std::int64_t now = event.utc_time_100ns;
    expire_held(now, unmatched);

    // Linked once it is in the list, so that a failure to index it cannot leave the
    // index naming a number the next observation, of another connection, would take.
    const ConnectionKey key = connection_of(event);
    const std::uint64_t added = observations_.push_back({now, event.process});
    observations_[added].older = link_newest(observation_index_, key, added);
    expire_observations(now);
    while (observations_.size() > max_recent_observations) {
        observations_.pop_front();
    }
    if (observation_index_.size() >= sweep_at_index_size_) {
        forget_quiet_connections();
    }

    HeldIdentityMatch match;
    const std::uint64_t* newest = held_index_.find(key);
    if (newest == nullptr) {
        return match;
    }
    // Newest first, so the path that stays remembered is that of the oldest identity taken.
    bool still_held = false;
    for (std::uint64_t number = *newest; held_.holds(number); number = held_[number].older) {
        Held& held = held_[number];
        if (held.taken) {
            continue;
        }
        if (!within_window(identity_time(held.identity), now)) {
            still_held = true;
            continue;
        }
        held.taken = true;
        --held_live_;
        if (match.image_path && !same_image_path(*match.image_path, held.identity.image_path)) {
            match.ambiguous = true;
        }
        match.image_path = held.identity.image_path;
    }
    if (!still_held) {
        held_index_.erase(key);
    }
    return match;
}

void WfpCorrelation::prefetch(const NetworkEvent& event) const noexcept {
    const ConnectionKey key = connection_of(event);
    observation_index_.prefetch(key);
    held_index_.prefetch(key);
}

ObservationMatch WfpCorrelation::find_observation(const WfpIdentityEvent& identity, std::uint64_t& unmatched) {
    const std::int64_t now = identity_time(identity);
    expire_observations(now);
    expire_held(now, unmatched);

    ObservationMatch match;
    const ConnectionKey key = connection_of(identity);
    const std::uint64_t* newest = observation_index_.find(key);
    if (newest == nullptr) {
        return match;
    }
    // Newest first, so the candidate that stays is the oldest match.
    for (std::uint64_t number = *newest; observations_.holds(number); number = observations_[number].older) {
        const Observed& observed = observations_[number];
        if (observed.gone || !within_window(observed.utc_time_100ns, now)) {
            continue;
        }
        if (match.candidate && !(match.candidate->process == observed.process)) {
            match.ambiguous = true;
        }
        match.candidate =
            RecentFlowObservation{observed.utc_time_100ns, observed.process, key.local, key.remote, key.protocol};
    }
    return match;
}

void WfpCorrelation::hold(WfpIdentityEvent identity, std::uint64_t& unmatched) {
    Held held{std::move(identity)};
    held.older = link_newest(held_index_, connection_of(held.identity), held_.end_number());
    held_.push_back(std::move(held));
    ++held_live_;
    while (held_.size() > max_held_identities) {
        pop_held(unmatched);
    }
}

std::uint64_t WfpCorrelation::expire_older_than(std::int64_t cutoff_utc_100ns) {
    std::uint64_t unmatched = 0;
    for (std::uint64_t number = held_.first_number(); number != held_.end_number(); ++number) {
        Held& held = held_[number];
        if (!held.taken && identity_time(held.identity) < cutoff_utc_100ns) {
            held.taken = true;
            --held_live_;
            ++unmatched;
        }
    }
    while (!held_.empty() && held_.front().taken) {
        pop_held(unmatched);
    }
    for (std::uint64_t number = observations_.first_number(); number != observations_.end_number(); ++number) {
        Observed& observed = observations_[number];
        if (observed.utc_time_100ns < cutoff_utc_100ns) {
            observed.gone = true;
        }
    }
    while (!observations_.empty() && observations_.front().gone) {
        observations_.pop_front();
    }
    forget_quiet_connections();
    return unmatched;
}

void WfpCorrelation::expire_held(std::int64_t now_utc_100ns, std::uint64_t& unmatched) {
    while (!held_.empty() && identity_time(held_.front().identity) + wfp_correlation_lifetime_100ns < now_utc_100ns) {
        pop_held(unmatched);
    }
}

void WfpCorrelation::expire_observations(std::int64_t now_utc_100ns) {
    while (!observations_.empty() &&
           observations_.front().utc_time_100ns + wfp_correlation_lifetime_100ns < now_utc_100ns) {
        observations_.pop_front();
    }
}

// Taken identities were counted when they were taken.
void WfpCorrelation::pop_held(std::uint64_t& unmatched) {
    const Held& front = held_.front();
    if (!front.taken) {
        --held_live_;
        ++unmatched;
    }
    unlink_front(held_index_, connection_of(front.identity), held_.first_number());
    held_.pop_front();
}

// One pass over the index removes the connections whose newest observation left the
// list. Sweeping again only once the index has doubled keeps the cost per observation
// constant, and the index at most about twice the connections still observed.
void WfpCorrelation::forget_quiet_connections() noexcept {
    observation_index_.erase_if(
        [this](const ConnectionKey&, std::uint64_t newest) { return !observations_.holds(newest); });
    sweep_at_index_size_ = std::max(minimum_sweep_index_size, 2 * observation_index_.size());
}

}  // namespace vantrel
