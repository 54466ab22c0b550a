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

bool EndpointAddressSet::insert(std::size_t owner, const EndpointRecord& endpoint) {
    return entries_.try_emplace({owner, &endpoint}, true).second;
}

std::size_t EndpointAddressSet::EntryHash::operator()(const Entry& entry) const noexcept {
    StableHash hash;
    hash.add(entry.owner);
    hash.add(entry.endpoint->family);
    hash.add_bytes(entry.endpoint->addressHex);
    hash.add(entry.endpoint->scopeId);
    return static_cast<std::size_t>(hash.value());
}

}  // namespace vantrel::client
