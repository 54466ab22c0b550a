// A remote endpoint's address without its port: the text key that names it, and a set that
// counts the distinct addresses each row reaches without building that text per flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/position_table.h"
#include "client/live_records.h"

namespace vantrel::client {

// The family in decimal, ":", the address in hexadecimal as received, ":", the scope id in
// decimal: "4:c0a80001:0".
std::string endpoint_address_key(const EndpointRecord& endpoint);

// Which addresses each owner (a row, by its index) has reached. Two endpoints have equal
// keys exactly when family, address text and scope id are equal: the family ends at the
// first ":" and fixes the address length, so comparing the three fields is comparing the
// keys. The endpoints must outlive the set, which points at them.
// Owned by the one builder that fills it, on its stack (the index points into the set).
class EndpointAddressSet {
public:
    explicit EndpointAddressSet(std::size_t expected_entries);
    EndpointAddressSet(const EndpointAddressSet&) = delete;
    EndpointAddressSet& operator=(const EndpointAddressSet&) = delete;

    // Empties the set for about `expected_entries`, keeping its memory.
    void reset(std::size_t expected_entries);

    // True when `owner` had not reached this address before.
    bool insert(std::size_t owner, const EndpointRecord& endpoint);

private:
    struct Entry {
        std::size_t owner = 0;
        const EndpointRecord* endpoint = nullptr;  // only its family, address and scope id count
    };

    static std::uint64_t hash_of(const Entry& entry) noexcept;

    struct HashOfPosition {
        const std::vector<Entry>* entries;  // not owned: the set's own
        std::uint64_t operator()(std::uint32_t position) const noexcept { return hash_of((*entries)[position]); }
    };

    std::vector<Entry> entries_;  // in the order they were first inserted
    PositionTable<HashOfPosition> index_;
};

}  // namespace vantrel::client
