// The system's TCP and UDP endpoint tables with their owning processes, read as rows
// that keep addresses in text form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/collection/network_event.h"

namespace vantrel {

// One side of a table row.
struct ConnectionEndpointText {
    std::wstring address_text;   // InetNtop form; IPv6 adds "%" and the scope id when it is not 0
    std::uint16_t port = 0;      // host byte order
    std::uint32_t scope_id = 0;  // 0 for IPv4

    friend bool operator==(const ConnectionEndpointText&, const ConnectionEndpointText&) = default;
};

// One row of any of the four tables.
struct ConnectionRow {
    std::uint8_t protocol = protocol_tcp;  // 6 for the TCP tables, 17 for the UDP tables
    std::uint8_t family = 4;               // 4 or 6
    ConnectionEndpointText local;
    ConnectionEndpointText remote;  // empty text, port 0 and scope 0 in UDP rows
    std::uint32_t owning_pid = 0;
    std::int32_t state = 0;  // MIB_TCP_STATE numbering (2 is LISTEN); 0 in UDP rows
    bool connected = false;  // TCP rows not listening; never UDP rows

    friend bool operator==(const ConnectionRow&, const ConnectionRow&) = default;
};

inline constexpr std::int32_t tcp_state_listen = 2;

// Reads every endpoint of the machine. Throws std::runtime_error when any table cannot
// be read, and then returns nothing of the others.
class ConnectionTableReader {
public:
    virtual ~ConnectionTableReader() = default;
    // TCP over IPv4, TCP over IPv6, UDP over IPv4, UDP over IPv6, each in the system's order.
    virtual std::vector<ConnectionRow> read_all() = 0;
};

// The shape of GetExtendedTcpTable and GetExtendedUdpTable with the order flag, table
// class and reserved value fixed, so the buffer handling can be driven by a test.
using ExtendedTableFunction = std::function<std::uint32_t(void* table, std::uint32_t* size, std::uint32_t family)>;

// The IP Helper tables with owning process ids. Stateless: any thread may read.
class IpHelperConnectionTableReader final : public ConnectionTableReader {
public:
    IpHelperConnectionTableReader();  // the system's tables
    IpHelperConnectionTableReader(ExtendedTableFunction tcp, ExtendedTableFunction udp);

    std::vector<ConnectionRow> read_all() override;

private:
    ExtendedTableFunction tcp_;
    ExtendedTableFunction udp_;
};

// The one real reader, for collectors outside tests.
ConnectionTableReader& system_connection_table_reader();

// The endpoint a row's text names. Text after "%" is ignored (the scope id is its own
// field); text that does not parse gives an all-zero address.
Endpoint endpoint_from_text(const ConnectionEndpointText& text, std::uint8_t family);

}  // namespace vantrel
