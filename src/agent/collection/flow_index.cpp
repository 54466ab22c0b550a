#include "agent/collection/flow_index.h"

#include <algorithm>
#include <bit>

#include "agent/collection/reducer_hash.h"
#include "base/prefetch.h"

namespace vantrel {
namespace {

constexpr std::size_t initial_entries = 1024;

}  // namespace

FlowKey flow_key(const NetworkFlow& flow) noexcept {
    return {flow.process.pid, flow.process.start_utc_100ns, flow.local, flow.remote, flow.protocol};
}

FlowKey flow_key(const NetworkEvent& event) noexcept {
    return {event.process.pid, event.process.start_utc_100ns, event.local, event.remote, event.protocol};
}

std::uint64_t flow_key_hash(const FlowKey& key) noexcept {
    std::uint64_t hash = mix_hash(0, key.pid | (std::uint64_t{key.protocol} << 32));
    hash = mix_endpoint_hash(hash, key.local);
    hash = mix_endpoint_hash(hash, key.remote);
    return hash == 0 ? 1 : hash;
}

FlowIndex::FlowIndex() : entries_(initial_entries) {}

std::size_t FlowIndex::probe(const FlowKey& key, std::uint64_t hash,
                             const std::vector<NetworkFlow>& flows) const noexcept {
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Entry& entry = entries_[at];
        if (entry.hash == 0 || (entry.hash == hash && flow_key(flows[entry.slots.newest]) == key)) {
            return at;
        }
    }
}

FlowSlots* FlowIndex::find(const FlowKey& key, std::uint64_t hash, const std::vector<NetworkFlow>& flows) noexcept {
    Entry& entry = entries_[probe(key, hash, flows)];
    return entry.hash == 0 ? nullptr : &entry.slots;
}

FlowSlots& FlowIndex::find_or_add(const FlowKey& key, std::uint64_t hash, const std::vector<NetworkFlow>& flows) {
    if ((used_ + 1) * 2 > entries_.size()) {
        grow();
    }
    Entry& entry = entries_[probe(key, hash, flows)];
    if (entry.hash == 0) {
        entry.hash = hash;
        ++used_;
    }
    return entry.slots;
}

void FlowIndex::grow() {
    std::vector<Entry> previous(entries_.size() * 2);
    previous.swap(entries_);
    const std::size_t mask = entries_.size() - 1;
    for (const Entry& entry : previous) {
        if (entry.hash == 0) {
            continue;
        }
        std::size_t at = entry.hash & mask;
        while (entries_[at].hash != 0) {
            at = (at + 1) & mask;
        }
        entries_[at] = entry;
    }
}

void FlowIndex::prefetch(std::uint64_t hash) const noexcept {
    prefetch_object(entries_[hash & (entries_.size() - 1)]);
}

std::uint32_t FlowIndex::likely_newest(std::uint64_t hash) const noexcept {
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t at = hash & mask; entries_[at].hash != 0; at = (at + 1) & mask) {
        if (entries_[at].hash == hash) {
            return entries_[at].slots.newest;
        }
    }
    return FlowSlots::none;
}

void FlowIndex::reset(std::size_t expected_keys) {
    entries_.assign(std::max(initial_entries, std::bit_ceil(expected_keys * 2)), Entry{});
    used_ = 0;
}

}  // namespace vantrel
