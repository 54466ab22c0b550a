// Keeps the domain names attached to recent connections.
#include "agent/collection/domain_name_cache.h"

namespace vantrel {

DnsNameKey DomainNameCache::key_of(const NetworkEvent& event) noexcept {
    DnsNameKey key{event.process.pid, event.remote};
    key.address.port = 0;
    return key;
}

void DomainNameCache::forget_changed(DnsNameStore& store) {
    if (!store.has_changes()) {
        return;
    }
    if (!store.take_changed_keys(changed_)) {
        entries_ = {};
        return;
    }
    for (const DnsNameKey& key : changed_) {
        entries_.erase(key);
    }
}

const DomainNameList* DomainNameCache::find(const NetworkEvent& event) const noexcept {
    const Entry* entry = entries_.find(key_of(event));
    if (entry == nullptr || entry->start_utc_100ns != event.process.start_utc_100ns ||
        !entry->list.holds_at(event.utc_time_100ns)) {
        return nullptr;
    }
    return &entry->list;
}

void DomainNameCache::prefetch(const NetworkEvent& event) const noexcept {
    entries_.prefetch(key_of(event));
}

const DomainNameList& DomainNameCache::attach(const NetworkEvent& event, DnsNameStore& store) {
    if (!event.domains.empty()) {
        store.attach(event, uncached_);
        return uncached_;
    }
    forget_changed(store);
    if (const DomainNameList* kept = find(event)) {
        return *kept;
    }
    const DnsNameKey key = key_of(event);
    if (entries_.size() >= max_cached_domain_lists && entries_.find(key) == nullptr) {
        entries_ = {};  // a burst of new connections: start again rather than track which are cold
    }
    Entry& entry = *entries_.try_emplace(key, Entry{}).first;
    store.attach(event, entry.list);
    entry.start_utc_100ns = event.process.start_utc_100ns;
    entry.list.set_id(++last_id_);
    return entry.list;
}

}  // namespace vantrel
