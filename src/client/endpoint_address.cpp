// Endpoint address keys and the per-row set of distinct addresses.
#include "client/endpoint_address.h"

#include "base/stable_hash.h"

namespace vantrel::client {

std::string endpoint_address_key(const EndpointRecord& endpoint) {
    std::string key = std::to_string(endpoint.family);
    key.push_back(':');
    key.append(endpoint.addressHex);
    key.push_back(':');
    key.append(std::to_string(endpoint.scopeId));
    return key;
}

EndpointAddressSet::EndpointAddressSet(std::size_t expected_entries)
    : index_(expected_entries, HashOfPosition{&entries_}) {
    entries_.reserve(expected_entries);
}

void EndpointAddressSet::reset(std::size_t expected_entries) {
    entries_.clear();
    entries_.reserve(expected_entries);
    index_.reset(expected_entries);
}

bool EndpointAddressSet::insert(std::size_t owner, const EndpointRecord& endpoint) {
    const Entry entry{owner, &endpoint};
    const auto matches = [this, &entry](std::uint32_t position) {
        const Entry& stored = entries_[position];
        return stored.owner == entry.owner && stored.endpoint->family == entry.endpoint->family &&
               stored.endpoint->scopeId == entry.endpoint->scopeId &&
               stored.endpoint->addressHex == entry.endpoint->addressHex;
    };
    const bool added = index_.insert(hash_of(entry), static_cast<std::uint32_t>(entries_.size()), matches).second;
    if (added) {
        entries_.push_back(entry);
    }
    return added;
}

std::uint64_t EndpointAddressSet::hash_of(const Entry& entry) noexcept {
    StableHash hash;
    hash.add(entry.owner);
    hash.add(entry.endpoint->family);
    hash.add_bytes(entry.endpoint->addressHex);
    hash.add(entry.endpoint->scopeId);
    return hash.value();
}

}  // namespace vantrel::client
