// Bounded, short-lived memory of process identities by process id, which also keeps
// instances that have ended so their activity can still be described.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/identity/process_identity.h"

namespace vantrel {

// Where the cache gets identities and time from; tests drive all three.
struct ProcessIdentitySources {
    std::function<ProcessIdentity(std::uint32_t pid, std::uint32_t parent_pid_hint)> query;
    std::function<std::int64_t()> steady_now_ns;          // monotonic, nanoseconds
    std::function<std::uint64_t()> system_now_utc_100ns;  // 100 ns since 1601-01-01 UTC

    static ProcessIdentitySources system();  // query_process_identity and the system's clocks
};

// One process id's current identity with its bookkeeping.
struct IdentityCacheEntry {
    ProcessIdentity identity;
    std::int64_t refreshed_at = 0;  // steady ns of the last write from a query, snapshot or attached path
    std::uint64_t last_used = 0;    // use counter at the last use; the least recently used goes first
    std::uint64_t revision = 0;     // new, from one counter, whenever `identity` may have changed
};

// Answers identity questions from memory for `ttl_ms`, re-queries stale entries
// outside its lock, notices when a process id is reused and keeps the ended
// instance. Holds at most `capacity` identities, ended instances dropped first, then
// the least recently used.
//
// Owned by the event pipeline. Every member may be called from any thread; one
// mutex guards everything, is never held while querying the system and never
// nests another lock, so callers may hold locks of their own.
class ProcessIdentityCache {
public:
    // Throws std::invalid_argument for a negative ttl or a capacity of 0. A ttl of 0
    // makes every lookup query.
    ProcessIdentityCache(std::int64_t ttl_ms, std::uint64_t capacity,
                         ProcessIdentitySources sources = ProcessIdentitySources::system());

    ProcessIdentity lookup(std::uint32_t pid);
    // The same answer written over `into`, whose text storage is reused: a caller that
    // keeps one identity for its lookups allocates nothing on a hit.
    void lookup(std::uint32_t pid, ProcessIdentity& into);
    // The same again, copying nothing when `into` already holds the answer: `revision` is
    // what this call left there for `into` the last time (0 before the first), and names
    // what `into` holds afterwards. For a caller that keeps one identity per process id.
    void lookup(std::uint32_t pid, ProcessIdentity& into, std::uint64_t& revision);

    // Applies a complete process list: ids it no longer names are believed ended.
    void update(std::vector<ProcessIdentity> snapshot);

    // Records an image path the system would not give for an instance. False when
    // the path is empty or the cached instance of that id is another one.
    bool attach_image_path(ProcessKey key, std::wstring path);

    // Ended instances whose id was reused (oldest first), then every entry's identity.
    std::vector<ProcessIdentity> identities() const;
    void identities(std::vector<ProcessIdentity>& into) const;  // the same, reusing what `into` holds

private:
    bool is_fresh(const IdentityCacheEntry& entry, std::int64_t now_ns) const noexcept;
    void mark_used(IdentityCacheEntry& entry) noexcept;
    void mark_ended(IdentityCacheEntry& entry, std::uint64_t now_utc_100ns) noexcept;
    void mark_changed(IdentityCacheEntry& entry) noexcept;
    void retire_if_reused(IdentityCacheEntry& entry, const ProcessIdentity& successor, std::uint64_t now_utc_100ns);
    void evict();

    const std::int64_t ttl_ms_;
    const std::uint64_t capacity_;
    const ProcessIdentitySources sources_;

    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, IdentityCacheEntry> entries_;
    std::deque<ProcessIdentity> exited_;  // instances whose id a newer process took, oldest first
    std::uint64_t use_counter_ = 0;
    std::uint64_t revision_counter_ = 0;
};

}  // namespace vantrel
