// The top list's sums per endpoint and their order.
#include "agent/store/rows/endpoint_tally.h"

#include <algorithm>
#include <limits>

namespace vantrel {
namespace {

static_assert(std::numeric_limits<long double>::digits >= 64, "every 64-bit integer must compare exactly");

std::int64_t wrapping_sum(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Whether `a` comes after `b` in the list: a heap built on it holds the busiest on top.
bool less_busy(const EndpointTotals& a, const EndpointTotals& b) noexcept {
    const long double a_traffic = traffic_order_value(a.bytes_sent, a.bytes_received);
    const long double b_traffic = traffic_order_value(b.bytes_sent, b.bytes_received);
    if (a_traffic != b_traffic) {
        return a_traffic < b_traffic;
    }
    if (a.flows != b.flows) {
        return a.flows < b.flows;
    }
    return a.remote_endpoint_id > b.remote_endpoint_id;
}

}  // namespace

long double traffic_order_value(std::int64_t sent, std::int64_t received) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(sent, received, &sum)) {
        return static_cast<double>(sent) + static_cast<double>(received);
    }
    return static_cast<long double>(sum);
}

void EndpointTally::add(const EndpointTotals& row) {
    const auto [place, added] = index_.try_emplace(row.remote_endpoint_id, totals_.size());
    if (added) {
        totals_.push_back(row);
        return;
    }
    EndpointTotals& totals = totals_[place->second];
    totals.flows = wrapping_sum(totals.flows, row.flows);
    totals.bytes_sent = wrapping_sum(totals.bytes_sent, row.bytes_sent);
    totals.bytes_received = wrapping_sum(totals.bytes_received, row.bytes_received);
}

std::optional<EndpointTotals> EndpointTally::take_busiest() {
    if (!taking_) {
        // A heap instead of a sort: a top list takes a few of many endpoints.
        std::make_heap(totals_.begin(), totals_.end(), less_busy);
        index_.clear();
        taking_ = true;
    }
    if (totals_.empty()) {
        return std::nullopt;
    }
    std::pop_heap(totals_.begin(), totals_.end(), less_busy);
    const EndpointTotals busiest = totals_.back();
    totals_.pop_back();
    return busiest;
}

}  // namespace vantrel
