// Remembers which names each process resolved to which address.
#include "agent/collection/dns_name_store.h"

#include <algorithm>

namespace vantrel {

void DnsNameStore::add(DnsResolutionEvent event) {
    if (event.pid == 0 || event.query_name.empty() || event.addresses.empty()) {
        return;
    }
    expire_before(event.utc_time_100ns);
    for (Endpoint address : event.addresses) {
        address.port = 0;
        index_[Key{event.pid, address}].push_back(first_number_ + entries_.size());
        entries_.push_back(DnsNameEntry{event.pid, event.utc_time_100ns, address, event.query_name});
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
    const auto found = index_.find(Key{event.process.pid, remote});
    if (found == index_.end()) {
        return;
    }
    const auto created = static_cast<std::int64_t>(event.process.start_utc_100ns);
    for (auto number = found->second.rbegin(); number != found->second.rend(); ++number) {
        const DnsNameEntry& entry = entries_[*number - first_number_];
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

void DnsNameStore::drop_oldest() {
    const DnsNameEntry& oldest = entries_.front();
    const auto key = index_.find(Key{oldest.pid, oldest.address});
    key->second.pop_front();
    if (key->second.empty()) {
        index_.erase(key);
    }
    entries_.pop_front();
    ++first_number_;
}

}  // namespace vantrel
