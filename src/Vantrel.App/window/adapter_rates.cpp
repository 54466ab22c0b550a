// The adapters page's rates from two readings of the interface table.
#include "Vantrel.App/window/adapter_rates.h"

#include <utility>

namespace vantrel::ui {
namespace {

std::uint64_t rate(std::uint64_t now, std::uint64_t before, double seconds) {
    return now < before ? 0 : static_cast<std::uint64_t>(static_cast<double>(now - before) / seconds);
}

}  // namespace

std::vector<AdapterRow> AdapterRateTracker::update(std::vector<client::NetworkInterfaceInfo> interfaces,
                                                   std::int64_t now) {
    std::vector<AdapterRow> rows;
    rows.reserve(interfaces.size());
    for (client::NetworkInterfaceInfo& reading : interfaces) {
        AdapterRow row;
        const auto found = counters_.find(reading.luid);
        if (found != counters_.end()) {
            const std::int64_t elapsed = now - found->second.read_at;
            if (elapsed > shortest_interval_ns) {
                const double seconds = static_cast<double>(elapsed) / 1e9;
                row.receive_rate = rate(reading.bytes_received, found->second.received, seconds);
                row.send_rate = rate(reading.bytes_sent, found->second.sent, seconds);
            }
        }
        counters_[reading.luid] = {reading.bytes_received, reading.bytes_sent, now};
        row.luid = reading.luid;
        row.alias = std::move(reading.alias);
        row.description = std::move(reading.description);
        row.type = reading.type;
        row.oper_status = reading.oper_status;
        row.receive_link_speed = reading.link_speed;
        row.received_octets = reading.bytes_received;
        row.sent_octets = reading.bytes_sent;
        row.addresses = std::move(reading.addresses);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vantrel::ui
