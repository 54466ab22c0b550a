// Remembers which names each process resolved to which address.
#include "agent/collection/dns_name_store.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "agent/collection/reducer_hash.h"

namespace vantrel {

std::size_t DnsNameKeyHash::operator()(const DnsNameKey& key) const noexcept {
    return static_cast<std::size_t>(mix_endpoint_hash(key.pid, key.address));
}

void DnsNameStore::add(DnsResolutionEvent event) {
    if (event.pid == 0 || event.query_name.empty() || event.addresses.empty()) {
        return;
    }
    expire_before(event.utc_time_100ns);
    for (Endpoint address : event.addresses) {
        address.port = 0;
        // Linked once it is in the list, so that a failure to index it cannot leave the
        // index naming a number the next entry, of another key, would take.
        const std::uint64_t added =
            entries_.push_back(DnsNameEntry{event.pid, event.utc_time_100ns, address, event.query_name});
        const DnsNameKey key{event.pid, address};
        const auto [newest, created] = newest_.try_emplace(key, added);
        if (!created) {
            entries_[added].older = std::exchange(*newest, added);
        }
        record_change(key);
    }
    while (entries_.size() > max_dns_entries) {
        drop_oldest();
    }
}

void DomainNameList::clear() noexcept {
    size_ = 0;
    held_from_ = std::numeric_limits<std::int64_t>::min();
    held_until_ = std::numeric_limits<std::int64_t>::max();
    id_ = 0;
}

void DomainNameList::hold_only_between(std::int64_t from_utc_100ns, std::int64_t until_utc_100ns) noexcept {
    held_from_ = std::max(held_from_, from_utc_100ns);
    held_until_ = std::min(held_until_, until_utc_100ns);
}

void DomainNameList::add(const std::wstring& name) {
    const std::span<const std::wstring> listed = names();
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
        return;
    }
    if (size_ == names_.size()) {
        names_.push_back(name);
    } else {
        names_[size_] = name;
    }
    ++size_;
}

void DnsNameStore::attach(const NetworkEvent& event, DomainNameList& domains) {
    domains.clear();
    for (const std::wstring& name : event.domains) {
        domains.add(name);
    }
    if (event.process.pid == 0) {
        return;
    }
    const std::int64_t time = event.utc_time_100ns;
    expire_before(time);
    Endpoint remote = event.remote;
    remote.port = 0;
    const std::uint64_t* newest = newest_.find(DnsNameKey{event.process.pid, remote});
    if (newest == nullptr) {
        return;
    }
    const auto created = static_cast<std::int64_t>(event.process.start_utc_100ns);
    // Newest first; the chain ends at an entry that was already dropped. An entry of the
    // process qualifies for event times from its lead before the answer to its lifetime
    // after it; the list holds while each entry read stays on the same side of that span.
    for (std::uint64_t number = *newest; entries_.holds(number); number = entries_[number].older) {
        const DnsNameEntry& entry = entries_[number];
        if (created != 0 && entry.utc_time_100ns < created) {
            continue;  // an answer to an earlier process with the same id
        }
        const std::int64_t first = entry.utc_time_100ns - dns_answer_lead_100ns;
        const std::int64_t last = entry.utc_time_100ns + dns_entry_lifetime_100ns;
        if (time < first) {
            domains.hold_only_between(std::numeric_limits<std::int64_t>::min(), first - 1);
            continue;
        }
        if (time > last) {
            domains.hold_only_between(last + 1, std::numeric_limits<std::int64_t>::max());
            continue;
        }
        domains.hold_only_between(first, last);
        domains.add(entry.query_name);
        if (domains.size() >= max_attached_domains) {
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
    const DnsNameKey key{oldest.pid, oldest.address};
    if (const std::uint64_t* newest = newest_.find(key); newest != nullptr && *newest == entries_.first_number()) {
        newest_.erase(key);
    }
    entries_.pop_front();
    record_change(key);
}

void DnsNameStore::record_change(const DnsNameKey& key) {
    if (changes_overflowed_) {
        return;
    }
    if (changed_keys_.size() >= max_recorded_dns_changes) {
        changes_overflowed_ = true;
        changed_keys_.clear();
        return;
    }
    changed_keys_.push_back(key);
}

bool DnsNameStore::take_changed_keys(std::vector<DnsNameKey>& into) {
    into.clear();
    into.swap(changed_keys_);
    return !std::exchange(changes_overflowed_, false);
}

}  // namespace vantrel
