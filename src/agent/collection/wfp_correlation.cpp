// Matches the WFP observer's identities with the network events of the same connection.
#include "agent/collection/wfp_correlation.h"

#include <algorithm>
#include <cwctype>

#include "agent/collection/reducer_hash.h"

namespace vantrel {
namespace {

wchar_t path_unit(wchar_t unit) noexcept {
    return unit == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(unit));
}

bool within_window(std::int64_t a, std::int64_t b) noexcept {
    return a - b <= wfp_match_window_100ns && b - a <= wfp_match_window_100ns;
}

std::int64_t identity_time(const WfpIdentityEvent& identity) noexcept {
    return static_cast<std::int64_t>(identity.utc_time_100ns);
}

void remove_number(std::unordered_map<ConnectionKey, std::deque<std::uint64_t>, ConnectionKeyHash>& index,
                   const ConnectionKey& key, std::uint64_t number) {
    const auto found = index.find(key);
    auto& numbers = found->second;
    numbers.erase(std::find(numbers.begin(), numbers.end(), number));
    if (numbers.empty()) {
        index.erase(found);
    }
}

ConnectionKey connection_of(const RecentFlowObservation& observation) noexcept {
    return {observation.protocol, observation.local, observation.remote};
}

ConnectionKey connection_of(const WfpIdentityEvent& identity) noexcept {
    return {identity.protocol, identity.local, identity.remote};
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

    const ConnectionKey key{event.protocol, event.local, event.remote};
    observation_index_[key].push_back(first_observation_ + observations_.size());
    observations_.push_back({{now, event.process, event.local, event.remote, event.protocol}, false});
    expire_observations(now);
    while (observations_.size() > max_recent_observations) {
        pop_observation();
    }

    HeldIdentityMatch match;
    const auto found = held_index_.find(key);
    if (found == held_index_.end()) {
        return match;
    }
    auto& numbers = found->second;
    const auto taken = std::stable_partition(numbers.begin(), numbers.end(), [&](std::uint64_t number) {
        return !within_window(identity_time(held_[number - first_held_].identity), now);
    });
    for (auto number = taken; number != numbers.end(); ++number) {
        Held& held = held_[*number - first_held_];
        held.taken = true;
        --held_live_;
        if (!match.image_path) {
            match.image_path = held.identity.image_path;
        } else if (!same_image_path(*match.image_path, held.identity.image_path)) {
            match.ambiguous = true;
        }
    }
    numbers.erase(taken, numbers.end());
    if (numbers.empty()) {
        held_index_.erase(found);
    }
    return match;
}

ObservationMatch WfpCorrelation::find_observation(const WfpIdentityEvent& identity, std::uint64_t& unmatched) {
    const std::int64_t now = identity_time(identity);
    expire_observations(now);
    expire_held(now, unmatched);

    ObservationMatch match;
    const auto found = observation_index_.find(connection_of(identity));
    if (found == observation_index_.end()) {
        return match;
    }
    for (const std::uint64_t number : found->second) {
        const RecentFlowObservation& observation = observations_[number - first_observation_].observation;
        if (!within_window(observation.utc_time_100ns, now)) {
            continue;
        }
        if (!match.candidate) {
            match.candidate = observation;
        } else if (!(match.candidate->process == observation.process)) {
            match.ambiguous = true;
        }
    }
    return match;
}

void WfpCorrelation::hold(WfpIdentityEvent identity, std::uint64_t& unmatched) {
    held_index_[connection_of(identity)].push_back(first_held_ + held_.size());
    held_.push_back({std::move(identity), false});
    ++held_live_;
    while (held_.size() > max_held_identities) {
        pop_held(unmatched);
    }
}

std::uint64_t WfpCorrelation::expire_older_than(std::int64_t cutoff_utc_100ns) {
    std::uint64_t unmatched = 0;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        Held& held = held_[i];
        if (!held.taken && identity_time(held.identity) < cutoff_utc_100ns) {
            remove_number(held_index_, connection_of(held.identity), first_held_ + i);
            held.taken = true;
            --held_live_;
            ++unmatched;
        }
    }
    while (!held_.empty() && held_.front().taken) {
        pop_held(unmatched);
    }
    for (std::size_t i = 0; i < observations_.size(); ++i) {
        Observed& observed = observations_[i];
        if (!observed.gone && observed.observation.utc_time_100ns < cutoff_utc_100ns) {
            remove_number(observation_index_, connection_of(observed.observation), first_observation_ + i);
            observed.gone = true;
        }
    }
    while (!observations_.empty() && observations_.front().gone) {
        pop_observation();
    }
    return unmatched;
}

void WfpCorrelation::expire_held(std::int64_t now_utc_100ns, std::uint64_t& unmatched) {
    while (!held_.empty() && identity_time(held_.front().identity) + wfp_correlation_lifetime_100ns < now_utc_100ns) {
        pop_held(unmatched);
    }
}

void WfpCorrelation::expire_observations(std::int64_t now_utc_100ns) {
    while (!observations_.empty() &&
           observations_.front().observation.utc_time_100ns + wfp_correlation_lifetime_100ns < now_utc_100ns) {
        pop_observation();
    }
}

// Taken entries have already left the index and were counted when they were taken.
void WfpCorrelation::pop_held(std::uint64_t& unmatched) {
    Held& front = held_.front();
    if (!front.taken) {
        remove_number(held_index_, connection_of(front.identity), first_held_);
        --held_live_;
        ++unmatched;
    }
    held_.pop_front();
    ++first_held_;
}

void WfpCorrelation::pop_observation() {
    Observed& front = observations_.front();
    if (!front.gone) {
        remove_number(observation_index_, connection_of(front.observation), first_observation_);
    }
    observations_.pop_front();
    ++first_observation_;
}

}  // namespace vantrel
