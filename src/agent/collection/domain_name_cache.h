// Keeps the domain names attached to recent connections, so that the events of a busy
// connection do not each ask the DNS store again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/collection/dns_name_store.h"
#include "agent/collection/network_event.h"
#include "agent/collection/open_hash_map.h"

namespace vantrel {

inline constexpr std::size_t max_cached_domain_lists = 16384;

// The lists the DNS store attached, by process id and remote address, for the process
// instance last seen there. A list is given again while the store has not changed, the
// instance is the same and the event's time lies where the same answers qualify; each list the store fills gets a new id, so equal ids mean equal
// names. Events that carry names of their own are not cached.
//
// Owned by the event pipeline's worker; not thread-safe. The store is read only in
// `refill`, under whatever lock guards it.
class DomainNameCache {
public:
    // The list kept for the event, or null when the store must be asked. Lasts until
    // the next refill.
    const DomainNameList* find(const NetworkEvent& event, std::uint64_t store_generation) noexcept;

    // Attaches the event's names from the store and keeps them. Lasts until the next
    // refill.
    const DomainNameList& refill(const NetworkEvent& event, DnsNameStore& store);

    // Starts loading the entry that finding the event's list reads; the event's process
    // need not be identified yet.
    void prefetch(const NetworkEvent& event) const noexcept;

private:
    struct Key {
        std::uint32_t pid = 0;
        Endpoint remote;  // port 0: answers name addresses, not ports

        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Entry {
        DomainNameList list;
        std::uint64_t start_utc_100ns = 0;  // of the process instance the list was made for
        std::uint64_t store_generation = 0;
    };

    static Key key_of(const NetworkEvent& event) noexcept;

    OpenHashMap<Key, Entry, KeyHash> entries_;
    DomainNameList uncached_;  // for an event with names of its own; its id stays 0
    std::uint64_t last_id_ = 0;
};

}  // namespace vantrel
