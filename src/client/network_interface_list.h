// The computer's network interfaces with their traffic counters and unicast addresses,
// read straight from IP Helper for the desktop's adapters page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The IP Helper headers need the Winsock types first.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>

namespace vantrel::client {

// One row of the interface table; a plain value.
struct NetworkInterfaceInfo {
    std::uint64_t luid = 0;  // NET_LUID value
    std::wstring alias;
    std::wstring description;
    std::uint32_t type = 0;         // IFTYPE
    std::uint32_t oper_status = 0;  // IF_OPER_STATUS
    std::uint64_t link_speed = 0;   // receive link speed, bits per second
    std::uint64_t bytes_received = 0;
    std::uint64_t bytes_sent = 0;
    std::vector<std::wstring> addresses;  // unicast addresses as text, each once, in adapter order

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

// The IP Helper functions the list is read with, each with the parameters and result of
// the function it is named for; tests supply interface rows and adapter lists of their own.
class IpHelperApi {
public:
    virtual ~IpHelperApi() = default;

    virtual DWORD get_if_table2(MIB_IF_TABLE2** table) = 0;
    virtual void free_mib_table(void* memory) = 0;
    virtual ULONG get_adapters_addresses(ULONG family, ULONG flags, IP_ADAPTER_ADDRESSES* addresses, ULONG* size) = 0;
};

// The platform's functions. Stateless: any thread may use the one instance.
IpHelperApi& system_ip_helper_api();

// One entry per row of the interface table, in table order. Never fails: when the table
// cannot be read the list is empty, and when the addresses cannot be read every interface
// comes without addresses. The adapter list is read once, sized by a first call: when it
// grows between the two calls the addresses are left out, and the next call has them.
// No shared state: any thread may call it.
std::vector<NetworkInterfaceInfo> enumerate_network_interfaces(IpHelperApi& api);
std::vector<NetworkInterfaceInfo> enumerate_network_interfaces();  // the platform's functions

// The text of an IPv4 or IPv6 address ("fe80::1%12" for an IPv6 address with a scope);
// empty for an absent address, another family or one too short for its family.
std::wstring socket_address_text(const SOCKET_ADDRESS& address);

}  // namespace vantrel::client
