// The flow reducer's index from a conversation's key to its open flow and its newest flow.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/collection/network_event.h"

namespace vantrel {

// What identifies one conversation. Ordered by process id, creation time, local
// endpoint, remote endpoint, protocol.
struct FlowKey {
    std::uint32_t pid = 0;
    std::uint64_t start_utc_100ns = 0;
    Endpoint local;
    Endpoint remote;
    std::uint8_t protocol = 0;

    friend bool operator==(const FlowKey&, const FlowKey&) = default;
    friend std::strong_ordering operator<=>(const FlowKey&, const FlowKey&) = default;
};

FlowKey flow_key(const NetworkFlow& flow) noexcept;
FlowKey flow_key(const NetworkEvent& event) noexcept;
// Never 0. The creation time is left out, so that the slot of an event is known before
// its process is identified; instances with the same id and endpoints share a probe run.
std::uint64_t flow_key_hash(const FlowKey& key) noexcept;

struct ApplicationRecords;

// Positions in the reducer's flow list under one key.
struct FlowSlots {
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    std::uint32_t open = none;                       // the open flow
    std::uint32_t newest = none;                     // the newest flow, open or closed; older ones chain back from it
    ApplicationRecords* open_application = nullptr;  // not owned: the records of the open flow's key
    std::uint64_t open_domains = 0;                  // id of the domain list last merged into the open flow
};

// Open addressing over compact entries of a key's hash and its slots. The key itself
// is not stored: an entry is confirmed against its newest flow, which the reducer
// reads next anyway, so a lookup costs one probe run and no further memory. Entries
// are only added, never removed, until the index is reset for a rebuild.
//
// Owned by the flow reducer; not thread-safe.
class FlowIndex {
public:
    FlowIndex();

    // The slots of the key, or null. `flows` is the list the positions refer to.
    FlowSlots* find(const FlowKey& key, std::uint64_t hash, const std::vector<NetworkFlow>& flows) noexcept;

    // The slots of the key, added empty when absent; the caller then sets `newest`
    // before the next lookup, since entries are confirmed through it.
    FlowSlots& find_or_add(const FlowKey& key, std::uint64_t hash, const std::vector<NetworkFlow>& flows);

    template <typename Visit>
    void for_each(Visit visit) {
        for (Entry& entry : entries_) {
            if (entry.hash != 0) {
                visit(entry.slots);
            }
        }
    }

    // Starts loading the entry where a lookup of `hash` begins.
    void prefetch(std::uint64_t hash) const noexcept;
    // The newest position of the first entry with that hash, unconfirmed, or none: a
    // guess at the flow a lookup will confirm, for starting to load it.
    std::uint32_t likely_newest(std::uint64_t hash) const noexcept;

    // Empties the index, sized for the number of keys about to be added.
    void reset(std::size_t expected_keys);

private:
    struct Entry {
        std::uint64_t hash = 0;  // 0 marks an empty entry
        FlowSlots slots;
    };

    std::size_t probe(const FlowKey& key, std::uint64_t hash, const std::vector<NetworkFlow>& flows) const noexcept;
    void grow();

    std::vector<Entry> entries_;  // a power of two, at most half used
    std::size_t used_ = 0;
};

}  // namespace vantrel
