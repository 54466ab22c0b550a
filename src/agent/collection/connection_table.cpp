#include "agent/collection/connection_table.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <type_traits>

namespace vantrel {
namespace {

// Reads of a table that answer it grew since its size was given, before the read fails.
constexpr int table_read_attempts = 4;

// The buffer of one table, aligned for its rows. Programs open connections all the time,
// so a table often grows between its size and its read: the system then answers with
// the size it needs now, and the read is made again with that size.
std::vector<DWORD> read_table(const ExtendedTableFunction& read, std::uint32_t family) {
    std::uint32_t size = 0;
    if (read(nullptr, &size, family) != ERROR_INSUFFICIENT_BUFFER) {
        throw std::runtime_error("Unable to determine IP Helper table size");
    }
    for (int attempt = 1;; ++attempt) {
        std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
        const std::uint32_t result = read(buffer.data(), &size, family);
        if (result == NO_ERROR) {
            return buffer;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER || attempt == table_read_attempts) {
            throw std::runtime_error("Unable to read IP Helper table");
        }
    }
}

// The rows of a table whose count the system wrote in front of them; a count that would
// run past the buffer is a failed read, never a read beyond it.
template <typename Table>
auto table_rows(const std::vector<DWORD>& buffer) {
    const std::size_t bytes = buffer.size() * sizeof(DWORD);
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    using Row = std::remove_cvref_t<decltype(table->table[0])>;
    if (bytes < offsetof(Table, table) || table->dwNumEntries > (bytes - offsetof(Table, table)) / sizeof(Row)) {
        throw std::runtime_error("Unable to read IP Helper table");
    }
    return std::vector<Row>(table->table, table->table + table->dwNumEntries);
}

std::uint16_t host_port(DWORD network_port) {
    return ntohs(static_cast<u_short>(network_port));
}

ConnectionEndpointText ipv4_text(DWORD address, DWORD port) {
    IN_ADDR in{};
    in.S_un.S_addr = address;
    wchar_t text[22]{};
    if (InetNtopW(AF_INET, &in, text, std::size(text)) == nullptr) {
        throw std::runtime_error("InetNtopW failed for IPv4 address");
    }
    return {text, host_port(port), 0};
}

ConnectionEndpointText ipv6_text(const UCHAR (&address)[16], DWORD scope_id, DWORD port) {
    IN6_ADDR in{};
    std::copy(std::begin(address), std::end(address), in.u.Byte);
    wchar_t text[65]{};
    if (InetNtopW(AF_INET6, &in, text, std::size(text)) == nullptr) {
        throw std::runtime_error("InetNtopW failed for IPv6 address");
    }
    std::wstring address_text = text;
    if (scope_id != 0) {
        address_text += L"%" + std::to_wstring(scope_id);
    }
    return {std::move(address_text), host_port(port), scope_id};
}

ConnectionRow tcp_row(std::uint8_t family, ConnectionEndpointText local, ConnectionEndpointText remote, DWORD pid,
                      DWORD state) {
    const auto tcp_state = static_cast<std::int32_t>(state);
    return {protocol_tcp, family, std::move(local), std::move(remote), pid, tcp_state, tcp_state != tcp_state_listen};
}

ConnectionRow udp_row(std::uint8_t family, ConnectionEndpointText local, DWORD pid) {
    return {protocol_udp, family, std::move(local), {}, pid, 0, false};
}

}  // namespace

IpHelperConnectionTableReader::IpHelperConnectionTableReader()
    : IpHelperConnectionTableReader(
          [](void* table, std::uint32_t* size, std::uint32_t family) -> std::uint32_t {
              DWORD length = *size;
              const DWORD result = GetExtendedTcpTable(table, &length, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
              *size = length;
              return result;
          },
          [](void* table, std::uint32_t* size, std::uint32_t family) -> std::uint32_t {
              DWORD length = *size;
              const DWORD result = GetExtendedUdpTable(table, &length, FALSE, family, UDP_TABLE_OWNER_PID, 0);
              *size = length;
              return result;
          }) {}

IpHelperConnectionTableReader::IpHelperConnectionTableReader(ExtendedTableFunction tcp, ExtendedTableFunction udp)
    : tcp_(std::move(tcp)), udp_(std::move(udp)) {}

std::vector<ConnectionRow> IpHelperConnectionTableReader::read_all() {
    std::vector<ConnectionRow> rows;
    for (const auto& row : table_rows<MIB_TCPTABLE_OWNER_PID>(read_table(tcp_, AF_INET))) {
        rows.push_back(tcp_row(4, ipv4_text(row.dwLocalAddr, row.dwLocalPort),
                               ipv4_text(row.dwRemoteAddr, row.dwRemotePort), row.dwOwningPid, row.dwState));
    }
    for (const auto& row : table_rows<MIB_TCP6TABLE_OWNER_PID>(read_table(tcp_, AF_INET6))) {
        rows.push_back(tcp_row(6, ipv6_text(row.ucLocalAddr, row.dwLocalScopeId, row.dwLocalPort),
                               ipv6_text(row.ucRemoteAddr, row.dwRemoteScopeId, row.dwRemotePort), row.dwOwningPid,
                               row.dwState));
    }
    for (const auto& row : table_rows<MIB_UDPTABLE_OWNER_PID>(read_table(udp_, AF_INET))) {
        rows.push_back(udp_row(4, ipv4_text(row.dwLocalAddr, row.dwLocalPort), row.dwOwningPid));
    }
    for (const auto& row : table_rows<MIB_UDP6TABLE_OWNER_PID>(read_table(udp_, AF_INET6))) {
        rows.push_back(udp_row(6, ipv6_text(row.ucLocalAddr, row.dwLocalScopeId, row.dwLocalPort), row.dwOwningPid));
    }
    return rows;
}

ConnectionTableReader& system_connection_table_reader() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static IpHelperConnectionTableReader* const reader = new IpHelperConnectionTableReader;
    return *reader;
}

Endpoint endpoint_from_text(const ConnectionEndpointText& text, std::uint8_t family) {
    const std::wstring address = text.address_text.substr(0, text.address_text.find(L'%'));
    Endpoint endpoint;
    endpoint.family = family;
    if (InetPtonW(family == 4 ? AF_INET : AF_INET6, address.c_str(), endpoint.address.data()) != 1) {
        endpoint.address.fill(0);
    }
    endpoint.scope_id = text.scope_id;
    endpoint.port = text.port;
    return endpoint;
}

}  // namespace vantrel
