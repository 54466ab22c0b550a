// Sums the rows of a top list per remote endpoint and hands the endpoints out busiest first,
// in the order SQLite gives the groups of the plain top-list statement.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vantrel {

// The order value SQLite gives "sent+received" of two 64-bit integers: their exact sum, or,
// past the 64-bit range, the sum of the two as real numbers. Compared exactly, as SQLite
// compares integers with real numbers.
long double traffic_order_value(std::int64_t sent, std::int64_t received) noexcept;

struct EndpointTotals {
    std::int64_t remote_endpoint_id = 0;
    std::int64_t flows = 0;
    std::int64_t bytes_sent = 0;
    std::int64_t bytes_received = 0;

    friend bool operator==(const EndpointTotals&, const EndpointTotals&) = default;
};

// Plain data, owned by the one query that fills it. Sums wrap around past the 64-bit range as
// the rollups' sums do.
class EndpointTally {
public:
    void add(const EndpointTotals& row);

    // The busiest endpoint not handed out yet: the most traffic, then the most flows, then
    // the lowest id. None once every endpoint is out; adding after the first call is not
    // allowed.
    std::optional<EndpointTotals> take_busiest();

private:
    std::unordered_map<std::int64_t, std::size_t> index_;  // endpoint id to its place in totals_
    std::vector<EndpointTotals> totals_;                   // a heap once the first is taken
    bool taking_ = false;
};

}  // namespace vantrel
