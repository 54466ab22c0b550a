// Keeps the domain names attached to recent connections, so that the events of a busy
// connection do not each ask the DNS store again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agent/collection/dns_name_store.h"
#include "agent/collection/network_event.h"
#include "base/open_hash_map.h"

namespace vantrel {

inline constexpr std::size_t max_cached_domain_lists = 16384;

// The lists the DNS store attached, by process id and remote address, for the process
// instance last seen there. A list is given again until the store's entries of its key
// change, the instance differs or the event's time leaves the span in which the same
// answers qualify; each list the store fills gets a new id, so equal ids mean equal
// names. Events that carry names of their own are not cached.
//
// Owned by the event pipeline's worker and used under the lock that guards the store;
// only the worker changes it, so a list it gave lasts until the worker's next call.
class DomainNameCache {
public:
    // The names for the event: the list kept for its process and address while it still
    // holds, else the one the store attaches now, which is kept from then on.
    const DomainNameList& attach(const NetworkEvent& event, DnsNameStore& store);

    // Starts loading the entry that finding the event's list reads; the event's process
    // need not be identified yet. Needs no lock, since only the worker changes the cache.
    void prefetch(const NetworkEvent& event) const noexcept;

private:
    struct Entry {
        DomainNameList list;
        std::uint64_t start_utc_100ns = 0;  // of the process instance the list was made for
    };

    static DnsNameKey key_of(const NetworkEvent& event) noexcept;
    void forget_changed(DnsNameStore& store);
    const DomainNameList* find(const NetworkEvent& event) const noexcept;

    OpenHashMap<DnsNameKey, Entry, DnsNameKeyHash> entries_;
    std::vector<DnsNameKey> changed_;  // reused for every take of the store's changes
    DomainNameList uncached_;          // for an event with names of its own; its id stays 0
    std::uint64_t last_id_ = 0;
};

}  // namespace vantrel
