// Reading the interface table and the adapters' unicast addresses from IP Helper.
#include "client/network_interface_list.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include <ws2tcpip.h>

namespace vantrel::client {
namespace {

class SystemIpHelperApi final : public IpHelperApi {
public:
    DWORD get_if_table2(MIB_IF_TABLE2** table) override { return GetIfTable2(table); }
    void free_mib_table(void* memory) override { FreeMibTable(memory); }
    ULONG get_adapters_addresses(ULONG family, ULONG flags, IP_ADAPTER_ADDRESSES* addresses, ULONG* size) override {
        return GetAdaptersAddresses(family, flags, nullptr, addresses, size);
    }
};

// Frees the interface table on every path.
class InterfaceTable {
public:
    InterfaceTable(IpHelperApi& api, MIB_IF_TABLE2* table) : api_(api), table_(table) {}
    InterfaceTable(const InterfaceTable&) = delete;
    InterfaceTable& operator=(const InterfaceTable&) = delete;
    ~InterfaceTable() {
        if (table_ != nullptr) {
            api_.free_mib_table(table_);
        }
    }

    const MIB_IF_TABLE2* get() const noexcept { return table_; }

private:
    IpHelperApi& api_;
    MIB_IF_TABLE2* table_;
};

using AddressesByInterface = std::map<std::uint64_t, std::vector<std::wstring>>;

constexpr ULONG unicast_only = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

// The unicast addresses of every adapter by interface LUID; empty when the query fails.
AddressesByInterface read_unicast_addresses(IpHelperApi& api) {
    AddressesByInterface addresses;
    ULONG size = 0;
    if (api.get_adapters_addresses(AF_UNSPEC, unicast_only, nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) {
        return addresses;
    }
    // The adapter records hold pointers and 64-bit fields: the buffer is aligned for them.
    const auto buffer = std::make_unique<std::uint64_t[]>((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
    if (api.get_adapters_addresses(AF_UNSPEC, unicast_only, adapters, &size) != ERROR_SUCCESS) {
        return addresses;
    }
    for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
        std::vector<std::wstring>& list = addresses[adapter->Luid.Value];
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            std::wstring text = socket_address_text(unicast->Address);
            if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) {
                list.push_back(std::move(text));
            }
        }
    }
    return addresses;
}

}  // namespace

IpHelperApi& system_ip_helper_api() {
    static SystemIpHelperApi api;
    return api;
}

std::vector<NetworkInterfaceInfo> enumerate_network_interfaces(IpHelperApi& api) {
    MIB_IF_TABLE2* raw_table = nullptr;
    const DWORD status = api.get_if_table2(&raw_table);
    const InterfaceTable table(api, raw_table);
    if (status != NO_ERROR || table.get() == nullptr) {
        return {};
    }
    AddressesByInterface addresses = read_unicast_addresses(api);
    std::vector<NetworkInterfaceInfo> interfaces;
    interfaces.reserve(table.get()->NumEntries);
    for (ULONG index = 0; index < table.get()->NumEntries; ++index) {
        const MIB_IF_ROW2& row = table.get()->Table[index];
        NetworkInterfaceInfo& info = interfaces.emplace_back();
        info.luid = row.InterfaceLuid.Value;
        info.alias = row.Alias;
        info.description = row.Description;
        info.type = row.Type;
        info.oper_status = row.OperStatus;
        info.link_speed = row.ReceiveLinkSpeed;
        info.bytes_received = row.InOctets;
        info.bytes_sent = row.OutOctets;
        if (const auto found = addresses.find(info.luid); found != addresses.end()) {
            info.addresses = found->second;
        }
    }
    return interfaces;
}

std::vector<NetworkInterfaceInfo> enumerate_network_interfaces() {
    return enumerate_network_interfaces(system_ip_helper_api());
}

std::wstring socket_address_text(const SOCKET_ADDRESS& address) {
    const SOCKADDR* socket_address = address.lpSockaddr;
    const auto length = static_cast<std::size_t>(std::max(address.iSockaddrLength, 0));
    if (socket_address == nullptr || length < sizeof(socket_address->sa_family)) {
        return {};
    }
    std::array<wchar_t, 65> text{};
    if (socket_address->sa_family == AF_INET && length >= sizeof(SOCKADDR_IN)) {
        const auto* ipv4 = reinterpret_cast<const SOCKADDR_IN*>(socket_address);
        return InetNtopW(AF_INET, &ipv4->sin_addr, text.data(), text.size()) ? text.data() : std::wstring();
    }
    if (socket_address->sa_family == AF_INET6 && length >= sizeof(SOCKADDR_IN6)) {
        const auto* ipv6 = reinterpret_cast<const SOCKADDR_IN6*>(socket_address);
        if (InetNtopW(AF_INET6, &ipv6->sin6_addr, text.data(), text.size()) == nullptr) {
            return {};
        }
        std::wstring result = text.data();
        if (!result.empty() && ipv6->sin6_scope_id != 0) {
            result += L'%' + std::to_wstring(ipv6->sin6_scope_id);
        }
        return result;
    }
    return {};
}

}  // namespace vantrel::client
