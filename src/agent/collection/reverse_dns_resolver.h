// Host names of remote addresses for a caller that must never wait: answers come from a
// cache, and misses are resolved later by one worker at a bounded rate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "agent/collection/network_event.h"
#include "agent/collection/remote_name_lookup.h"
#include "agent/collection/stop_signal.h"
#include "base/wait_clock.h"

namespace vantrel {

// Owned by the live agent; `lookup` may be called from any thread while the worker runs.
// One mutex guards the queue, the pending keys and the cache; it is never held during a
// reverse lookup or the worker's pause. All ports of an address share one entry.
class ReverseDnsResolver final : public RemoteNameLookup {
public:
    // An empty `resolve` selects resolve_host_name. Throws std::invalid_argument "Invalid
    // reverse DNS resolver configuration" when a capacity or the rate is 0. Starts the worker.
    ReverseDnsResolver(std::uint64_t queue_capacity, std::uint64_t cache_capacity, std::uint32_t lookups_per_second,
                       ReverseNameFunction resolve = {}, WaitClock& clock = steady_wait_clock());
    ~ReverseDnsResolver() override;

    ReverseDnsResolver(const ReverseDnsResolver&) = delete;
    ReverseDnsResolver& operator=(const ReverseDnsResolver&) = delete;

    // The cached answer; a miss (or an expired answer) queues the address when it is not
    // queued already and the queue has room, and answers nothing.
    std::optional<std::wstring> lookup(const Endpoint& remote) override;

private:
    // Family byte, address bytes (4 or 16), scope id in little-endian order: no port.
    using Key = std::string;

    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    struct CacheEntry {
        std::optional<std::wstring> name;  // nothing: the address has no name
        std::chrono::steady_clock::time_point expiry;
        std::uint64_t use_stamp = 0;  // the use counter at the last hit or write
    };

    static Key make_key(const Endpoint& endpoint);
    void worker_loop() noexcept;
    void store_answer(const Key& key, std::optional<std::wstring> name);

    const std::uint64_t queue_capacity_;
    const std::uint64_t cache_capacity_;
    const std::chrono::milliseconds pause_;  // between two lookups of the worker
    const ReverseNameFunction resolve_;
    WaitClock& clock_;  // not owned

    std::mutex mutex_;
    std::condition_variable work_available_;
    std::deque<Endpoint> queue_;
    std::unordered_set<Key, KeyHash> pending_;  // queued, or being looked up
    std::unordered_map<Key, CacheEntry, KeyHash> cache_;
    std::uint64_t use_counter_ = 0;
    bool stopping_ = false;

    StopSignal stop_;     // ends the worker's pause
    std::thread worker_;  // last: it uses everything above
};

// The system's reverse lookup (a name is required, no numeric fallback); nothing when
// Winsock cannot start, the lookup fails or the name is longer than 253 characters.
std::optional<std::wstring> resolve_host_name(const Endpoint& endpoint);

}  // namespace vantrel
