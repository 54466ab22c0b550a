// A remote endpoint's address without its port: the text key that names it, and a set that
// counts the distinct addresses each row reaches without building that text per flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/open_hash_map.h"
#include "client/live_records.h"

namespace vantrel::client {

// The family in decimal, ":", the address in hexadecimal as received, ":", the scope id in
// decimal: "4:c0a80001:0".
std::string endpoint_address_key(const EndpointRecord& endpoint);

// Which addresses each owner (a row, by its index) has reached. Two endpoints have equal
// keys exactly when family, address text and scope id are equal: the family ends at the
// first ":" and fixes the address length, so comparing the three fields is comparing the
// keys. The endpoints must outlive the set, which points at them.
// Owned by the one builder that fills it.
class EndpointAddressSet {
public:
    explicit EndpointAddressSet(std::size_t expected_entries) { entries_.reserve(expected_entries); }

    // True when `owner` had not reached this address before.
    bool insert(std::size_t owner, const EndpointRecord& endpoint);

private:
    struct Entry {
        std::size_t owner = 0;
        const EndpointRecord* endpoint = nullptr;  // only its family, address and scope id count; never null in the set

        friend bool operator==(const Entry& left, const Entry& right) noexcept {
            return left.owner == right.owner && left.endpoint->family == right.endpoint->family &&
                   left.endpoint->scopeId == right.endpoint->scopeId &&
                   left.endpoint->addressHex == right.endpoint->addressHex;
        }
    };

    struct EntryHash {
        std::size_t operator()(const Entry& entry) const noexcept;
    };

    OpenHashMap<Entry, bool, EntryHash> entries_;  // the values are unused
};

}  // namespace vantrel::client
