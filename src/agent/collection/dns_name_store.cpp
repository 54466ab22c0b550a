// Remembers which names each process resolved to which address.
#include "agent/collection/dns_name_store.h"

#include <algorithm>

#include "agent/collection/reducer_hash.h"

namespace vantrel {

std::size_t DnsNameStore::KeyHash::operator()(const Key& key) const noexcept {
    return static_cast<std::size_t>(mix_endpoint_hash(key.first, key.second));
}

void DnsNameStore::add(DnsResolutionEvent event) {
    if (event.pid == 0 || event.query_name.empty() || event.addresses.empty()) {
        return;
    }
    expire_before(event.utc_time_100ns);
    for (Endpoint address : event.addresses) {
        address.port = 0;
        DnsNameEntry entry{event.pid, event.utc_time_100ns, address, event.query_name};
        const auto [newest, created] = newest_.try_emplace(Key{event.pid, address}, entries_.end_number());
        if (!created) {
            entry.older = newest->second;
            newest->second = entries_.end_number();
        }
        entries_.push_back(std::move(entry));
    }
    while (entries_.size() > max_dns_entries) {
        drop_oldest();
    }
}

void DnsNameStore::attach(NetworkEvent& event) {
    if (event.process.pid == 0) {
        return;
    }
    const std::int64_t time = event.utc_time_100ns;
    expire_before(time);
    Endpoint remote = event.remote;
    remote.port = 0;
    const auto found = newest_.find(Key{event.process.pid, remote});
    if (found == newest_.end()) {
        return;
    }
    const auto created = static_cast<std::int64_t>(event.process.start_utc_100ns);
    // Newest first; the chain ends at an entry that was already dropped.
    for (std::uint64_t number = found->second; entries_.holds(number); number = entries_[number].older) {
        const DnsNameEntry& entry = entries_[number];
        const bool qualifies = entry.utc_time_100ns <= time + dns_answer_lead_100ns &&
                               time <= entry.utc_time_100ns + dns_entry_lifetime_100ns &&
                               (created == 0 || entry.utc_time_100ns >= created);
        if (!qualifies) {
            continue;
        }
        if (std::find(event.domains.begin(), event.domains.end(), entry.query_name) == event.domains.end()) {
            event.domains.push_back(entry.query_name);
        }
        if (event.domains.size() >= max_attached_domains) {
            return;
        }
    }
}

void DnsNameStore::expire_before(std::int64_t utc_time_100ns) {
    while (!entries_.empty() && entries_.front().utc_time_100ns + dns_entry_lifetime_100ns < utc_time_100ns) {
        drop_oldest();
    }
}

// The oldest entry is also the oldest of its key: when it is the key's newest as well,
// the key has no other entry left.
void DnsNameStore::drop_oldest() {
    const DnsNameEntry& oldest = entries_.front();
    if (const auto key = newest_.find(Key{oldest.pid, oldest.address}); key->second == entries_.first_number()) {
        newest_.erase(key);
    }
    entries_.pop_front();
}

}  // namespace vantrel
