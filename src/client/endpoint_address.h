// A remote endpoint's address without its port: the text key that names it, and a set that
// counts the distinct addresses each row reaches without building that text per flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "client/live_records.h"

namespace vantrel::client {

// The family in decimal, ":", the address in hexadecimal as received, ":", the scope id in
// decimal: "4:c0a80001:0".
std::string endpoint_address_key(const EndpointRecord& endpoint);

// Which addresses each owner (a row, by its index) has reached. Two endpoints have equal
// keys exactly when family, address text and scope id are equal: the family ends at the
// first ":" and fixes the address length, so comparing the three fields is comparing the
// keys. The endpoints must outlive the set, which keeps views of their address texts.
// Owned by the one builder that fills it.
class EndpointAddressSet {
public:
    explicit EndpointAddressSet(std::size_t expected_entries);

    // True when `owner` had not reached this address before.
    bool insert(std::size_t owner, const EndpointRecord& endpoint);

private:
    struct Entry {
        std::size_t owner;
        std::uint8_t family;
        std::string_view address_hex;
        std::uint32_t scope_id;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct EntryHash {
        std::size_t operator()(const Entry& entry) const noexcept;
    };

    std::unordered_set<Entry, EntryHash> entries_;
};

}  // namespace vantrel::client
