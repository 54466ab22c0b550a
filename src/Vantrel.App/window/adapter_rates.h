// The adapters page's readings of the interface table turned into rows with receive and send
// rates: each interface's counters are kept by LUID to divide the octets of the next reading
// by the time between the two.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Vantrel.App/page_rows.h"
#include "client/network_interface_list.h"

namespace vantrel::ui {

// Owned by a page window; UI thread only.
class AdapterRateTracker {
public:
    // Two readings closer than this give rates 0 rather than a rate over a tiny interval.
    static constexpr std::int64_t shortest_interval_ns = 100'000'000;

    // One row per interface, in the given order. An interface's first reading, a reading
    // too soon after the previous one and a counter that went backwards give rate 0; every
    // reading becomes the interface's new base. `now` is steady-clock nanoseconds.
    std::vector<AdapterRow> update(std::vector<client::NetworkInterfaceInfo> interfaces, std::int64_t now);

private:
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        std::int64_t read_at = 0;  // steady-clock nanoseconds
    };
    // Never pruned: an interface that comes back with its LUID measures against its old entry.
    std::unordered_map<std::uint64_t, Counters> counters_;
};

}  // namespace vantrel::ui
