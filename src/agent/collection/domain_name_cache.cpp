// Keeps the domain names attached to recent connections.
#include "agent/collection/domain_name_cache.h"

#include "agent/collection/reducer_hash.h"

namespace vantrel {

std::size_t DomainNameCache::KeyHash::operator()(const Key& key) const noexcept {
    return static_cast<std::size_t>(mix_endpoint_hash(key.pid, key.remote));
}

DomainNameCache::Key DomainNameCache::key_of(const NetworkEvent& event) noexcept {
    Key key{event.process.pid, event.remote};
    key.remote.port = 0;
    return key;
}

const DomainNameList* DomainNameCache::find(const NetworkEvent& event, std::uint64_t store_generation) noexcept {
    if (!event.domains.empty()) {
        return nullptr;
    }
    const Entry* entry = entries_.find(key_of(event));
    if (entry == nullptr || entry->store_generation != store_generation ||
        entry->start_utc_100ns != event.process.start_utc_100ns || !entry->list.holds_at(event.utc_time_100ns)) {
        return nullptr;
    }
    return &entry->list;
}

void DomainNameCache::prefetch(const NetworkEvent& event) const noexcept {
    entries_.prefetch(key_of(event));
}

const DomainNameList& DomainNameCache::refill(const NetworkEvent& event, DnsNameStore& store) {
    if (!event.domains.empty()) {
        store.attach(event, uncached_);
        return uncached_;
    }
    const Key key = key_of(event);
    if (entries_.size() >= max_cached_domain_lists && entries_.find(key) == nullptr) {
        entries_ = {};  // a burst of new connections: start again rather than track which are cold
    }
    Entry& entry = *entries_.try_emplace(key, Entry{}).first;
    store.attach(event, entry.list);
    entry.start_utc_100ns = event.process.start_utc_100ns;
    entry.store_generation = store.generation();
    entry.list.set_id(++last_id_);
    return entry.list;
}

}  // namespace vantrel
