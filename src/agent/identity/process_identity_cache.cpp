#include "agent/identity/process_identity_cache.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "agent/identity/process_identity_query.h"
#include "agent/identity/system_time.h"

namespace vantrel {
namespace {

bool same_instance(const ProcessIdentity& a, const ProcessIdentity& b) noexcept {
    return a.key && b.key && *a.key == *b.key;
}

// A parent once resolved by a snapshot survives later queries, which cannot resolve one.
void keep_known_parent(ProcessIdentity& fresh, const ProcessIdentity& known) {
    if (!fresh.parent && known.parent && same_instance(fresh, known)) {
        fresh.parent_status = known.parent_status;
        fresh.parent = known.parent;
    }
}

}  // namespace

ProcessIdentitySources ProcessIdentitySources::system() {
    return {
        query_process_identity,
        [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
        },
        system_time_utc_100ns,
    };
}

ProcessIdentityCache::ProcessIdentityCache(std::int64_t ttl_ms, std::uint64_t capacity, ProcessIdentitySources sources)
    : ttl_ms_(ttl_ms), capacity_(capacity), sources_(std::move(sources)) {
    if (ttl_ms_ < 0 || capacity_ == 0 || !sources_.query || !sources_.steady_now_ns || !sources_.system_now_utc_100ns) {
        throw std::invalid_argument("Invalid process identity cache configuration");
    }
}

ProcessIdentity ProcessIdentityCache::lookup(std::uint32_t pid) {
    ProcessIdentity identity;
    lookup(pid, identity);
    return identity;
}

void ProcessIdentityCache::lookup(std::uint32_t pid, ProcessIdentity& into) {
    std::uint64_t nothing_held = 0;
    lookup(pid, into, nothing_held);
}

void ProcessIdentityCache::lookup(std::uint32_t pid, ProcessIdentity& into, std::uint64_t& revision) {
    // Copied before the revision is taken, so that a copy that fails half way is made
    // again next time.
    const auto answer = [&into, &revision](const IdentityCacheEntry& entry) {
        if (entry.revision != revision) {
            into = entry.identity;
            revision = entry.revision;
        }
    };
    const std::int64_t now_ns = sources_.steady_now_ns();
    std::uint32_t parent_pid_hint = 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = entries_.find(pid); found != entries_.end()) {
            if (is_fresh(found->second, now_ns)) {
                mark_used(found->second);
                answer(found->second);
                return;
            }
            parent_pid_hint = found->second.identity.parent_pid;
        }
    }

    // Queried without the lock so a slow process never holds up other lookups; the
    // entry may change meanwhile, so it is found again afterwards.
    ProcessIdentity fresh = sources_.query(pid, parent_pid_hint);
    const std::uint64_t now_utc_100ns = sources_.system_now_utc_100ns();

    std::lock_guard lock(mutex_);
    auto found = entries_.find(pid);
    if (found != entries_.end()) {
        IdentityCacheEntry& entry = found->second;
        if (fresh.key) {
            keep_known_parent(fresh, entry.identity);
        } else if (entry.identity.key) {
            // The creation time can no longer be read: the known instance has ended.
            mark_ended(entry, now_utc_100ns);
            entry.refreshed_at = now_ns;
            mark_used(entry);
            answer(entry);
            return;
        }
    } else {
        found = entries_.emplace(pid, IdentityCacheEntry{}).first;
    }
    IdentityCacheEntry& entry = found->second;
    retire_if_reused(entry, fresh, now_utc_100ns);
    entry.identity = std::move(fresh);
    mark_changed(entry);
    entry.refreshed_at = now_ns;
    mark_used(entry);
    answer(entry);
    evict();
}

void ProcessIdentityCache::update(std::vector<ProcessIdentity> snapshot) {
    const std::int64_t now_ns = sources_.steady_now_ns();
    const std::uint64_t now_utc_100ns = sources_.system_now_utc_100ns();

    std::lock_guard lock(mutex_);
    std::unordered_set<std::uint32_t> listed;
    for (ProcessIdentity& identity : snapshot) {
        listed.insert(identity.pid);
        IdentityCacheEntry& entry = entries_[identity.pid];
        retire_if_reused(entry, identity, now_utc_100ns);
        keep_known_parent(identity, entry.identity);
        entry.identity = std::move(identity);
        mark_changed(entry);
        entry.refreshed_at = now_ns;
        mark_used(entry);
    }
    for (auto& [pid, entry] : entries_) {
        if (!listed.contains(pid)) {
            mark_ended(entry, now_utc_100ns);
        }
    }
    evict();
}

bool ProcessIdentityCache::attach_image_path(ProcessKey key, std::wstring path) {
    if (path.empty()) {
        return false;
    }
    const std::int64_t now_ns = sources_.steady_now_ns();

    std::lock_guard lock(mutex_);
    IdentityCacheEntry& entry = entries_[key.pid];
    if (entry.identity.key && *entry.identity.key != key) {
        return false;  // the path belongs to another instance of that id
    }
    entry.identity.pid = key.pid;
    entry.identity.start_status = IdentityStatus::ok;
    entry.identity.key = key;
    entry.identity.image_path = IdentityField::read(std::move(path));
    mark_changed(entry);
    entry.refreshed_at = now_ns;
    mark_used(entry);
    evict();
    return true;
}

std::vector<ProcessIdentity> ProcessIdentityCache::identities() const {
    std::vector<ProcessIdentity> result;
    identities(result);
    return result;
}

void ProcessIdentityCache::identities(std::vector<ProcessIdentity>& into) const {
    std::lock_guard lock(mutex_);
    // Assigned element by element, so that the texts reuse the storage `into` holds.
    into.resize(exited_.size() + entries_.size());
    auto next = std::copy(exited_.begin(), exited_.end(), into.begin());
    for (const auto& [pid, entry] : entries_) {
        *next++ = entry.identity;
    }
}

bool ProcessIdentityCache::is_fresh(const IdentityCacheEntry& entry, std::int64_t now_ns) const noexcept {
    constexpr std::int64_t ns_per_ms = 1'000'000;
    // Saturates so that even an enormous time-to-live cannot overflow.
    const std::int64_t ttl_ns = ttl_ms_ > std::numeric_limits<std::int64_t>::max() / ns_per_ms
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : ttl_ms_ * ns_per_ms;
    return now_ns - entry.refreshed_at < ttl_ns;
}

void ProcessIdentityCache::mark_used(IdentityCacheEntry& entry) noexcept {
    entry.last_used = ++use_counter_;
}

void ProcessIdentityCache::mark_ended(IdentityCacheEntry& entry, std::uint64_t now_utc_100ns) noexcept {
    // The first time the end was noticed is the closest to the real end: later
    // observations never move it.
    if (!entry.identity.observed_exit_utc_100ns) {
        entry.identity.observed_exit_utc_100ns = now_utc_100ns;
        mark_changed(entry);
    }
}

void ProcessIdentityCache::mark_changed(IdentityCacheEntry& entry) noexcept {
    entry.revision = ++revision_counter_;
}

void ProcessIdentityCache::retire_if_reused(IdentityCacheEntry& entry, const ProcessIdentity& successor,
                                            std::uint64_t now_utc_100ns) {
    if (entry.identity.key && successor.key && *entry.identity.key != *successor.key) {
        mark_ended(entry, now_utc_100ns);
        exited_.push_back(entry.identity);
    }
}

void ProcessIdentityCache::evict() {
    while (entries_.size() + exited_.size() > capacity_ && !exited_.empty()) {
        exited_.pop_front();
    }
    if (entries_.size() <= capacity_) {
        return;
    }
    // Every use takes a new counter value, so the least recently used entries are
    // exactly the ones with the smallest values; finding all of them in one pass
    // keeps a large snapshot over capacity from costing one scan per removal.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_use;
    by_use.reserve(entries_.size());
    for (const auto& [pid, entry] : entries_) {
        by_use.emplace_back(entry.last_used, pid);
    }
    const auto excess = static_cast<std::ptrdiff_t>(entries_.size() - capacity_);
    std::nth_element(by_use.begin(), by_use.begin() + excess, by_use.end());
    for (auto it = by_use.begin(); it != by_use.begin() + excess; ++it) {
        entries_.erase(it->second);
    }
}

}  // namespace vantrel
